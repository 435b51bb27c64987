// Calls placed, answered and ended through the calls facade alone.

#include <vector>

#include "core/controllers/callsgeneratedinterface.h"
#include "core/utils/disposer.h"
#include "testpeer.h"

namespace {

// Takes an int, so the facade's enums are cast where it is called and go out as plain decimal
// numbers; the 64-bit ids go through QByteArray::number directly.
QByteArray number(int value) {
    return QByteArray::number(value);
}

}  // namespace

// Makes the facade on first use and turns its signals into lines on standard output. The facade is
// sender and context at once and the connections are direct, so a line is written before the emit
// returns, on whichever thread emitted it. Events from before the first call-watch are not
// written.
void TestPeer::callWatch(const QByteArrayList&) {
    if (!calls_) calls_ = core_->createCallsManager();
    // Without a facade there is nothing to connect to, so the command fails here and callsWatched_
    // stays false; a later call-watch tries again.
    if (!calls_) {
        fail("call-watch", "facade");
        return;
    }
    // A repeated call-watch still answers ok but connects nothing, since a second set of
    // connections would write each event twice.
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
        // The second state signal has its own word and its own order of values: direction,
        // previous state, new state, error, and the chat last, where call-state has the chat
        // first.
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
        connect(
            calls_.get(), &Calls::callbackGroupCallStarted, calls_.get(),
            [](qint64 chatId) {
                writeLine({"group-call-started", QByteArray::number(chatId)});
            },
            Qt::DirectConnection);
        connect(
            calls_.get(), &Calls::callbackGroupCallEnded, calls_.get(),
            [](qint64 chatId) {
                writeLine({"group-call-ended", QByteArray::number(chatId)});
            },
            Qt::DirectConnection);
        // Both member signals share one line, told apart by its last number: 0 for connected, 1
        // for disconnected. Contact 7 dropping out of the call in chat 42 gives the words
        // group-member, 42, 7, 1.
        const auto member = [](qint64 chatId, qint64 contactId, int action) {
            writeLine({"group-member", QByteArray::number(chatId), QByteArray::number(contactId),
                       number(action)});
        };
        connect(
            calls_.get(), &Calls::callbackGroupCallMemberConnected, calls_.get(),
            [member](qint64 chatId, qint64 contactId) { member(chatId, contactId, 0); },
            Qt::DirectConnection);
        connect(
            calls_.get(), &Calls::callbackGroupCallMemberDisconnected, calls_.get(),
            [member](qint64 chatId, qint64 contactId) { member(chatId, contactId, 1); },
            Qt::DirectConnection);
    }
    ok("call-watch");
}

// The common path of accept, reject, hangup and mute: check the chat id, make the facade if no
// earlier command did, run op on the core's thread, answer. The ok says only that op has run; what
// became of the call shows in the call-state lines once call-watch is on.
void TestPeer::callOnChat(const char* word, const QByteArray& chat,
                          const std::function<void(CoreApi::CallsGeneratedInterface&, qint64)>& op) {
    qint64 chatId = 0;
    if (!toId(chat, chatId)) {
        fail(word, "chat");
        return;
    }
    if (!calls_) calls_ = core_->createCallsManager();
    // The copy captured by the lambda holds a reference of its own, so the facade lives for as
    // long as the lambda does.
    const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls = calls_;
    onCore([op, calls, chatId] { op(*calls, chatId); });
    ok(word);
}

// Does not go through callOnChat, because its answer has to wait for the delegate instead of
// following the facade call at once.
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
                            // The result's number is answered under ok whatever it is, so a test
                            // has to look at the number to learn whether the call started.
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
    // Only the exact word 1 mutes; any other word unmutes.
    const bool mute = arguments.at(1) == "1";
    callOnChat("call-mute", arguments.at(0),
               [mute](CoreApi::CallsGeneratedInterface& calls, qint64 chatId) {
                   calls.setMicrophoneMuteForCall(chatId, mute);
               });
}

// By a message id the record of that message's text, "<id>:<result>:<incoming>"; by a base64
// body the record of that body with its chat and message.
void TestPeer::callRecord(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    // The id is tried first. A word such as 1234 is valid base64 too, but it is taken as message
    // id 1234.
    const bool byMessage = toId(arguments.at(0), messageId);
    QString body = QString::fromUtf8(QByteArray::fromBase64(arguments.at(0)));
    if (!calls_) calls_ = core_->createCallsManager();
    const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls = calls_;
    if (byMessage) {
        bool found = false;
        // The message's text replaces whatever the argument decoded to. Capturing by reference
        // works because onCore returns only after the lambda has run, which also means found is
        // settled before it is tested.
        onCore([&] {
            found = core_->chatsMessagesModel_->getMessageText(messageId, body) ==
                    UserMessagesModelInterface::Success;
        });
        if (!found) {
            fail("call-record", "message");
            return;
        }
    }
    // This lambda captures by value, as the answer it posts runs later on the peer's own thread.
    onCore([this, calls, body, byMessage] {
        const utility::optional<CoreApi::CallRecordEntity> record =
            calls->getCallRecordByServiceMessageData(body);
        // Stays as it is when the facade has no record for the body, so a missing record is
        // answered with ok and the word none, not with an error.
        QByteArrayList fields{"none"};
        if (record && byMessage) {
            // One word for a lookup by message: record 12 with result 3, incoming, gives 12:3:1.
            fields = {QByteArray::number(record->id) + ':' + number(int(record->callResult)) + ':' +
                      number(record->isIncoming ? 1 : 0)};
        } else if (record) {
            // Four separate words for a lookup by body, direction first: an incoming record with
            // result 3, chat 45 and message 99 gives 1 3 45 99.
            fields = {number(record->isIncoming ? 1 : 0), number(int(record->callResult)),
                      QByteArray::number(record->chatId), QByteArray::number(record->messageId)};
        }
        QMetaObject::invokeMethod(this, [this, fields] { ok("call-record", fields); });
    });
}

