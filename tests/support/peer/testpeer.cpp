/*
 * Runs a messenger core as a scripted peer: commands come as lines on standard input, replies and
 * events leave as lines on standard output. Start-up is a chain of callbacks that starts the core,
 * creates or reopens the container, then connects the watchers and the input. From there onInput
 * cuts out lines, dispatch looks the word up in kCommands, and the member found does its core work
 * through onCore. Replies begin with ok or error and may come from a later callback, so event
 * lines can precede them. signingIn_, signedIn_ and signinWord_ carry a sign-in across callbacks.
 */
#include "testpeer.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>

#include "core/api/messages/types/mimetypes.h"
#include "core/components/statedispatcher.h"
#include "core/containergeneratedinterface.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "core/models/usermessagesmodel.h"
#include "core/utils/postcall.h"
#include "testplatform.h"

namespace {

// Fixed, because a later run on the same home has to open the container that an earlier run
// created with it.
const QString kContainerPassword = QStringLiteral("peer container password");
// Room for a few files of some megabytes each.
constexpr qint64 kContainerBytes = 32 * 1024 * 1024;

}  // namespace

// Adding a command: a row here and a member that answers it.
const TestPeer::Command TestPeer::kCommands[] = {
    {"signin", 2, &TestPeer::signin},
    {"whoami", 0, &TestPeer::whoami},
    {"quit", 0, &TestPeer::quit},
    // The account's keys and chat horizons sealed with a password into a host file.
    {"export-keys", 2, &TestPeer::exportKeys},
    {"open-single", 1, &TestPeer::openSingle},
    {"send", 2, &TestPeer::send},
    {"edit", 2, &TestPeer::edit},
    {"remove", 2, &TestPeer::remove},
    // A text under the given kind of message (a MIME type of the core).
    {"send-as", 3, &TestPeer::sendAs},
    // A text with line breaks or blanks at its ends.
    {"send-base64", 2, &TestPeer::sendBase64},
    // A text with its entity list.
    {"send-rich", 3, &TestPeer::sendRich},
    {"send-file", 2, &TestPeer::sendFile},
    {"send-file-as", 3, &TestPeer::sendFileAs},
    {"send-image", 2, &TestPeer::sendImage},
    // An Ogg Opus file of the host sent as a voice message.
    {"send-voice", 2, &TestPeer::sendVoice},
    // A picture of the host sent whole, with a thumbnail from another host file.
    {"send-picture", 3, &TestPeer::sendPicture},
    {"download", 1, &TestPeer::download},
    {"read", 1, &TestPeer::read},
    {"file", 1, &TestPeer::file},
    {"file-bytes", 1, &TestPeer::fileBytes},
    {"message", 1, &TestPeer::message},
    {"stored", 1, &TestPeer::stored},
    {"detail", 1, &TestPeer::detail},
    {"notice", 3, &TestPeer::notice},
    // Group chats.
    {"group", 2, &TestPeer::group},
    // Through the chats facade.
    {"facade-text", 1, &TestPeer::facadeText},
    // Paging and unread counts through the chats facade.
    {"facade-watch", 0, &TestPeer::facadeWatch},
    {"facade-page", 5, &TestPeer::facadePage},
    {"facade-unread", 1, &TestPeer::facadeUnread},
    {"facade-read", 1, &TestPeer::facadeRead},
    // Contacts.
    {"search", 1, &TestPeer::search},
    {"contact", 1, &TestPeer::contact},
    // This account's card under the given name, published to the people it knows.
    {"publish", 1, &TestPeer::publish},
    // Group chat events.
    {"join", 3, &TestPeer::join},
    {"add-member", 2, &TestPeer::addMember},
    {"remove-member", 2, &TestPeer::removeMember},
    {"delete-group", 1, &TestPeer::deleteGroup},
    {"leave", 1, &TestPeer::leave},
    // Through the facades alone.
    {"facade-signin", 2, &TestPeer::facadeSignin},
    {"facade-check", 0, &TestPeer::facadeCheck},
    {"facade-send", 2, &TestPeer::facadeSend},
    {"facade-send-file", 2, &TestPeer::facadeSendFile},
    {"facade-send-voice", 2, &TestPeer::facadeSendVoice},
    {"facade-download", 1, &TestPeer::facadeDownload},
    {"backup", 0, &TestPeer::backup},
    {"restore-backup", 1, &TestPeer::restoreBackup},
    {"facade-file", 1, &TestPeer::facadeFile},
    {"facade-files", 1, &TestPeer::facadeFiles},
    {"free-group", 1, &TestPeer::freeGroup},
    // An unencrypted channel of this account alone, answered with its link.
    {"free-channel", 1, &TestPeer::freeChannel},
    // An encrypted group of this account and the accounts of the comma-separated hashes.
    {"make-group", 2, &TestPeer::makeGroup},
    // A new name for a group chat, answered with the update's result.
    {"rename", 2, &TestPeer::renameGroup},
    // The member of the hash made an admin (1) or not (0), answered with the change's result.
    {"set-admin", 3, &TestPeer::setAdmin},
    // Calls through the calls facade.
    {"call-watch", 0, &TestPeer::callWatch},
    {"call", 1, &TestPeer::call},
    {"call-accept", 1, &TestPeer::callAccept},
    {"call-reject", 1, &TestPeer::callReject},
    {"call-hangup", 1, &TestPeer::callHangup},
    {"call-mute", 2, &TestPeer::callMute},
    {"call-record", 1, &TestPeer::callRecord},
    {"call-history", 2, &TestPeer::callHistory},
    {"group-call-members", 1, &TestPeer::groupCallMembers},
};

// The sign-in result has to be known to the meta-type system before a signal can carry it through
// a queued connection, as happens when sender and receiver live on different threads. That is why
// it is registered here, ahead of the connect in onContainerOpened.
TestPeer::TestPeer(quint64 deviceHash, const QString& home, QObject* parent)
    : QObject(parent), deviceHash_(deviceHash), home_(home) {
    qRegisterMetaType<CoreApi::SignInResult>();
}

TestPeer::~TestPeer() {
    // The facades and then the core before the platform whose directory holds its files.
    calls_.reset();
    chats_.reset();
    files_.reset();
    contacts_.reset();
    accounts_.reset();
    container_.reset();
    core_.reset();
    platform_.reset();
}

