#include "core/datamodels/callsrecordviewmodel.h"

#include "core/utils/logger.h"

CallsRecordViewModel::CallsRecordViewModel(CoreApi::CallSelectType selectType,
                                           const QList<qint64>& callIds)
    : RecordListDataViewModelAbscract(CoreApi::RecordListDataVMType::CallHistory),
      selectType_(selectType) {
    append_ = true;
    addSection(QString(), callIds);
    append_ = false;
}

CallsRecordViewModel::~CallsRecordViewModel() = default;

RecordListDataViewModelAbscract::AddedRecord CallsRecordViewModel::addRecordToSection(
    Section& section, qint64 recordId) {
    return append_ ? appendRecord(section, recordId) : prependRecord(section, recordId);
}

void CallsRecordViewModel::onCallAdded(qlonglong callId, bool isIncoming,
                                       CoreApi::CallResult callResult) {
    bool passes = false;
    switch (selectType_) {
        case CoreApi::CallSelectType::All:
            passes = true;
            break;
        case CoreApi::CallSelectType::Incoming:
            passes = isIncoming;
            break;
        case CoreApi::CallSelectType::Outgoing:
            passes = !isIncoming;
            break;
        case CoreApi::CallSelectType::Missed:
            passes = callResult == CoreApi::CallResult::Missed;
            break;
    }
    if (passes) {
        onRecordAdded(callId, QString());
    }
}

utility::optional<qint64> CallsRecordViewModel::getLastCallId() const {
    QReadLocker read(&lock_);
    if (sections_.empty() || sections_.front()->rows.empty()) {
        return {};
    }
    return sections_.front()->rows.back();
}

void CallsRecordViewModel::addMoreCalls(const QList<qint64>& callIds) {
    if (callIds.isEmpty()) {
        return;
    }
    qint64 before = 0;
    qint64 added = 0;
    {
        QWriteLocker write(&lock_);
        before = itemCountLocked();
        append_ = true;
        addSection(QString(), callIds);
        append_ = false;
        added = itemCountLocked() - before;
    }
    if (added != callIds.size()) {
        // An id already held moved instead of being added: the places announced would lie.
        NUVARO_DCHECK(false, "");
        onNeedReloadAllData();
        return;
    }
    QList<CoreApi::ListRecordIndexPath> paths;
    paths.reserve(callIds.size());
    for (int i = 0; i < callIds.size(); ++i) {
        CoreApi::ListRecordIndexPath path;
        path.sectionIndex = 0;
        path.rowIndex = before + i;
        path.absoluteIndex = before + i;
        path.recordId = callIds.at(i);
        paths.append(path);
    }
    onRecordsInsertedRange(paths);
}
