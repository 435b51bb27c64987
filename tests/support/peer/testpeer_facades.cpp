// The commands that reach the core only as the application does: through its one interface and
// the facades it hands out.

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "core/controllers/accountsgeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "core/controllers/devicesgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/controllers/importaccountdatamanagergeneratedinterface.h"
#include "core/controllers/internalurldispatchergeneratedinterface.h"
#include "core/controllers/serviceinfogeneratedinterface.h"
#include "core/controllers/settingsencryptedgeneratedinterface.h"
#include "core/controllers/settingsunencryptedgeneratedinterface.h"
#include "core/controllers/statesgeneratedinterface.h"
#include "testpeer.h"

// Shares signInAnswered with the other way of signing in, so one sign-in at a time is a rule for
// both: a second one is refused as busy while the first runs and as signed-in afterwards.
void TestPeer::facadeSignin(const QByteArrayList& arguments) {
    if (signingIn_ || signedIn_) {
        fail("facade-signin", signedIn_ ? "signed-in" : "busy");
        return;
    }
    const QString login = QString::fromUtf8(arguments.at(0));
    const QString password = QString::fromUtf8(arguments.at(1));
    // Both fields are set before the request leaves, because signinWord_ decides which command the
    // coming result answers.
    signingIn_ = true;
    signinWord_ = "facade-signin";
    onCore([this, login, password] {
        accounts_->requestSignIn(
            login, password,
            CoreApi::SignInResultDelegate(
                this, [this](CoreApi::SignInResult result) { signInAnswered(result); }));
    });
}

// Every other facade answers for the signed-in account; the answer comes once the devices list,
// both settings stores and the URL dispatcher have answered. Facades are called on the core's
// thread; their delegates come back here.
void TestPeer::facadeCheck(const QByteArrayList&) {
    // Collects the partial answers. It is shared by the delegates and lives until the last of them
    // is gone, well after facadeCheck has returned.
    struct Check {
        QByteArray online;
        QByteArray status;
        QByteArray import;
        qint64 current = 0;
        QList<qint64> devices;
        bool listed = false;
        QByteArray plain;
        QByteArray secret;
        QByteArray url;
        // One for each answer awaited: the current device, the device list, the plain store, the
        // secret store and the URL. Adding or dropping an asynchronous check means changing this
        // number too, or the line is never written or written too soon.
        int waiting = 5;
    };
    auto check = std::make_shared<Check>();
    const auto answered = [check] {
        // The first four answers bring the count from 5 down to 1 and return; the fifth brings it
        // to 0 and writes the line. The order in which they arrive does not matter.
        if (--check->waiting > 0) return;
        // True when the list starts with the current device. A hash of 0 or an empty list gives 0,
        // so two missing values never pass for a match.
        const bool currentFirst = check->current != 0 && !check->devices.isEmpty() &&
                                  check->devices.first() == check->current;
        writeLine({"ok", "facade-check", check->online, check->status, currentFirst ? "1" : "0",
                   check->plain, check->secret, check->import, check->url});
    };
    const std::shared_ptr<CoreApi::StatesGeneratedInterface> states =
        core_->getStateDispatcherManager();
    const std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> info = core_->serviceInfo();
    const auto devices = core_->createDeviceManager();
    const auto plain = core_->createSettingsUnencryptedManager();
    const auto secret = core_->createSettingsEncryptedManager();
    const auto import = core_->getImportAccountDataManager();
    const auto urls = core_->internalUrlDispatcher();
    onCore([=] {
        // These three are read at once on the core's thread, before any delegate is asked for, and
        // so are not part of the count.
        check->online = states->getCurrentState()->isOnlineState() ? "1" : "0";
        check->status = QByteArray::number(int(info->getAccountOnlineStatus()));
        check->import = QByteArray::number(int(import->getCurrentState()));
        // The current device is known at once; the list comes from the service.
        devices->currentDevice(CoreApi::DeviceCurrentDelegate(this, [check, answered](qint64 hash) {
            check->current = hash;
            answered();
        }));
        devices->requestDeviceList(CoreApi::DeviceListDelegate(
            this, [check, answered](CoreApi::DeviceListResult result,
                                    const QList<CoreApi::DeviceInfoData>& list) {
                // A failed list leaves devices empty, which shows as 0 in the answer. The check is
                // counted either way, so the line still comes.
                if (int(result) == 0) {
                    for (const CoreApi::DeviceInfoData& device : list)
                        check->devices << device.hash;
                }
                answered();
            }));
        // Each store reads back what it was given.
        plain->set(QStringLiteral("peer/theme"), QStringLiteral("light"),
                   CoreApi::SettingsUnencryptedSetValueDelegate(this, [=](bool) {
                       // The delegate of set runs on the peer's thread, so the read has to go back
                       // to the core's thread. Reading only after set has answered keeps the two
                       // in order. The bool is not looked at: the answer shows what get returned.
                       onCore([=] {
                           plain->get(QStringLiteral("peer/theme"),
                                      CoreApi::SettingsUnencryptedGetValueDelegate(
                                          this, [check, answered](const QString& value) {
                                              check->plain = value.toUtf8();
                                              answered();
                                          }));
                       });
                   }));
        // The same round trip in the encrypted store, which takes two names, peer and draft,
        // before the value.
        secret->set(QStringLiteral("peer"), QStringLiteral("draft"), QStringLiteral("kept"),
                    CoreApi::SettingsEncryptedSetValueDelegate(this, [=](bool) {
                        onCore([=] {
                            secret->get(QStringLiteral("peer"), QStringLiteral("draft"),
                                        CoreApi::SettingsEncryptedGetValueDelegate(
                                            this, [check, answered](const QString& value) {
                                                check->secret = value.toUtf8();
                                                answered();
                                            }));
                        });
                    }));
        urls->dispatchUrl(
            QStringLiteral("http://127.0.0.1/page"),
            CoreApi::DispatchUrlDelegate(
                this, [check, answered](CoreApi::DispatchUrlResult result, const QByteArray& json) {
                    // The dispatcher's result number and its JSON travel as one word, joined by a
                    // colon.
                    check->url = QByteArray::number(int(result)) + ':' + json;
                    answered();
                }));
    });
}