// Called from the core's thread as well as from the main one. The whole line goes out in one
// fwrite, which locks the stream, so two lines do not mix. The flush is needed because a piped
// stdout is buffered in blocks and the test would otherwise wait for a line still held here. Words
// are parted by single blanks, so message texts are passed in as base64.
void TestPeer::writeLine(const QByteArrayList& words) {
    const QByteArray line = words.join(' ') + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Writes a success reply: ok("send", {"17"}) gives the line "ok send 17". Without further words it
// is just "ok quit".
void TestPeer::ok(const char* word, const QByteArrayList& words) {
    writeLine(QByteArrayList{"ok", word} + words);
}

// Writes a failure reply. The reason is either a fixed word for something refused here, as in
// "error send chat", or the number of the result the core gave.
void TestPeer::fail(const char* word, const QByteArray& reason) {
    writeLine({"error", word, reason});
}

// Runs fn on the core's thread. Callers capture their locals by reference and read them in the
// next statement, so this must not return before fn has run. It needs core_, which start() creates
// before the first use.
void TestPeer::onCore(std::function<void()> fn) {
    postSyncCall(core_.get(), std::move(fn));
}

// First link of the start-up chain. A failure in any link prints one "error start" line naming the
// stage and ends the process with code 1, so a test waiting for "ready" can tell which stage gave
// up.
void TestPeer::start() {
    platform_ = std::make_shared<TestPlatform>(home_);
    if (!platform_->isValid()) {
        fail("start", "directory");
        finish(1);
        return;
    }
    core_ = std::make_shared<PeerCore>(platform_, nullptr, QStringLiteral("peer"));
    core_->startCore(CoreApi::OpResultDelegate(
        this, [this](CoreApi::OpResult result) { onCoreStarted(result); }));
}

// The container is made and opened through its facade, as the application does.
void TestPeer::onCoreStarted(CoreApi::OpResult result) {
    if (result != CoreApi::OpResult::Ok) {
        fail("start", "core");
        finish(1);
        return;
    }
    container_ = core_->getContainerManager();
    // A home of an earlier run: its container as that run left it.
    bool exists = false;
    onCore([this, &exists] { exists = container_->isContainerExists(); });
    if (exists) {
        // Creation is skipped by reporting it as done, so a fresh container and a kept one go
        // through the same opening step.
        onContainerCreated(CoreApi::ContainerCreationResult::Success);
        return;
    }
    onCore([this] {
        // The size comes from the environment in MiB when set there: 64 gives 67108864 bytes. The
        // factor is a qint64 so that 2048 MiB and more do not overflow an int.
        container_->createContainer(
            kContainerPassword,
            qEnvironmentVariableIsSet("NUVARO_TEST_PEER_CONTAINER_MIB")
                ? qEnvironmentVariableIntValue("NUVARO_TEST_PEER_CONTAINER_MIB") * qint64(1024 * 1024)
                : kContainerBytes,
            CoreApi::ContainerCreationResultDelegate(
                this,
                [this](CoreApi::ContainerCreationResult created) { onContainerCreated(created); }),
            {});
    });
}

void TestPeer::onContainerCreated(CoreApi::ContainerCreationResult result) {
    if (result != CoreApi::ContainerCreationResult::Success) {
        fail("start", "container");
        finish(1);
        return;
    }
    onCore([this] {
        container_->openContainer(
            kContainerPassword,
            CoreApi::OpenContainerResultDelegate(
                this, [this](CoreApi::OpenContainerResult opened) { onContainerOpened(opened); }));
    });
}

void TestPeer::onContainerOpened(CoreApi::OpenContainerResult result) {
    // An open container is not enough: the commands work on the core's models, so the contacts
    // model must have been initialized from it too.
    if (result != CoreApi::OpenContainerResult::Ok || !core_->contactsModel_->isInitialized()) {
        fail("start", "open");
        finish(1);
        return;
    }
    // An account of an earlier run goes online by itself.
    onCore([this] {
        // With this set, "signin" is answered with "signed-in" and whoami works at once, though it
        // may still say offline.
        signedIn_ = core_->accountsModel_->getAccountState() == CoreApi::AccountStateResult::Ready;
    });
    accounts_ = core_->createAccountManager();
    contacts_ = core_->createContactsManager();
    files_ = core_->createFilesManager();
    connect(core_->accountsModel_.get(), &AccountsModelInterface::callbackSignInResult, this,
            &TestPeer::onSignInResult);
    // The second way to a sign-in reply. The result may be Ok while the core is still offline; the
    // reply is then due at the state change that brings it online.
    connect(core_->stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged,
            this, [this] { answerSigninOnceOnline(); });

    watchMessages();
    watchChats();
    // Must come before watchGroupEvents: it creates chats_, and with chats_ still null that method
    // would connect the model's signal alone.
    watchFacade();
    watchGroupEvents();
    watchFacadeMessages();

    // Input is watched last, since a command may touch the models and facades set up above. Lines
    // the test wrote earlier wait in the pipe until now.
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &TestPeer::onInput);
    writeLine({"ready"});
}

// Takes one read per activation and keeps the unfinished rest in pending_, as a read need not end
// where a line does. After "whoami\nsend 5 he" whoami is dispatched and "send 5 he" stays until
// its newline arrives.
void TestPeer::onInput() {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Neither is an end of input: the notifier fires again when there is something to read.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    // 0 is the end of input, a negative value a lasting error. A descriptor at its end stays
    // readable, so the notifier has to be disabled or it would fire without pause.
    if (got <= 0) {
        // The test closed its end or is gone: stop as if told to.
        input_->setEnabled(false);
        // After a quit command the core is already being stopped, and a second stop would be asked
        // for here.
        if (!stopping_) {
            quit({});
        }
        return;
    }
    pending_.append(buffer, int(got));
    // stopping_ is tested again for each line, because the line just dispatched may have been
    // quit; what follows it is left unanswered.
    for (int end = pending_.indexOf('\n'); end >= 0 && !stopping_; end = pending_.indexOf('\n')) {
        // Trimming drops a carriage return, but also blanks at the end of a text. A text that
        // needs them goes through send-base64.
        const QByteArray line = pending_.left(end).trimmed();
        pending_.remove(0, end + 1);
        dispatch(line);
    }
}

// Splits a line into its command and as many arguments as the table row asks for. "send 12 hello
// big world" has two, so they are "12" and "hello big world": just the last one may hold blanks,
// which is why texts, paths and passwords stand last in their rows.
void TestPeer::dispatch(const QByteArray& line) {
    const int space = line.indexOf(' ');
    const QByteArray word = space < 0 ? line : line.left(space);
    QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    if (word.isEmpty()) {
        return;
    }
    for (const Command& command : kCommands) {
        if (word != command.word) {
            continue;
        }
        // Single spaces part the arguments; the last one runs to the end of the line.
        QByteArrayList arguments;
        // Stops one short of the count, leaving the rest of the line whole. Blanks are not
        // collapsed: a doubled one becomes part of the next argument or makes an empty one.
        while (!rest.isEmpty() && arguments.size() < command.arguments - 1) {
            const int end = rest.indexOf(' ');
            arguments << rest.left(end);
            rest = end < 0 ? QByteArray() : rest.mid(end + 1);
        }
        // A command without arguments skips the loop, so a stray word lands here and breaks the
        // count: "quit now" gets "error quit usage".
        if (!rest.isEmpty()) {
            arguments << rest;
        }
        // The members index their arguments without checking, relying on this exact count. A
        // missing last argument fails here too, so a text cannot be sent empty with a plain "send
        // 12".
        if (arguments.size() != command.arguments) {
            fail(command.word, "usage");
        } else {
            (this->*command.run)(arguments);
        }
        return;
    }
    // The word is echoed as it came, so the test can match the error to its line.
    writeLine({"error", word, "unknown"});
}

bool TestPeer::isOnline() const {
    return core_ && core_->stateDispatcher_->getCurrentState()->isOnlineState();
}

// Begins a sign-in and returns without a reply. A refusal is answered by signInAnswered, a success
// by answerSigninOnceOnline; until then a second signin gets "busy".
void TestPeer::signin(const QByteArrayList& arguments) {
    if (signingIn_ || signedIn_) {
        fail("signin", signedIn_ ? "signed-in" : "busy");
        return;
    }
    const QString login = QString::fromUtf8(arguments.at(0));
    const QString password = QString::fromUtf8(arguments.at(1));
    CoreApi::DeviceIdent ident;
    ident.deviceHash = deviceHash_;
    ident.deviceName = QStringLiteral("Peer Device");
    // Derived from the device hash, so a run with the same hash shows the same device: 0x1f gives
    // "peer-1f".
    ident.deviceUniqueHash = "peer-" + QByteArray::number(deviceHash_, 16);
    signingIn_ = true;
    signinWord_ = "signin";
    onCore([this, login, password, ident] {
        // The own account has to be a contact first, because requestSignIn takes the id that this
        // call fills in.
        qint64 self = 0;
        core_->contactsModel_->addNewRegisteredContact({CoreApi::CredentialType::Username, login},
                                                       self);
        core_->accountsModel_->requestSignIn(self, login, password, ident);
    });
}

