#pragma once

#include "core/api/calls/types/cachecallinfo.h"
#include "core/datamodels/recordlistdataviewmodelabscract.h"

// The call history: one unnamed section, newest first, of the calls that pass the select type.
class CallsRecordViewModel : public RecordListDataViewModelAbscract {
    Q_OBJECT
public:
    // callIds newest first.
    CallsRecordViewModel(CoreApi::CallSelectType selectType, const QList<qint64>& callIds);
    ~CallsRecordViewModel() override;

    CoreApi::CallSelectType selectType() const { return selectType_; }
    // Older calls, newest first, for the end of the list.
    void addMoreCalls(const QList<qint64>& callIds);
    // The oldest call held; the feeder pages from it.
    utility::optional<qint64> getLastCallId() const;

    AddedRecord addRecordToSection(Section& section, qint64 recordId) override;

public slots:
    void onCallAdded(qlonglong callId, bool isIncoming, CoreApi::CallResult callResult);

private:
    const CoreApi::CallSelectType selectType_;
    // Set only under the write side of the lock or before the object is shared.
    bool append_ = false;
};
