/*
 * Stubs every call operation with an empty body or a fixed answer, so code that holds a
 * CallModelInterface can be built and run while no call is ever placed, kept or reported.
 */
#pragma once

// A call model with no calls and no history, for facades that only need one to exist.

#include "core/models/callmodelinterface.h"

class FakeCallModel : public CallModelInterface {
public:
    FakeCallModel() : CallModelInterface(false) {}
    void startNewVoiceCall(ChatId, const CallEndPoint&) override {}
    void acceptVoiceCall(ChatId) override {}
    void rejectVoiceCall(ChatId) override {}
    void rejectVoiceCallByCallEndPoint(CallEndPoint) override {}
    void hangup(ChatId) override {}
    void setMicrophoneMuteForCall(ChatId, bool) override {}
    void setLoudspeakerForCall(ChatId, bool) override {}
    QString getVoiceCallInternalInfo() override { return QString(); }
    void rejectPeerIncomingConnection(const CallEndPoint&,
                                      CoreApi::CalledPartyReturnCode) override {}
    // Reports success although nothing is kept: checkCallStillActiveByCallId answers false for the
    // same ids straight afterwards.
    bool cacheIncomingCall(ChatId, CallId, const CallEndPoint&) override { return true; }
    void eraseTotalMissedCount() override {}
    bool checkCallActiveByEndPoint(CallEndPoint) override { return false; }
    bool checkCallStillActive(ChatId) override { return false; }
    bool checkCallStillActiveByCallId(ChatId, CallId) override { return false; }
    // The empty braces give an unset optional, the answer for "no such call", so a caller has to
    // test the result before reading it.
    utility::optional<CacheCallInfo> getCallInfoByLocalID(qint64) override { return {}; }
    utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(const QString&) override {
        return {};
    }
    QList<qint64> getLocalCallIds(CoreApi::CallSelectType, qint64) override { return {}; }
    QList<qint64> getMoreLocalCallIds(qint64, CoreApi::CallSelectType, qint64) override {
        return {};
    }
    void deleteCallHistoryRecord(qint64) override {}
    void deleteChatCallHistoryRecords(qint64) override {}
    void deleteAllCallHistoryRecords() override {}
    // The record comes in by non-const reference and is left untouched; false tells the caller
    // that nothing was stored.
    bool storeCallInHistory(CacheCallInfo&) override { return false; }
    void getGroupCallMembers(qint64) override {}
    bool checkWasDeclinedBefore(CallId) override { return false; }
    bool updateCallMessageId(qint64, qint64) override { return false; }
    // Unlike updateCallMessageId just above, this one claims success for any pair of ids.
    bool updateActiveCallMessageId(qint64, qint64) override { return true; }
};