void TestPeer::onSignInResult(CoreApi::SignInResult result) {
    // The model's signal does not say who asked. signinWord_ holds the command that began the
    // sign-in, so a result belonging to facade-signin is not answered from here.
    if (signinWord_ == "signin") {
        signInAnswered(result);
    }
}

// Moves the sign-in on by one step. A result is ignored when no sign-in is waiting or one was
// already accepted. A refusal clears signingIn_, so the test may try again. Success sets signedIn_
// but leaves signingIn_ set, and both together mean "accepted, reply still due".
void TestPeer::signInAnswered(CoreApi::SignInResult result) {
    if (!signingIn_ || signedIn_) {
        return;
    }
    if (result != CoreApi::SignInResult::Ok) {
        signingIn_ = false;
        fail(signinWord_.constData(), QByteArray::number(int(result)));
        return;
    }
    signedIn_ = true;
    answerSigninOnceOnline();
}

// Reached from the sign-in result and from each state change, in whichever order they come. The
// reply is sent by the first call that finds the sign-in accepted and the core online. For a
// result that comes while offline, that is a later state change.
void TestPeer::answerSigninOnceOnline() {
    if (!signingIn_ || !signedIn_ || !isOnline()) {
        return;
    }
    // Cleared before replying, so that later state changes, such as a reconnect, do not answer the
    // same command again.
    signingIn_ = false;
    qint64 id = 0;
    QByteArray hash;
    onCore([this, &id, &hash] {
        // The id and hash are read the way the sign-in went: through the contacts facade for
        // facade-signin, otherwise from the model.
        if (signinWord_ == "facade-signin") {
            id = contacts_->getMyContactId();
            hash = contacts_->getContactHash(id).value;
        } else {
            id = core_->contactsModel_->getMyId();
            hash = core_->contactsModel_->getMyHash();
        }
    });
    ok(signinWord_.constData(), {QByteArray::number(id), hash.toHex()});
}

// Needs an accepted sign-in but no connection: the last word of the reply tells online from
// offline, so a test can poll this command.
void TestPeer::whoami(const QByteArrayList&) {
    if (!signedIn_) {
        fail("whoami", "signed-out");
        return;
    }
    qint64 id = 0;
    QByteArray hash;
    onCore([this, &id, &hash] {
        id = core_->contactsModel_->getMyId();
        hash = core_->contactsModel_->getMyHash();
    });
    ok("whoami", {QByteArray::number(id), hash.toHex(), isOnline() ? "online" : "offline"});
}

// Writes to a path on the host, not into the container. The path comes first and so cannot hold
// blanks; the password, as the last argument, can.
void TestPeer::exportKeys(const QByteArrayList& arguments) {
    if (!signedIn_) {
        fail("export-keys", "signed-out");
        return;
    }
    const QString password = QString::fromUtf8(arguments.at(1));
    QByteArray sealed;
    onCore([this, &password, &sealed] {
        sealed = accounts_->exportKeysAndChatsHorizonsIntoEncryptedData(password);
    });
    QFile file(QString::fromUtf8(arguments.at(0)));
    // The order matters: with nothing sealed the file is not opened, so an existing one is not
    // truncated. A short write counts as a failure too.
    if (sealed.isEmpty() || !file.open(QIODevice::WriteOnly) ||
        file.write(sealed) != sealed.size()) {
        fail("export-keys", sealed.isEmpty() ? "empty" : "file");
        return;
    }
    ok("export-keys", {QByteArray::number(sealed.size())});
}

// Reached by the command and by the end of input. stopping_ and the disabled notifier keep further
// commands out while the core shuts down, since they would use a core that is going away.
void TestPeer::quit(const QByteArrayList&) {
    stopping_ = true;
    if (input_) {
        input_->setEnabled(false);
    }
    if (!core_ || !core_->isCoreStarted()) {
        ok("quit");
        finish(0);
        return;
    }
    // The reply waits for the core to stop, so a test that has read "ok quit" knows the shutdown
    // went through. A refused stop still ends the process, with code 1.
    core_->stopCore(CoreApi::OpResultDelegate(this, [this](CoreApi::OpResult result) {
        if (result == CoreApi::OpResult::Ok) {
            ok("quit");
            finish(0);
        } else {
            fail("quit", QByteArray::number(int(result)));
            finish(1);
        }
    }));
}

// Reads an id as the commands take them: a whole decimal number above 0. "12x", "0" and "-3" are
// refused. id is overwritten even then, so callers must go by the return value.
bool TestPeer::toId(const QByteArray& word, qint64& id) {
    bool ok = false;
    id = word.toLongLong(&ok);
    return ok && id > 0;
}

void TestPeer::watchMessages() {
    UserMessagesModel* model = core_->chatsMessagesModel_.get();
    // Direct: the values are read on the core's thread as the event happens.
    connect(
        model, &UserMessagesModelInterface::callbackMessageAdded, model,
        [model](qint64 chatId, qint64 messageId) {
            // The getters' results are not checked, so the value starts at zero: a failed read
            // still prints a defined number.
            CoreApi::MessageType type{};
            QString text;
            model->getMessageType(messageId, type);
            model->getMessageText(messageId, text);
            // Chat, message, type, text: the text "hi" in chat 3 as message 41 prints "added 3
            // 41", the type's number and "aGk=". An empty text leaves the last word empty.
            writeLine({"added", QByteArray::number(chatId), QByteArray::number(messageId),
                       QByteArray::number(int(type)), text.toUtf8().toBase64()});
        },
        Qt::DirectConnection);
    connect(
        model, &UserMessagesModelInterface::callbackMessageEdited, model,
        [model](qint64 chatId, qint64 messageId) {
            QString text;
            model->getMessageText(messageId, text);
            writeLine({"edited", QByteArray::number(chatId), QByteArray::number(messageId),
                       text.toUtf8().toBase64()});
        },
        Qt::DirectConnection);
    connect(
        model, &UserMessagesModelInterface::callbackMessageChanged, model,
        [](qint64 chatId, qint64 messageId) {
            writeLine({"changed", QByteArray::number(chatId), QByteArray::number(messageId)});
        },
        Qt::DirectConnection);
    connect(
        model, &UserMessagesModelInterface::callbackMessageDeliveryStatusChanged, model,
        [model](qint64 chatId, qint64 messageId) {
            CoreApi::MessageDeliveryStatus status{};
            model->getMessageDeliveryStatus(messageId, status);
            writeLine({"status", QByteArray::number(chatId), QByteArray::number(messageId),
                       QByteArray::number(int(status))});
        },
        Qt::DirectConnection);
    connect(
        model, &UserMessagesModelInterface::callbackMessageContentStateChanged, model,
        [model](qint64 chatId, qint64 messageId) {
            CoreApi::MessageContentState state{};
            model->getMessageContentState(messageId, state);
            writeLine({"content", QByteArray::number(chatId), QByteArray::number(messageId),
                       QByteArray::number(int(state))});
        },
        Qt::DirectConnection);
}