namespace {

// Reads each record of a history view model through the facade, then answers.
class HistoryReader : public CoreApi::GetRecordListDataViewModelListener,
                      public std::enable_shared_from_this<HistoryReader> {
public:
    HistoryReader(std::shared_ptr<CoreApi::CallsGeneratedInterface> calls,
                  std::function<void(QByteArray)> done)
        : calls_(std::move(calls)), done_(std::move(done)) {}

    // Called with the view model; asks for each record by its id. Answers may come in any order,
    // so each is stored at the index of its id and the line keeps the view model's order.
    void then(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override {
        // A null view model is treated like an empty history, and both end in a single empty
        // answer.
        ids_ = viewModel ? viewModel->toRecordIdsArray() : QList<qint64>{};
        fields_ = QVector<QByteArray>(ids_.size());
        // Set before the first request goes out: an answer that arrives during the loop must
        // already find the full count, or it would finish the list early.
        left_ = ids_.size();
        if (left_ == 0) {
            done_({});
            return;
        }
        for (int i = 0; i < ids_.size(); ++i) {
            // Each listener holds a shared pointer to the reader, so the reader must itself be
            // owned by a shared_ptr when this runs; callHistory makes it with make_shared.
            disposers_.push_back(calls_->requestCallRecordData(
                ids_.at(i), std::make_shared<One>(shared_from_this(), i)));
        }
    }

private:
    struct One : CoreApi::GetCallRecordListener {
        One(std::shared_ptr<HistoryReader> reader, int index)
            : reader(std::move(reader)), index(index) {}
        void then(const CoreApi::CallRecordEntity& record,
                  const std::shared_ptr<CoreApi::CancellationToken>&) override {
            // Record 12 with result 3, incoming, 4500 long, becomes 12:3:1:4500.
            reader->fields_[index] = QByteArray::number(record.id) + ':' +
                                     QByteArray::number(int(record.callResult)) + ':' +
                                     QByteArray::number(record.isIncoming ? 1 : 0) + ':' +
                                     QByteArray::number(record.duration);
            // The last answer to arrive finishes the list. With ids 7 and 5, if 5 answers first it
            // fills index 1 and leaves 1 to go; 7 then fills index 0 and the line starts with
            // record 7.
            if (--reader->left_ == 0) reader->done_(reader->fields_.toList().join(','));
        }
        std::shared_ptr<HistoryReader> reader;
        int index;
    };

    std::shared_ptr<CoreApi::CallsGeneratedInterface> calls_;
    std::function<void(QByteArray)> done_;
    QList<qint64> ids_;
    QVector<QByteArray> fields_;
    int left_ = 0;
    // Keeps what each request returned for the lifetime of the reader.
    std::vector<std::shared_ptr<CoreApi::Disposer>> disposers_;
};

}  // namespace

// The newest records of the facade's history view model, "<id>:<result>:<incoming>:<ms>,...".
void TestPeer::callHistory(const QByteArrayList& arguments) {
    bool typeOk = false;
    bool countOk = false;
    const int type = arguments.at(0).toInt(&typeOk);
    const qint64 count = arguments.at(1).toLongLong(&countOk);
    // Both words must be numbers; the type is then cast to CallSelectType as it stands, so it has
    // to be one of that enum's values.
    if (!typeOk || !countOk) {
        fail("call-history", "arguments");
        return;
    }
    if (!calls_) calls_ = core_->createCallsManager();
    const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls = calls_;
    const auto reader = std::make_shared<HistoryReader>(calls, [this](QByteArray records) {
        // The reader finishes on the thread that delivered the last record, so the answer is
        // posted to the peer's thread. An empty history is answered with one empty word.
        QMetaObject::invokeMethod(this, [this, records] { ok("call-history", {records}); });
    });
    onCore([calls, type, count, reader] {
        calls->requestCallsDataVM(CoreApi::CallSelectType(type), count, reader);
    });
}

// The contact ids of a group call's members, "<id>,...".
void TestPeer::groupCallMembers(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("group-call-members", "chat");
        return;
    }
    if (!calls_) calls_ = core_->createCallsManager();
    const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls = calls_;
    onCore([this, calls, chatId] {
        calls->getGroupCallMembers(
            chatId, CoreApi::GroupCallMembersDelegate(this, [this](QList<qint64> ids) {
                // Ids 3 and 8 are answered as the one word 3,8; a call without members gives an
                // empty word.
                QByteArrayList text;
                for (qint64 id : ids) text << QByteArray::number(id);
                ok("group-call-members", {text.join(',')});
            }));
    });
}