// Sends a text and answers with the id of the new message when the delegate reports it.
void TestPeer::facadeSend(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("facade-send", "chat");
        return;
    }
    const QString text = QString::fromUtf8(arguments.at(1));
    // Capturing by reference is fine for the outer lambda, since onCore waits for it. The delegate
    // runs later and so captures only this, not the locals.
    onCore([&] {
        chats_->sendChatMessageV3(
            chatId, text, CoreApi::SendOptions(),
            CoreApi::ChatSendMessageResultDelegate(
                this, [this](CoreApi::SendMessageResult result, qint64 messageId) {
                    // Result 0 is success and carries the message id; any other result is answered
                    // as the error's reason, so a result of 3 gives the reason 3.
                    if (int(result) == 0) {
                        ok("facade-send", {QByteArray::number(messageId)});
                    } else {
                        fail("facade-send", QByteArray::number(int(result)));
                    }
                }));
    });
}

// The host file is copied into the chat's folder through the files facade and sent from there;
// the message comes as a facade-added event.
void TestPeer::sendThroughFilesFacade(const char* word, const QByteArrayList& arguments,
                                      const std::function<void(qint64, const QString&)>& send) {
    // An empty path means that copyIntoChat has already answered with an error, so nothing more is
    // written; each command gets one answer.
    const QString path = copyIntoChat(word, arguments, send);
    if (!path.isEmpty()) ok(word, {path.toUtf8()});
}

// The host file in the chat's folder of the container; the path, empty after a failure that
// has been answered. send runs on the core's thread.
QString TestPeer::copyIntoChat(const char* word, const QByteArrayList& arguments,
                               const std::function<void(qint64, const QString&)>& send) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail(word, "chat");
        return QString();
    }
    QFile host(QString::fromUtf8(arguments.at(1)));
    if (!host.open(QIODevice::ReadOnly)) {
        fail(word, "host-file");
        return QString();
    }
    // The whole host file is read into memory on the peer's thread, so only the container's side
    // of the copy runs on the core's thread.
    const QByteArray bytes = host.readAll();
    const QString folder = QStringLiteral("/.chats/%1").arg(chatId);
    // Only the last part of the host path is kept: for chat 42, /tmp/in/note.ogg goes to
    // /.chats/42/note.ogg.
    const QString name = QFileInfo(host.fileName()).fileName();
    QString path;
    onCore([&] {
        if (!files_->pathExist(folder)) files_->createDirectory(folder);
        const std::shared_ptr<CoreApi::FileGeneratedInterface> copy =
            files_->getFile(folder + QLatin1Char('/') + name);
        // Opening under a unique name leaves an earlier file of the same name alone, so sending
        // one host file twice gives two stored files.
        if (!copy || copy->openForWriteWithUniqueName() != CoreApi::FileResult::Ok) return;
        const bool written = copy->write(bytes) == CoreApi::FileResult::Ok;
        // The name may differ from the one asked for, so it is read back from the open file; this
        // is the path that gets sent and answered.
        const QString stored = copy->fileName();
        // close comes first in the condition so that it also runs after a failed write. The path
        // is set only when both succeeded, and an empty path is how failure leaves the lambda.
        if (copy->close() == CoreApi::FileResult::Ok && written) path = stored;
    });
    if (path.isEmpty()) {
        fail(word, "container-file");
        return QString();
    }
    // A second step on the core's thread, reached only with a complete and closed file. It too
    // returns after send has run, so callers may capture their locals by reference.
    onCore([&] { send(chatId, path); });
    return path;
}