// Opens the one-to-one chat with the account of a hash. The hash is turned into a contact first,
// as the chat request takes a contact id. The success reply carries the local chat id, which send,
// stored and the other chat commands expect.
void TestPeer::openSingle(const QByteArrayList& arguments) {
    const QByteArray hash = QByteArray::fromHex(arguments.at(0));
    if (!signedIn_ || hash.isEmpty()) {
        fail("open-single", signedIn_ ? "hash" : "signed-out");
        return;
    }
    onCore([this, hash] {
        qint64 contactId = 0;
        // 1: the contact was known already (a message from it may have come first).
        const int added = core_->contactsModel_->addNewRegisteredContactByHash(hash, contactId);
        // A positive id is asked for besides the code, because the chat request below is made with
        // it.
        if ((added != 0 && added != 1) || contactId <= 0) {
            fail("open-single", "contact");
            return;
        }
        core_->chatsModel_->requestOpenSingleChatV2(
            contactId, Delegate<CoreApi::OpenSingleChatResult, qint64>(
                           this, [this](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                               if (result == CoreApi::OpenSingleChatResult::Ok) {
                                   ok("open-single", {QByteArray::number(chatId)});
                               } else {
                                   fail("open-single", QByteArray::number(int(result)));
                               }
                           }));
    });
}

void TestPeer::send(const QByteArrayList& arguments) {
    sendText("send", arguments.at(0), QString::fromLatin1(CoreApi::MIMETYPE_TEXT), arguments.at(1));
}

// Any service notice, as a client of the service may post one: into a chat of this account, or
// with no chat to this account's other devices.
void TestPeer::notice(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    // "0" stands for "no chat". It is compared as text first, because toId refuses 0 like any
    // other id that is not positive.
    if (arguments.at(0) != "0" && !toId(arguments.at(0), chatId)) {
        fail("notice", "chat");
        return;
    }
    const QByteArray mimeType = arguments.at(1);
    const QByteArray payload = QByteArray::fromHex(arguments.at(2));
    bool posted = false;
    onCore([&] {
        UserMessagesModel* model = core_->chatsMessagesModel_.get();
        if (chatId == 0) {
            model->sendSingleServiceMessage(core_->contactsModel_->getMyHash(), payload, mimeType);
            posted = true;
            return;
        }
        // The group call takes the service's id of the chat, not the local one. When there is
        // none, nothing is posted and the command fails with "chat".
        const qint64 idOnServer = core_->chatsModel_->getChatIdOnServer(chatId);
        if (idOnServer != 0) {
            model->sendGroupServiceMessage(idOnServer, payload, mimeType);
            posted = true;
        }
    });
    if (posted) {
        ok("notice");
    } else {
        fail("notice", "chat");
    }
}

void TestPeer::sendAs(const QByteArrayList& arguments) {
    sendText("send-as", arguments.at(0), QString::fromUtf8(arguments.at(1)), arguments.at(2));
}

// For texts a command line cannot hold: "aGkK" is "hi" and a line break, where a plain send would
// end the command at the break.
void TestPeer::sendBase64(const QByteArrayList& arguments) {
    sendText("send-base64", arguments.at(0), QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
             QByteArray::fromBase64(arguments.at(1)));
}

void TestPeer::edit(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId)) {
        fail("edit", "message");
        return;
    }
    // Starts as Failure, so nothing but a Success from the model is answered with ok.
    UserMessagesModelInterface::MessagesResult result = UserMessagesModelInterface::Failure;
    onCore([&] {
        result = core_->chatsMessagesModel_->editMessage(
            messageId, QString::fromUtf8(arguments.at(1)), QByteArray());
    });
    if (result == UserMessagesModelInterface::Success) {
        ok("edit");
    } else {
        fail("edit", QByteArray::number(int(result)));
    }
}

// An own message becomes the removed placeholder at the peers, as the user's removal does.
void TestPeer::remove(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    qint64 messageId = 0;
    if (!toId(arguments.at(0), chatId) || !toId(arguments.at(1), messageId)) {
        fail("remove", "message");
        return;
    }
    onCore([&] { core_->chatsMessagesModel_->markMessagesRemoved(chatId, {messageId}); });
    // Says that the removal was asked for, not that the peers have seen it.
    ok("remove");
}

// The entity list stands before the text on the line, since the text has to be last to hold
// blanks. It travels as base64 because it is raw bytes.
void TestPeer::sendRich(const QByteArrayList& arguments) {
    sendText("send-rich", arguments.at(0), QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
             arguments.at(2), QByteArray::fromBase64(arguments.at(1)));
}

// Shared by send, send-as, send-base64 and send-rich, which differ in the MIME type and in how
// their text was encoded. word is the command to name in the reply. The id answered is the local
// message id, the one that edit, message and detail take.
void TestPeer::sendText(const char* word, const QByteArray& chat, const QString& mimeType,
                        const QByteArray& text, const QByteArray& entities) {
    qint64 chatId = 0;
    if (!toId(chat, chatId)) {
        fail(word, "chat");
        return;
    }
    qint64 messageId = 0;
    UserMessagesModelInterface::MessagesResult result = UserMessagesModelInterface::Failure;
    CoreApi::SendOptions options;
    options.textEntities = entities;
    onCore([&] {
        result = core_->chatsMessagesModel_->sendChatMessage(chatId, QString::fromUtf8(text),
                                                             mimeType, options, &messageId);
    });
    if (result == UserMessagesModelInterface::Success) {
        ok(word, {QByteArray::number(messageId)});
    } else {
        fail(word, QByteArray::number(int(result)));
    }
}

// The name shown to the receiver is the last part of the host path. send-file-as sends the same
// file under another name.
void TestPeer::sendFile(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("send-file", "chat");
        return;
    }
    const QString hostPath = QString::fromUtf8(arguments.at(1));
    sendHostFile("send-file", chatId, hostPath, QFileInfo(hostPath).fileName());
}

// The name shown comes before the path, so it cannot hold blanks while the path can.
void TestPeer::sendFileAs(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("send-file-as", "chat");
        return;
    }
    sendHostFile("send-file-as", chatId, QString::fromUtf8(arguments.at(2)),
                 QString::fromUtf8(arguments.at(1)));
}

// Sends a picture message without a picture. It describes an invented one, asks the model which
// scaled copies it wants, writes small files at the paths it names, and sends those. The reply
// gives the message id and the number of copies.
void TestPeer::sendImage(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("send-image", "chat");
        return;
    }
    const QString text = QString::fromUtf8(arguments.at(1));
    UserMessagesModelInterface::MessagesResult result = UserMessagesModelInterface::Failure;
    qint64 messageId = 0;
    int copies = 0;
    onCore([&] {
        UserMessagesModel* model = core_->chatsMessagesModel_.get();
        ContentImageInfo info;
        info.name = QStringLiteral("view.jpg");
        info.format = CoreApi::SendImageFormat(2);
        info.width = 1600;
        info.height = 1200;
        // Uncompressed size at 24 bits, or 3 bytes, a pixel: 1600 * 1200 * 3 = 5760000. It has to
        // change along with the width, height and bits around it.
        info.size = 1600 * 1200 * 3;
        info.bits = 24;
        QList<CoreApi::ResizeInfoForSend> resizes;
        model->getNeededImageResizes(chatId, info, resizes);
        // Stand-ins for the scaled pictures: the core sends whatever bytes they hold.
        CoreApi::CryptoContainer* container = core_->cryptoContainer_.get();
        for (int n = 0; n < resizes.size(); ++n) {
            const QString& path = resizes.at(n).path;
            const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
            // The model names paths whose folder may not exist yet in the container.
            if (!container->pathExist(folder)) container->createDirectory(folder);
            std::unique_ptr<CoreApi::FileGeneratedInterface> file =
                container->getFileDescriptor(path);
            // Each copy differs in length and content, so a receiver can tell them apart: the
            // first is 200 bytes of "a", the second 201 bytes of "b".
            if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok ||
                file->write(QByteArray(200 + n, char('a' + n))) != CoreApi::FileResult::Ok) {
                // Leaves the lambda, not the method. result is still Failure and copies still 0,
                // so the failure is reported below.
                return;
            }
            file->close();
        }
        copies = resizes.size();
        const QMetaObject::Connection added = connect(
            model, &UserMessagesModelInterface::callbackMessageAdded, model,
            [&messageId, chatId](qint64 addedChat, qint64 addedId) {
                if (addedChat == chatId && messageId == 0) messageId = addedId;
            },
            Qt::DirectConnection);
        result = model->sendChatImageMessage(chatId, text, info.name, resizes, 0, 0);
        disconnect(added);
    });
    // Success alone is not enough: with no copies requested, no picture went out.
    if (result == UserMessagesModelInterface::Success && copies > 0) {
        ok("send-image", {QByteArray::number(messageId), QByteArray::number(copies)});
    } else {
        fail("send-image", QByteArray::number(int(result)));
    }
}

