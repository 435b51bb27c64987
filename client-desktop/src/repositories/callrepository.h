#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/apigeneratedinterface.h"
#include "repositories/icallrepository.h"

// The call repository over the core's calls facade. It keeps no call state: it posts requests
// to the API object's thread and relays the facade's events, queued, to the GUI thread.
class CallRepository : public ICallRepository {
    Q_OBJECT
public:
    using Calls = CoreApi::CallsGeneratedInterface;

    CallRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent);
    ~CallRepository() override;

    void requestStartCall(qint64 chatId) override;
    void requestAcceptCall(qint64 chatId) override;
    void requestRejectCall(qint64 chatId) override;
    void requestHangupCall(qint64 chatId) override;
    void requestSetMicrophoneMute(qint64 chatId, bool mute) override;
    void requestGroupCallMembers(qint64 chatId) override;
    void requestCallRecordByServiceMessageData(const QString& data,
                                               CallRecordAnswer callback) override;
    void requestCallList(
        const QString& filter, int count,
        const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel,
        const std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>& listener) override;
    void requestCallData(
        qint64 recordId, const std::shared_ptr<CoreApi::GetCallRecordListener>& listener) override;
    void requestDeleteCallRecord(qint64 recordId) override;
    void requestDeleteCallHistory(
        const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override;

private slots:
    void onIncomingCall(qint64 chatId);
    void onGroupCallStarted(qint64 chatId);
    void onGroupCallEnded(qint64 chatId);
    void onGroupCallMemberConnected(qint64 chatId, qint64 contactId);
    void onGroupCallMemberDisconnected(qint64 chatId, qint64 contactId);
    void onCallStateChanged(qint64 chatId, CoreApi::CallState prevState,
                            CoreApi::CallState newState, CoreApi::CalledPartyReturnCode code);

private:
    void makeConnections();
    // Runs use with the calls facade on the API object's thread. A history request (named by
    // operation) warns when the API object is gone; the call requests pass none and stay silent.
    void post(const char* operation, const std::string& label,
              std::function<void(Calls*)> use) const;
    std::string callLabel() const;

    std::weak_ptr<CoreApi::ApiGeneratedInterface> api_;
};