// Answers with the container path as soon as the send was asked for; send-voice and send-picture
// instead wait for the message and answer with its id.
void TestPeer::facadeSendFile(const QByteArrayList& arguments) {
    sendThroughFilesFacade("facade-send-file", arguments,
                           [this](qint64 chatId, const QString& path) {
                               chats_->sendChatMessageWithFile(chatId, path, QString());
                           });
}

void TestPeer::facadeSendVoice(const QByteArrayList& arguments) {
    sendThroughFilesFacade("facade-send-voice", arguments,
                           [this](qint64 chatId, const QString& path) {
                               chats_->sendChatVoiceMessage(chatId, path, QString());
                           });
}

// The host file sent from the chat's folder by send, answered with the new message's id once
// the facade announces it.
void TestPeer::sendAnnouncedByFacade(const char* word, const QByteArrayList& arguments,
                                     const std::function<void(qint64, const QString&)>& send) {
    // The handler must disconnect itself, but its connection exists only after connect returns, so
    // both share this cell. word is kept as a bare pointer until the answer, so callers must pass
    // a string literal.
    auto answered = std::make_shared<QMetaObject::Connection>();
    // Filled in just before the send. Until then it is 0, which no valid chat id equals.
    auto chat = std::make_shared<qint64>(0);
    *answered = connect(chats_.get(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2, this,
                        [this, answered, chat, word](qint64 chatId, qint64 messageId) {
                            // The match is by chat alone: the first message announced in that chat
                            // after the send is the answer.
                            if (chatId != *chat) return;
                            disconnect(*answered);
                            ok(word, {QByteArray::number(messageId)});
                        });
    bool sent = false;
    copyIntoChat(word, arguments, [&](qint64 chatId, const QString& path) {
        *chat = chatId;
        // Runs only when the copy succeeded. Connecting before the copy and setting the chat
        // before the send make sure that even an announcement made during send is caught.
        sent = true;
        send(chatId, path);
    });
    // copyIntoChat has already answered with an error, so the handler is taken off; otherwise the
    // next message would give a second answer to the same command.
    if (!sent) disconnect(*answered);
}

void TestPeer::sendVoice(const QByteArrayList& arguments) {
    sendAnnouncedByFacade("send-voice", arguments, [this](qint64 chatId, const QString& path) {
        chats_->sendChatVoiceMessage(chatId, path, QString());
    });
}

// The picture goes out whole, with the thumbnail file's bytes as its thumbnail.
void TestPeer::sendPicture(const QByteArrayList& arguments) {
    // The thumbnail, the third argument, is read before anything is copied, so when it cannot be
    // opened nothing reaches the container or the chat. copyIntoChat uses only the first two
    // arguments.
    QFile thumbnail(QString::fromUtf8(arguments.at(2)));
    if (!thumbnail.open(QIODevice::ReadOnly)) {
        fail("send-picture", "host-file");
        return;
    }
    const QByteArray bytes = thumbnail.readAll();
    sendAnnouncedByFacade("send-picture", arguments,
                          [this, bytes](qint64 chatId, const QString& path) {
                              // Set on the stored path before the message is sent, in the same
                              // step on the core's thread, so the thumbnail is in place when the
                              // send begins.
                              files_->setThumbnail(path, bytes);
                              chats_->sendChatImageMessage(chatId, path, QString());
                          });
}

void TestPeer::facadeDownload(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId)) {
        fail("facade-download", "message");
        return;
    }
    onCore([&] { chats_->startContentDownloading(messageId); });
    // The ok only says that the download was asked for. Its progress shows in the facade-content
    // lines, and facade-file can then check the stored bytes.
    ok("facade-download");
}