// Copies a host file into the chat's folder in the container and sends the copy, because the
// message refers to a path in the container. Each way out before sendAnnounced has already
// reported its failure under word.
void TestPeer::sendHostFile(const char* word, qint64 chatId, const QString& hostPath,
                            const QString& name) {
    QFile host(hostPath);
    if (!host.open(QIODevice::ReadOnly)) {
        fail(word, "host-file");
        return;
    }
    CoreApi::CryptoContainer* container = core_->cryptoContainer_.get();
    const QString folder = QStringLiteral("/.chats/%1").arg(chatId);
    if (!container->pathExist(folder)) {
        container->createDirectory(folder);
    }
    // The container's own name for the copy; the name sent may be anything.
    std::unique_ptr<CoreApi::FileGeneratedInterface> copy =
        container->getFileDescriptor(folder + QLatin1Char('/') + QFileInfo(hostPath).fileName());
    // The container picks another name when this one is taken, so sending the same file twice does
    // not overwrite the first copy.
    if (!copy || copy->openForWriteWithUniqueName() != CoreApi::FileResult::Ok) {
        fail(word, "container-file");
        return;
    }
    bool written = true;
    // Written piece by piece, so a large file is not held in memory whole: 600 KiB go in as 256,
    // 256 and 88. An empty file skips the loop and is sent with size 0.
    while (written && !host.atEnd()) {
        written = copy->write(host.read(256 * 1024)) == CoreApi::FileResult::Ok;
    }
    // Asked of the open file and not put together from the folder and name, as the unique name may
    // differ from the one requested.
    const QString path = copy->fileName();
    // Closed before the message is made, so that the core finds a finished file when it reads the
    // path.
    copy->close();
    if (!written) {
        fail(word, "write");
        return;
    }
    ContentFileInfo info;
    info.contentFileName = path;
    info.displayName = name;
    info.contentFileSize = quint64(host.size());
    // The same for every file sent this way, whatever its name ends in.
    info.fileMimeType = QByteArrayLiteral("application/octet-stream");
    sendAnnounced(word, chatId, [&](UserMessagesModel* model) {
        return model->sendChatMessageWithContent(chatId, QString(), info, 0, 0);
    });
}

// For sends that return no message id. The id is caught from the model's own announcement while
// send runs, and the first message added to this chat is taken. The connection has to be direct: a
// queued one would deliver after the reply was written.
void TestPeer::sendAnnounced(
    const char* word, qint64 chatId,
    const std::function<UserMessagesModelInterface::MessagesResult(UserMessagesModel*)>& send) {
    UserMessagesModelInterface::MessagesResult result = UserMessagesModelInterface::Failure;
    qint64 messageId = 0;
    onCore([&] {
        UserMessagesModel* model = core_->chatsMessagesModel_.get();
        // The new message is announced during the call.
        const QMetaObject::Connection added = connect(
            model, &UserMessagesModelInterface::callbackMessageAdded, model,
            [&messageId, chatId](qint64 addedChat, qint64 addedId) {
                if (addedChat == chatId && messageId == 0) messageId = addedId;
            },
            Qt::DirectConnection);
        result = send(model);
        // The slot refers to locals of this method, so the connection must not outlive the call.
        disconnect(added);
    });
    if (result == UserMessagesModelInterface::Success) {
        ok(word, {QByteArray::number(messageId)});
    } else {
        fail(word, QByteArray::number(int(result)));
    }
}

void TestPeer::download(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId)) {
        fail("download", "message");
        return;
    }
    onCore([&] { core_->chatsMessagesModel_->startContentDownloading(messageId, -1); });
    // Answers the request, not the end of the download. Changes of the content state arrive as
    // "content" lines.
    ok("download");
}

void TestPeer::read(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("read", "chat");
        return;
    }
    bool done = false;
    onCore([&] { done = core_->chatsMessagesModel_->readChatUnreadMessages(chatId); });
    if (done) {
        ok("read");
    } else {
        fail("read", "nothing");
    }
}

// The stored file of a message, read whole through the container; empty with the failure
// reported under the command's word.
QByteArray TestPeer::readMessageFile(const QByteArray& word, const QByteArray& id, QString* path) {
    qint64 messageId = 0;
    if (!toId(id, messageId)) {
        fail(word.constData(), "message");
        return {};
    }
    UserMessagesModelInterface::MessagesResult result = UserMessagesModelInterface::Failure;
    onCore(
        [&] { result = core_->chatsMessagesModel_->getMessageContentFileName(messageId, *path); });
    // "none" means that no file name is known for the message; "unreadable", below, means that
    // there is a name but its file gave no bytes.
    if (result != UserMessagesModelInterface::Success || path->isEmpty()) {
        fail(word.constData(), "none");
        return {};
    }
    std::unique_ptr<CoreApi::FileGeneratedInterface> stored =
        core_->cryptoContainer_->getFileDescriptor(*path);
    if (!stored || stored->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
        fail(word.constData(), "unreadable");
        return {};
    }
    QByteArray bytes;
    while (!stored->atEnd()) {
        const auto chunk = stored->read(256 * 1024);
        // An empty piece ends the loop as well; otherwise a file that neither moves on nor reports
        // its end would keep it running.
        if (chunk.first != CoreApi::FileResult::Ok || chunk.second.isEmpty()) {
            break;
        }
        bytes += chunk.second;
    }
    stored->close();
    // An empty result is how callers learn that the failure was already answered, so an empty file
    // has to count as one.
    if (bytes.isEmpty()) {
        fail(word.constData(), "unreadable");
    }
    return bytes;
}

void TestPeer::file(const QByteArrayList& arguments) {
    QString path;
    const QByteArray bytes = readMessageFile("file", arguments.at(0), &path);
    if (!bytes.isEmpty()) {
        // The hash lets a test compare a file of any size by one short word. The path is last,
        // since it may hold blanks.
        ok("file", {QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                    path.toUtf8()});
    }
}

void TestPeer::fileBytes(const QByteArrayList& arguments) {
    QString path;
    const QByteArray bytes = readMessageFile("file-bytes", arguments.at(0), &path);
    if (!bytes.isEmpty()) {
        // The whole file becomes a single line, a third longer than its bytes: 3000 bytes are 4000
        // characters.
        ok("file-bytes", {bytes.toBase64()});
    }
}

