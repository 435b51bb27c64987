// Calls placed, answered and ended through the calls facade alone.

#include "core/controllers/callsgeneratedinterface.h"
#include "testpeer.h"

namespace {

QByteArray number(int value) {
    return QByteArray::number(value);
}

}  // namespace

void TestPeer::callWatch(const QByteArrayList&) {
    if (!calls_) calls_ = core_->createCallsManager();
    if (!calls_) {
        fail("call-watch", "facade");
        return;
    }
    if (!callsWatched_) {
        callsWatched_ = true;
        using Calls = CoreApi::CallsGeneratedInterface;
        // Written in the order the facade emits, on its thread.
        connect(
            calls_.get(), &Calls::callbackStateVoiceChanged, calls_.get(),
            [](qint64 chatId, CoreApi::CallState prev, CoreApi::CallState now,
               CoreApi::CalledPartyReturnCode code) {
                writeLine({"call-state", QByteArray::number(chatId), number(int(prev)),
                           number(int(now)), number(int(code))});
            },
            Qt::DirectConnection);
        connect(
            calls_.get(), &Calls::callbackStateVoiceChanged2, calls_.get(),
            [](CoreApi::CallDirection direction, CoreApi::CallState2 prev, CoreApi::CallState2 now,
               CoreApi::CallError error, qint64 chatId) {
                writeLine({"call-state2", number(int(direction)), number(int(prev)),
                           number(int(now)), number(int(error)), QByteArray::number(chatId)});
            },
            Qt::DirectConnection);
        connect(
            calls_.get(), &Calls::callbackIncomingCall, calls_.get(),
            [](qint64 chatId) { writeLine({"call-incoming", QByteArray::number(chatId)}); },
            Qt::DirectConnection);
    }
    ok("call-watch");
}

void TestPeer::callOnChat(const char* word, const QByteArray& chat,
                          const std::function<void(CoreApi::CallsGeneratedInterface&, qint64)>& op) {
    qint64 chatId = 0;
    if (!toId(chat, chatId)) {
        fail(word, "chat");
        return;
    }
    if (!calls_) calls_ = core_->createCallsManager();
    const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls = calls_;
    onCore([op, calls, chatId] { op(*calls, chatId); });
    ok(word);
}

void TestPeer::call(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("call", "chat");
        return;
    }
    if (!calls_) calls_ = core_->createCallsManager();
    const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls = calls_;
    onCore([this, calls, chatId] {
        calls->startNewVoiceCall(
            chatId, CoreApi::StartNewCallDelegate(
                        this, [this](qint64, CoreApi::StartNewCallResult result) {
                            ok("call", {number(int(result))});
                        }));
    });
}

void TestPeer::callAccept(const QByteArrayList& arguments) {
    callOnChat("call-accept", arguments.at(0),
               [](CoreApi::CallsGeneratedInterface& calls, qint64 chatId) {
                   calls.acceptVoiceCall(chatId);
               });
}

void TestPeer::callReject(const QByteArrayList& arguments) {
    callOnChat("call-reject", arguments.at(0),
               [](CoreApi::CallsGeneratedInterface& calls, qint64 chatId) {
                   calls.rejectVoiceCall(chatId);
               });
}

void TestPeer::callHangup(const QByteArrayList& arguments) {
    callOnChat("call-hangup", arguments.at(0),
               [](CoreApi::CallsGeneratedInterface& calls, qint64 chatId) { calls.hangup(chatId); });
}

void TestPeer::callMute(const QByteArrayList& arguments) {
    const bool mute = arguments.at(1) == "1";
    callOnChat("call-mute", arguments.at(0),
               [mute](CoreApi::CallsGeneratedInterface& calls, qint64 chatId) {
                   calls.setMicrophoneMuteForCall(chatId, mute);
               });
}

void TestPeer::callRecord(const QByteArrayList& arguments) {
    const QString body = QString::fromUtf8(QByteArray::fromBase64(arguments.at(0)));
    if (!calls_) calls_ = core_->createCallsManager();
    const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls = calls_;
    onCore([this, calls, body] {
        const utility::optional<CoreApi::CallRecordEntity> record =
            calls->getCallRecordByServiceMessageData(body);
        QByteArrayList fields{"none"};
        if (record) {
            fields = {number(record->isIncoming ? 1 : 0), number(int(record->callResult)),
                      QByteArray::number(record->chatId), QByteArray::number(record->messageId)};
        }
        QMetaObject::invokeMethod(this, [this, fields] { ok("call-record", fields); });
    });
}