// The contacts backup into the own chat: "ok backup <result>".
void TestPeer::backup(const QByteArrayList&) {
    using Chats = CoreApi::ChatsGeneratedInterface;
    // Shared with the handler so that it can disconnect itself on the first result; otherwise a
    // second backup would be answered twice.
    auto connection = std::make_shared<QMetaObject::Connection>();
    onCore([&] {
        *connection = connect(
            chats_.get(), &Chats::callbackSendBackupResult, this,
            [this, connection](CoreApi::SendBackupResult result) {
                QObject::disconnect(*connection);
                ok("backup", {QByteArray::number(int(result))});
            },
            Qt::DirectConnection);
        // Asked for only after the handler is connected and its connection stored, so a result
        // given during this very call is still answered.
        chats_->requestSendBackup();
    });
}

// "ok restore-backup <result>".
void TestPeer::restoreBackup(const QByteArrayList& arguments) {
    using Chats = CoreApi::ChatsGeneratedInterface;
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId)) {
        fail("restore-backup", "message");
        return;
    }
    // The same one-shot handler as in backup, for the message that holds the backup. The result's
    // number is answered under ok whatever it is.
    auto connection = std::make_shared<QMetaObject::Connection>();
    onCore([&] {
        *connection = connect(
            chats_.get(), &Chats::callbackRestoreBackupResult, this,
            [this, connection](CoreApi::RestoreBackupResult result) {
                QObject::disconnect(*connection);
                ok("restore-backup", {QByteArray::number(int(result))});
            },
            Qt::DirectConnection);
        chats_->requestRestoreBackup(messageId);
    });
}

// Finds the file of a message and answers with its SHA-256 and its container path, so a test can
// compare contents without moving them over the line.
void TestPeer::facadeFile(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId)) {
        fail("facade-file", "message");
        return;
    }
    QByteArray sha;
    QString path;
    onCore([&] {
        const CoreApi::StringResult name = chats_->getMessageContentFileName(messageId);
        if (name.result != 0 || name.value.isEmpty()) return;
        // Set before the file is opened, because the two outputs tell the failures apart: no path
        // means the message has no file name, a path without a digest means the file could not be
        // opened.
        path = name.value;
        const std::shared_ptr<CoreApi::FileGeneratedInterface> stored = files_->getFile(path);
        if (!stored || stored->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
            return;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        while (!stored->atEnd()) {
            // Reads at most 262144 bytes at a time, so a large file is never in memory whole; 1
            // MiB takes four full chunks.
            const auto chunk = stored->read(256 * 1024);
            if (chunk.first != CoreApi::FileResult::Ok || chunk.second.isEmpty()) break;
            hash.addData(chunk.second);
        }
        stored->close();
        // A digest is 64 hex digits even for a file without bytes, so an empty file is not
        // mistaken for an unreadable one.
        sha = hash.result().toHex();
    });
    if (path.isEmpty()) {
        fail("facade-file", "none");
    } else if (sha.isEmpty()) {
        fail("facade-file", "unreadable");
    } else {
        ok("facade-file", {sha, path.toUtf8()});
    }
}

void TestPeer::facadeFiles(const QByteArrayList& arguments) {
    const QString folder = QString::fromUtf8(arguments.at(0));
    QByteArrayList names;
    int result = 0;
    onCore([&] {
        const CoreApi::Int64ListResult ids = files_->getFilesIdsList(folder, QString(), 0, 0);
        result = ids.result;
        // Names may hold spaces and commas. Base64 has neither, so the list can be joined by
        // commas and split again: the name a,b.txt goes out as YSxiLnR4dA==.
        for (qint64 id : ids.value) names << files_->getFileInfoById(id).name.toUtf8().toBase64();
    });
    if (result != 0) {
        fail("facade-files", QByteArray::number(result));
        return;
    }
    // An empty folder is answered with a dash, which base64 never contains, so it cannot be
    // confused with a name.
    ok("facade-files", {names.isEmpty() ? QByteArray("-") : names.join(',')});
}