void TestPeer::message(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId)) {
        fail("message", "message");
        return;
    }
    qint64 chatId = 0;
    qint64 serverId = 0;
    CoreApi::MessageType type{};
    CoreApi::MessageDeliveryStatus status{};
    CoreApi::MessageContentState state{};
    bool found = false;
    // All values are read in one visit to the core's thread, so they describe the same moment. The
    // chat lookup alone decides whether the message exists; values that could not be read stay
    // zero.
    onCore([&] {
        UserMessagesModel* model = core_->chatsMessagesModel_.get();
        found = model->getMessageChatId(messageId, chatId) == UserMessagesModelInterface::Success;
        model->getMessageType(messageId, type);
        model->getMessageDeliveryStatus(messageId, status);
        model->getMessageContentState(messageId, state);
        model->getMessageServerId(messageId, serverId);
    });
    if (!found) {
        fail("message", "none");
        return;
    }
    ok("message",
       {QByteArray::number(chatId), QByteArray::number(int(type)), QByteArray::number(int(status)),
        QByteArray::number(int(state)), QByteArray::number(serverId)});
}

void TestPeer::stored(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("stored", "chat");
        return;
    }
    QByteArrayList ids;
    onCore([&] {
        for (qint64 id : core_->chatsMessagesModel_->getChatMessages(chatId, 0, 1 << 20))
            ids << QByteArray::number(id);
    });
    // The ids are one word, as in "ok stored 4,7". An empty chat gives "-", so the reply has the
    // same number of words.
    ok("stored", {ids.isEmpty() ? QByteArray("-") : ids.join(',')});
}

void TestPeer::detail(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId)) {
        fail("detail", "message");
        return;
    }
    QByteArray mimeType;
    qint64 replyId = 0;
    QList<CoreApi::ResizeInfo> resizes;
    qint64 contactId = 0;
    bool edited = false;
    QString text;
    QByteArray entities;
    bool found = false;
    onCore([&] {
        UserMessagesModel* model = core_->chatsMessagesModel_.get();
        // The text lookup alone decides whether the message exists. The other getters may find
        // nothing, for instance no picture in a text message, and their values then stay 0 or
        // empty.
        found = model->getMessageText(messageId, text) == UserMessagesModelInterface::Success;
        model->getMessageMimeType(messageId, mimeType);
        model->getMessageReplyId(messageId, replyId);
        model->getImageMessageResizes(messageId, resizes);
        model->getContactMessageContactId(messageId, contactId);
        model->getMessageEditedFlag(messageId, edited);
        model->getMessageTextEntities(messageId, entities);
    });
    if (!found) {
        fail("detail", "none");
        return;
    }
    // "-" marks an empty value and keeps the words countable. It is not in the base64 alphabet
    // used here, so it cannot be mistaken for a text: a message "-" comes out as "LQ==".
    const auto word = [](const QByteArray& bytes) {
        return bytes.isEmpty() ? QByteArray("-") : bytes.toBase64();
    };
    ok("detail", {mimeType.isEmpty() ? QByteArray("-") : mimeType, QByteArray::number(replyId),
                  QByteArray::number(resizes.size()), QByteArray::number(contactId),
                  edited ? "1" : "0", word(text.toUtf8()), word(entities)});
}

// The chats facade as the user interface sees it.
void TestPeer::watchFacade() {
    chats_ = core_->createChatsManager();
    // The peer still runs without this facade; commands such as facade-text and rename check
    // chats_ and answer with an error.
    if (!chats_) {
        return;
    }
    connect(
        chats_.get(), &CoreApi::ChatsGeneratedInterface::callbackLastMessageChanged, chats_.get(),
        [](qint64 chatId, qint64 messageId) {
            writeLine({"last", QByteArray::number(chatId), QByteArray::number(messageId)});
        },
        Qt::DirectConnection);
}

void TestPeer::facadeText(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId) || !chats_) {
        fail("facade-text", "message");
        return;
    }
    CoreApi::StringResult text;
    onCore([&] { text = chats_->getMessageText(messageId); });
    // 0 is the facade's code for a text that was found; another code goes into the reply
    // unchanged.
    if (text.result != 0) {
        fail("facade-text", QByteArray::number(text.result));
        return;
    }
    ok("facade-text", {text.value.toUtf8().toBase64()});
}

// Asks the event loop to end with this code, which main returns. The call itself comes back, so a
// caller in the middle of a method has to return right after it.
void TestPeer::finish(int exitCode) {
    QCoreApplication::exit(exitCode);
}

// Chat changes.
void TestPeer::watchChats() {
    ChatsModel* chats = core_->chatsModel_.get();
    // Prints a "call" line for each call notice of a chat. The command named call is answered with
    // ok or error in front, so the two cannot be confused.
    connect(
        chats, &ChatsModelInterface::callbackChatCallService, chats,
        [](qint64 chatId, const QString& data, const QDateTime&, CoreApi::MessageType type,
           const std::function<void(std::function<void(qint64)>)>&) {
            writeLine({"call", QByteArray::number(chatId), QByteArray::number(int(type)),
                       data.toUtf8().toBase64()});
        },
        Qt::DirectConnection);
}

// Group chats.
void TestPeer::group(const QByteArrayList& arguments) {
    // Looks up a group by the service's chat id and answers with the local id, which the other
    // chat commands need, and the role of the account with the hash. "none" means that the chat is
    // not known here yet, "member" that it is but the account has no role in it. A test can repeat
    // the command until both have arrived.
    qint64 idOnServer = 0;
    const QByteArray hash = QByteArray::fromHex(arguments.at(1));
    if (!toId(arguments.at(0), idOnServer) || hash.isEmpty()) {
        fail("group", "usage");
        return;
    }
    qint64 chatId = 0;
    bool known = false;
    bool member = false;
    CoreApi::ChatMemberRole role{};
    onCore([&] {
        // The lookup returns 0 on success and puts the local id into chatId.
        known = core_->chatsModel_->getChatId(idOnServer, chatId) == 0 && chatId > 0;
        if (known) {
            const qint64 contactId = core_->contactsModel_->getId(hash);
            member = core_->chatsModel_->getChatMemberRoleInChat(chatId, contactId, role) == 0;
        }
    });
    if (!known) {
        fail("group", "none");
    } else if (!member) {
        fail("group", "member");
    } else {
        ok("group", {QByteArray::number(chatId), QByteArray::number(int(role))});
    }
}

void TestPeer::addMember(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    const QByteArray hash = QByteArray::fromHex(arguments.at(1));
    if (!toId(arguments.at(0), chatId) || hash.isEmpty()) {
        fail("add-member", "usage");
        return;
    }
    qint64 contactId = 0;
    onCore([&] { core_->contactsModel_->addNewRegisteredContactByHash(hash, contactId); });
    // The id is the test, not the return code: the contact may be new or known already, and both
    // give a positive one.
    if (contactId <= 0) {
        fail("add-member", "contact");
        return;
    }
    onCore([&] {
        core_->chatsModel_->requestAddMembersToChatV3(
            chatId, {{contactId, QString()}},
            Delegate<CoreApi::UpdateChatMembersResult>(
                this, [](CoreApi::UpdateChatMembersResult result) {
                    // The reply starts with ok whatever the service decided, so a test has to read
                    // the number to learn whether the member was added.
                    writeLine({"ok", "add-member", QByteArray::number(int(result))});
                }));
    });
}

