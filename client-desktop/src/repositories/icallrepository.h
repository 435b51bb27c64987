#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "core/api/calls/types/callrecordentity.h"
#include "core/api/calls/types/calltypes.h"
#include "core/controllers/callsgeneratedinterface.h"
#include "core/datamodels/recordlistdataviewmodel.h"
#include "core/utils/delegate.h"
#include "core/utils/optional.h"

// The GUI side's door to the calls facade: requests go to the core's thread, call events come
// back as the signals below on the GUI thread. Registered under this type.
class ICallRepository : public QObject {
    Q_OBJECT
public:
    using CallRecordAnswer = Delegate<const utility::optional<CoreApi::CallRecordEntity>&>;

    explicit ICallRepository(QObject* parent);
    ~ICallRepository() override;

    virtual void requestStartCall(qint64 chatId) = 0;
    virtual void requestAcceptCall(qint64 chatId) = 0;
    virtual void requestRejectCall(qint64 chatId) = 0;
    virtual void requestHangupCall(qint64 chatId) = 0;
    virtual void requestSetMicrophoneMute(qint64 chatId, bool mute) = 0;
    // Answered by groupCallMembers.
    virtual void requestGroupCallMembers(qint64 chatId) = 0;
    virtual void requestCallRecordByServiceMessageData(const QString& data,
                                                       CallRecordAnswer callback) = 0;
    // A filter asks for a new filtered list; else a view model asks for its next records; else a
    // new list of the newest calls.
    virtual void requestCallList(
        const QString& filter, int count,
        const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel,
        const std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>& listener) = 0;
    virtual void requestCallData(
        qint64 recordId, const std::shared_ptr<CoreApi::GetCallRecordListener>& listener) = 0;
    virtual void requestDeleteCallRecord(qint64 recordId) = 0;
    virtual void requestDeleteCallHistory(
        const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) = 0;

signals:
    void incomingCall(qint64 chatId);
    void groupCallStarted(qint64 chatId);
    void groupCallEnded(qint64 chatId);
    void groupCallMemberConnected(qint64 chatId, qint64 contactId);
    void groupCallMemberDisconnected(qint64 chatId, qint64 contactId);
    void groupCallMembers(qint64 chatId, QList<qint64> memberIds);
    void callStateChanged(qint64 chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                          CoreApi::CalledPartyReturnCode code);
};