// Call it once per facade: each call adds its own connections, and every event would then be
// written again.
void TestPeer::watchFacadeMessages() {
    if (!chats_) {
        return;
    }
    using Chats = CoreApi::ChatsGeneratedInterface;
    // The handlers hold a bare pointer. They are connections of the facade to itself and end with
    // it, so the pointer cannot outlive it, while a shared pointer held there would keep the
    // facade alive for good.
    Chats* chats = chats_.get();
    // Direct: the values are read on the core's thread as the event happens.
    connect(
        chats, &Chats::callbackMessageAdded2, chats,
        [chats](qint64 chatId, qint64 messageId) {
            // The text goes out in base64, so spaces and line breaks in a message cannot break up
            // the line.
            writeLine({"facade-added", QByteArray::number(chatId), QByteArray::number(messageId),
                       QByteArray::number(int(chats->getMessageType(messageId).value)),
                       chats->getMessageText(messageId).value.toUtf8().toBase64()});
        },
        Qt::DirectConnection);
    // The signal carries only ids, and the status is looked up while it is being emitted. A queued
    // handler could read a later status and lose the step in between.
    connect(
        chats, &Chats::callbackMessageDeliveryStatusChanged2, chats,
        [chats](qint64 chatId, qint64 messageId) {
            writeLine({"facade-status", QByteArray::number(chatId), QByteArray::number(messageId),
                       QByteArray::number(int(chats->getMessageDeliveryStatus(messageId).value))});
        },
        Qt::DirectConnection);
    connect(
        chats, &Chats::callbackMessageContentStateChanged2, chats,
        [chats](qint64 chatId, qint64 messageId) {
            writeLine({"facade-content", QByteArray::number(chatId), QByteArray::number(messageId),
                       QByteArray::number(int(chats->getMessageContentState(messageId).value))});
        },
        Qt::DirectConnection);
}

// The stand-in's short link of a chat ends in "<chat id>.<join key>", both in base 36; the core
// joins by the internal link it stands for.
void TestPeer::freeGroup(const QByteArrayList& arguments) {
    // Differs from free-channel only in the facade call that creates the chat; madeWithLink does
    // the waiting, the link and the answer.
    madeWithLink("free-group", arguments, [this](const QString& name) {
        return chats_->requestCreateUnencryptedFreeToJoinGroupChat({}, name, QByteArray(),
                                                                   QByteArray());
    });
}

void TestPeer::freeChannel(const QByteArrayList& arguments) {
    madeWithLink("free-channel", arguments, [this](const QString& name) {
        return chats_->requestCreateUnencryptedChannel({}, name, QByteArray(), QByteArray());
    });
}

// Two steps with one answer: create makes the chat, its result triggers the request for the link,
// and the link's delegate answers. word is kept as a bare pointer all that time, so it must be a
// string literal.
void TestPeer::madeWithLink(const char* word, const QByteArrayList& arguments,
                            const std::function<qint64(const QString& name)>& create) {
    using Chats = CoreApi::ChatsGeneratedInterface;
    const QString name = QString::fromUtf8(arguments.at(0));
    auto created = std::make_shared<qint64>(0);
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto answered = [this, word](CoreApi::ChatJoinUrlResult result, const QString& url) {
        // Takes what follows the last slash and splits it at the dot. An ending of 1a.z gives chat
        // 46 (36 + 10) and key 35, answered as chid=46 and key=35.
        const QStringList parts = url.section(QLatin1Char('/'), -1).split(QLatin1Char('.'));
        bool chatOk = false;
        bool keyOk = false;
        // Without exactly two parts nothing is parsed and both flags stay false, so a link of
        // another shape ends in the error below.
        const qint64 chid = parts.size() == 2 ? parts.at(0).toLongLong(&chatOk, 36) : 0;
        const qint64 key = parts.size() == 2 ? parts.at(1).toLongLong(&keyOk, 36) : 0;
        if (int(result) != 0 || !chatOk || !keyOk) {
            fail(word, "link");
            return;
        }
        ok(word,
           {QByteArray::number(chid),
            "nuvaro://opench?chid=" + QByteArray::number(chid) + "&key=" + QByteArray::number(key),
            url.toUtf8()});
    };
    // Connecting and creating happen in one step on the core's thread, and the connection is
    // stored before create runs, so a result emitted inside create finds everything it needs
    // except the id.
    onCore([&] {
        *connection = connect(
            chats_.get(), &Chats::callbackCreateGroupChatV3Result, this,
            [this, word, created, connection, answered](qint64 chatId,
                                                        CoreApi::NewChatResult result) {
                // During the call only this creation can answer: a refusal comes at once.
                if (*created != 0 && chatId != *created) return;
                // Disconnected before anything else, so later creations do not answer this command
                // again.
                QObject::disconnect(*connection);
                if (result != CoreApi::NewChatResult::Ok) {
                    fail(word, QByteArray::number(int(result)));
                    return;
                }
                // The direct handler is still on the core's thread here, so the facade may be
                // called at once; the link itself comes back through the delegate.
                chats_->requestChatJoinUrl(chatId,
                                           CoreApi::ChatJoinUrlResultDelegate(this, answered));
            },
            Qt::DirectConnection);
        *created = create(name);
    });
}