void TestPeer::removeMember(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    const QByteArray hash = QByteArray::fromHex(arguments.at(1));
    if (!toId(arguments.at(0), chatId) || hash.isEmpty()) {
        fail("remove-member", "usage");
        return;
    }
    onCore([&] {
        // Takes the contact by its hash without creating one, unlike add-member. The reply again
        // carries the result's number behind ok.
        core_->chatsModel_->requestRemoveMembersFromChatV2(
            chatId, {core_->contactsModel_->getId(hash)},
            Delegate<CoreApi::UpdateChatMembersResult>(
                this, [](CoreApi::UpdateChatMembersResult result) {
                    writeLine({"ok", "remove-member", QByteArray::number(int(result))});
                }));
    });
}

void TestPeer::deleteGroup(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("delete-group", "usage");
        return;
    }
    // Stays -1 when the model gave no answer for this chat during the call. The slot writes to
    // this local directly, so it has to be disconnected before the lambda ends.
    int result = -1;
    onCore([&] {
        // The model answers at once, before it tells the service.
        const QMetaObject::Connection answered =
            connect(core_->chatsModel_.get(), &ChatsModelInterface::callbackChatDeletedForAllResult,
                    [&](qint64 deleted, CoreApi::DeleteChatResult value) {
                        if (deleted == chatId) result = int(value);
                    });
        core_->chatsModel_->requestDeleteChatForAll(chatId);
        QObject::disconnect(answered);
    });
    ok("delete-group", {QByteArray::number(result)});
}

void TestPeer::leave(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId)) {
        fail("leave", "usage");
        return;
    }
    ChatsModel* chats = core_->chatsModel_.get();
    // The slot needs its own connection to end it, but that is known just once connect has
    // returned. The shared pointer lets the slot hold the place now and find the value later,
    // after this method is gone.
    auto answered = std::make_shared<QMetaObject::Connection>();
    *answered = connect(chats, &ChatsModelInterface::callbackLeaveChatResult, chats,
                        [answered, chatId](qint64 left, CoreApi::LeaveChatResult result) {
                            // Results for other chats pass by and leave the connection in place.
                            if (left != chatId) return;
                            QObject::disconnect(*answered);
                            writeLine({"ok", "leave", QByteArray::number(int(result))});
                        });
    onCore([&] { chats->requestLeaveChat(chatId); });
}

void TestPeer::makeGroup(const QByteArrayList& arguments) {
    using Chats = CoreApi::ChatsGeneratedInterface;
    const QString name = QString::fromUtf8(arguments.at(0));
    QList<qint64> members;
    onCore([&] {
        for (const QByteArray& hex : arguments.at(1).split(',')) {
            qint64 contactId = 0;
            core_->contactsModel_->addNewRegisteredContactByHash(QByteArray::fromHex(hex), contactId);
            if (contactId > 0) members.append(contactId);
        }
    });
    // One contact is due per hash, and there is one hash more than commas: "ab,cd" wants two. If
    // one of them gave no contact, the group is not created with fewer members.
    if (members.size() != arguments.at(1).count(',') + 1) {
        fail("make-group", "contact");
        return;
    }
    // The id the request returns, 0 until it has returned.
    auto created = std::make_shared<qint64>(0);
    auto connection = std::make_shared<QMetaObject::Connection>();
    // The slot is connected before the request is made, so a result that comes during the call is
    // not missed.
    onCore([&] {
        *connection = connect(
            chats_.get(), &Chats::callbackCreateGroupChatV3Result, this,
            [this, created, connection](qint64 chatId, CoreApi::NewChatResult result) {
                // The result may come while the request is still running. created is 0 then, and
                // the result is accepted without comparing; afterwards the id has to match.
                if (*created != 0 && chatId != *created) return;
                QObject::disconnect(*connection);
                if (result != CoreApi::NewChatResult::Ok) {
                    fail("make-group", QByteArray::number(int(result)));
                    return;
                }
                ok("make-group", {QByteArray::number(chatId)});
            },
            Qt::DirectConnection);
        *created = chats_->requestCreateGroupChatWithAvatarV2(members, name, QByteArray(),
                                                              QByteArray());
    });
}

void TestPeer::renameGroup(const QByteArrayList& arguments) {
    using Chats = CoreApi::ChatsGeneratedInterface;
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId) || !chats_) {
        fail("rename", "usage");
        return;
    }
    const QString name = QString::fromUtf8(arguments.at(1));
    // Lets the slot end its own connection at the first result for this chat. If it stayed, a
    // second rename would be answered twice.
    auto connection = std::make_shared<QMetaObject::Connection>();
    onCore([&] {
        *connection = connect(
            chats_.get(), &Chats::callbackUpdateChatNameResult, this,
            [this, chatId, connection](qint64 renamed, CoreApi::UpdateChatResult result) {
                if (renamed != chatId) return;
                QObject::disconnect(*connection);
                ok("rename", {QByteArray::number(int(result))});
            },
            Qt::DirectConnection);
        chats_->requestUpdateChatName(chatId, name);
    });
}

void TestPeer::setAdmin(const QByteArrayList& arguments) {
    using Chats = CoreApi::ChatsGeneratedInterface;
    qint64 chatId = 0;
    const QByteArray hash = QByteArray::fromHex(arguments.at(1));
    if (!toId(arguments.at(0), chatId) || hash.isEmpty() || !chats_) {
        fail("set-admin", "usage");
        return;
    }
    // "1" makes the member an admin; any other word takes the right away.
    const bool set = arguments.at(2) == "1";
    auto connection = std::make_shared<QMetaObject::Connection>();
    onCore([&] {
        const qint64 contactId = core_->contactsModel_->getId(hash);
        *connection = connect(
            chats_.get(), &Chats::callbackSetChatAdminResult, this,
            [this, chatId, connection](qint64 changed, CoreApi::SetAdminResult result) {
                if (changed != chatId) return;
                QObject::disconnect(*connection);
                ok("set-admin", {QByteArray::number(int(result))});
            },
            Qt::DirectConnection);
        chats_->requestSetChatAdmin(chatId, contactId, set);
    });
}

// Paging and unread counts through the chats facade.
void TestPeer::facadeWatch(const QByteArrayList&) {
    if (!chats_) {
        fail("facade-watch", "facade");
        return;
    }
    // Connected once: asking again would otherwise print every "total" line twice. No totals are
    // printed before the first facade-watch.
    if (!facadeWatched_) {
        facadeWatched_ = true;
        using Chats = CoreApi::ChatsGeneratedInterface;
        connect(
            chats_.get(), &Chats::callbackTotalUnreadMessagesCountChanged, chats_.get(),
            [](int count) {
                writeLine({"total", QByteArray::number(count)});
            },
            Qt::DirectConnection);
    }
    ok("facade-watch");
}

// Asks for a page of messages around an anchor. The arguments are chat, anchor kind, message,
// offset and count, all numbers. The page arrives through the delegate, so the method has no reply
// of its own except for bad arguments.
void TestPeer::facadePage(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    bool numbers = toId(arguments.at(0), chatId);
    // One flag per number, because each conversion sets its flag anew and a shared one would tell
    // about the last number alone.
    bool ok1 = false;
    bool ok2 = false;
    bool ok3 = false;
    bool ok4 = false;
    const int anchor = arguments.at(1).toInt(&ok1);
    // Not read with toId, so 0 and negative values get through to the facade.
    const qint64 messageId = arguments.at(2).toLongLong(&ok2);
    const int offset = arguments.at(3).toInt(&ok3);
    const int count = arguments.at(4).toInt(&ok4);
    numbers = numbers && ok1 && ok2 && ok3 && ok4;
    if (!numbers || !chats_) {
        fail("facade-page", "usage");
        return;
    }
    // Counts up over the life of the process, so two pages under way have different request ids.
    static qint64 requestId = 0;
    const qint64 request = ++requestId;
    onCore([&] {
        // The page comes on the core's thread, now or once the server answered.
        chats_->requestChatMessagesFromMessageV5(
            request, chatId, CoreApi::RelativeMessageType(anchor), messageId, offset, count,
            CoreApi::ChatMessagesResultDelegateV4(
                DirectDelivery, [](const CoreApi::MessagesIdsResultV2& page) {
                    QByteArrayList ids;
                    for (qint64 id : page.messagesIds) ids << QByteArray::number(id);
                    // The result's number comes before the ids, because the line starts with ok
                    // for a failed page too. "-" stands for a page without messages.
                    writeLine({"ok", "facade-page", QByteArray::number(int(page.result)),
                               ids.isEmpty() ? QByteArray("-") : ids.join(',')});
                }));
    });
}

void TestPeer::facadeUnread(const QByteArrayList& arguments) {
    qint64 chatId = 0;
    if (!toId(arguments.at(0), chatId) || !chats_) {
        fail("facade-unread", "usage");
        return;
    }
    CoreApi::IntResult unread;
    int total = 0;
    // Both counts come from one visit to the core's thread, so no message can be counted there
    // between them.
    onCore([&] {
        unread = chats_->getChatUnreadMessageCount(chatId);
        total = chats_->getTotalUnreadMessagesCount();
    });
    if (unread.result != 0) {
        fail("facade-unread", "chat");
        return;
    }
    ok("facade-unread", {QByteArray::number(unread.value), QByteArray::number(total)});
}

// Marks one message as read and takes its id, where the read command takes a chat. The reply says
// that the facade was told; the counts can be checked with facade-unread.
void TestPeer::facadeRead(const QByteArrayList& arguments) {
    qint64 messageId = 0;
    if (!toId(arguments.at(0), messageId) || !chats_) {
        fail("facade-read", "usage");
        return;
    }
    onCore([&] { chats_->setMessageReadStatus(messageId, true); });
    ok("facade-read");
}
// End of paging.
// Contacts.
void TestPeer::search(const QByteArrayList& arguments) {
    if (!signedIn_) {
        fail("search", "signed-out");
        return;
    }
    const QString text = QString::fromUtf8(arguments.at(0));
    ContactsModel* contacts = core_->contactsModel_.get();
    // Answered on the core's thread as the result comes; one search at a time.
    auto watch = std::make_shared<QMetaObject::Connection>();
    onCore([contacts, text, watch] {
        *watch = connect(
            contacts, &ContactsModelInterface::callbackContactSearchResult, contacts,
            [contacts, watch](qint64 contactId, CoreApi::SearchContactResult result) {
                // Ends the connection at the first result, whichever contact it names. That is why
                // a second search must wait for the first reply.
                disconnect(*watch);
                const int code = int(result);
                // Both count as a hit, and the code in the reply tells which it was. Other results
                // give an error line with their number.
                if (result != CoreApi::SearchContactResult::Exist &&
                    result != CoreApi::SearchContactResult::Found) {
                    writeLine({"error", "search", QByteArray::number(code)});
                    return;
                }
                QString name;
                contacts->getContactName(contactId, name);
                writeLine({"ok", "search", QByteArray::number(contactId), QByteArray::number(code),
                           name.toUtf8().toBase64()});
            },
            Qt::DirectConnection);
        contacts->requestContactSearch(text, true);
    });
}

void TestPeer::contact(const QByteArrayList& arguments) {
    const QByteArray hash = QByteArray::fromHex(arguments.at(0));
    qint64 contactId = 0;
    QString name;
    onCore([&] {
        // A query: an unknown hash makes no contact.
        ContactIdHashConverterInterface::ContactByHashQuery query;
        query.hash = hash;
        const utility::optional<long long> id = core_->contactsModel_->getIdQuery(query);
        // An unknown hash gives no value and becomes 0, which is answered with "none".
        contactId = id ? qint64(*id) : 0;
        if (contactId > 0) core_->contactsModel_->getContactName(contactId, name);
    });
    if (contactId <= 0) {
        fail("contact", "none");
        return;
    }
    ok("contact", {QByteArray::number(contactId), name.toUtf8().toBase64()});
}

void TestPeer::publish(const QByteArrayList& arguments) {
    if (!signedIn_) {
        fail("publish", "signed-out");
        return;
    }
    const QString name = QString::fromUtf8(arguments.at(0));
    ContactsModel* contacts = core_->contactsModel_.get();
    auto watch = std::make_shared<QMetaObject::Connection>();
    onCore([contacts, name, watch] {
        *watch = connect(
            contacts, &ContactsModelInterface::callbackPublishContactResult, contacts,
            [watch](CoreApi::PublishContactResult result) {
                disconnect(*watch);
                if (result == CoreApi::PublishContactResult::Published) {
                    writeLine({"ok", "publish"});
                } else {
                    writeLine({"error", "publish", QByteArray::number(int(result))});
                }
            },
            Qt::DirectConnection);
        // The name is changed before the request, so that the card published is the one with the
        // new name.
        const qint64 me = contacts->getMyId();
        contacts->updateContactNameStrings(me, name, QString(), false);
        contacts->requestPublishContactV2(me);
    });
}

// Group chat events.
void TestPeer::watchGroupEvents() {
    ChatsModel* chats = core_->chatsModel_.get();
    connect(
        chats, &ChatsModelInterface::callbackGroupChatAdded, chats,
        [](qint64 chatId) {
            writeLine({"group-added", QByteArray::number(chatId)});
        },
        Qt::DirectConnection);
    // Without the facade just "group-added", which comes from the model, is reported. With it, a
    // test sees the facade's own events too, under words of their own.
    if (!chats_) {
        return;
    }
    connect(
        chats_.get(), &CoreApi::ChatsGeneratedInterface::callbackGroupChatCreated, chats_.get(),
        [](qint64 chatId) {
            writeLine({"group-created", QByteArray::number(chatId)});
        },
        Qt::DirectConnection);
    connect(
        chats_.get(), &CoreApi::ChatsGeneratedInterface::callbackUpdateChatName, chats_.get(),
        [](qint64 chatId) {
            writeLine({"chat-renamed", QByteArray::number(chatId)});
        },
        Qt::DirectConnection);
    connect(
        chats_.get(), &CoreApi::ChatsGeneratedInterface::callbackKickedFromChat, chats_.get(),
        [](qint64 chatId) {
            writeLine({"chat-kicked", QByteArray::number(chatId)});
        },
        Qt::DirectConnection);
}

// Joins a group by the service's chat id and its key; both have to be positive numbers. The reply
// gives the chat id from the result and the result's number, behind ok even when the join was
// refused.
void TestPeer::join(const QByteArrayList& arguments) {
    qint64 idOnServer = 0;
    qint64 key = 0;
    if (!toId(arguments.at(0), idOnServer) || !toId(arguments.at(1), key)) {
        fail("join", "usage");
        return;
    }
    const bool temporary = arguments.at(2) == "1";
    ChatsModel* chats = core_->chatsModel_.get();
    auto answered = std::make_shared<QMetaObject::Connection>();
    *answered = connect(
        chats, &ChatsModelInterface::callbackJoinToChatResult, chats,
        [answered](qint64 chatId, CoreApi::GetChatResult result) {
            // The first join result is taken without comparing ids, so a test should wait for the
            // reply before it joins another chat.
            QObject::disconnect(*answered);
            writeLine({"ok", "join", QByteArray::number(chatId), QByteArray::number(int(result))});
        },
        Qt::DirectConnection);
    onCore([&] { chats->requestJoinToChat(idOnServer, key, QString(), temporary); });
}
