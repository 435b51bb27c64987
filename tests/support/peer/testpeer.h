#pragma once

// The second client of end-to-end tests: one core in its own process, driven by line commands on
// standard input and answering on standard output (the grammar is in peerprocess.h). Lives on
// the main thread; the core keeps to its own threads and its signals come back queued.

#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/api/types/signinresult.h"
#include "core/core.h"
#include "core/models/usermessagesmodel.h"

class QSocketNotifier;
class TestPlatform;

namespace CoreApi {
class AccountsGeneratedInterface;
class CallsGeneratedInterface;
class ContactsGeneratedInterface;
class ContainerGeneratedInterface;
class FilesGeneratedInterface;
}  // namespace CoreApi

// The core with the components the commands reach into.
class PeerCore : public Core {
public:
    using Core::accountsModel_;
    using Core::chatsMessagesModel_;
    using Core::chatsModel_;
    using Core::contactsModel_;
    using Core::Core;
    using Core::cryptoContainer_;
    using Core::stateDispatcher_;
};

class TestPeer : public QObject {
    Q_OBJECT
public:
    // home: the folder of its files, kept for a later run that opens them again; empty for a
    // temporary one.
    TestPeer(quint64 deviceHash, const QString& home, QObject* parent = nullptr);
    ~TestPeer() override;

    // Makes the core, its container in a temporary directory, and starts it; "ready" follows once
    // the container is open, "error start <step>" and the end of the program otherwise.
    void start();

    // One line of words on standard output.
    static void writeLine(const QByteArrayList& words);

private:
    // A command: its word, the exact number of arguments after it (the last one runs to the end
    // of the line), and what runs it. Every command answers "ok <word> ..." or
    // "error <word> <reason>", now or later.
    using Handler = void (TestPeer::*)(const QByteArrayList& arguments);
    struct Command {
        const char* word;
        int arguments;
        Handler run;
    };
    static const Command kCommands[];

    void signin(const QByteArrayList& arguments);
    void whoami(const QByteArrayList& arguments);
    void quit(const QByteArrayList& arguments);
    void exportKeys(const QByteArrayList& arguments);
    void openSingle(const QByteArrayList& arguments);
    void send(const QByteArrayList& arguments);
    void edit(const QByteArrayList& arguments);
    void remove(const QByteArrayList& arguments);
    void sendAs(const QByteArrayList& arguments);
    void sendBase64(const QByteArrayList& arguments);
    void sendRich(const QByteArrayList& arguments);
    void sendText(const char* word, const QByteArray& chat, const QString& mimeType,
                  const QByteArray& text, const QByteArray& entities = QByteArray());
    void sendFile(const QByteArrayList& arguments);
    void sendFileAs(const QByteArrayList& arguments);
    void sendImage(const QByteArrayList& arguments);
    void download(const QByteArrayList& arguments);
    void read(const QByteArrayList& arguments);
    void file(const QByteArrayList& arguments);
    // The whole file, base64: for small files such as voice notes.
    void fileBytes(const QByteArrayList& arguments);
    QByteArray readMessageFile(const QByteArray& word, const QByteArray& id, QString* path);
    void message(const QByteArrayList& arguments);
    void stored(const QByteArrayList& arguments);
    void detail(const QByteArrayList& arguments);
    void notice(const QByteArrayList& arguments);
    // Group chats.
    void group(const QByteArrayList& arguments);
    void addMember(const QByteArrayList& arguments);
    void removeMember(const QByteArrayList& arguments);
    void deleteGroup(const QByteArrayList& arguments);
    void leave(const QByteArrayList& arguments);
    // Through the chats facade.
    void facadeText(const QByteArrayList& arguments);
    void watchFacade();
    // Contacts.
    void search(const QByteArrayList& arguments);
    void contact(const QByteArrayList& arguments);
    void publish(const QByteArrayList& arguments);
    // Group chat events: writes the chats model's and the facade's group events as they come.
    void watchGroupEvents();
    void join(const QByteArrayList& arguments);

    // Copies the host file into the chat's folder of the container and sends it under name.
    // word: the command answered.
    void sendHostFile(const char* word, qint64 chatId, const QString& hostPath,
                      const QString& name);
    // Runs send on the core's thread and answers word with the id of the message it added.
    void sendAnnounced(
        const char* word, qint64 chatId,
        const std::function<UserMessagesModelInterface::MessagesResult(UserMessagesModel*)>& send);
    // Writes the messages model's events as they happen (see peerprocess.h).
    void watchMessages();
    // Chat changes: writes the chats model's call notices as they come (see peerprocess.h).
    void watchChats();

    // A positive id written in decimal.
    static bool toId(const QByteArray& word, qint64& id);
    void ok(const char* word, const QByteArrayList& words = {});
    void fail(const char* word, const QByteArray& reason);

    void onInput();
    void dispatch(const QByteArray& line);
    void onCoreStarted(CoreApi::OpResult result);
    void onContainerCreated(CoreApi::ContainerCreationResult result);
    void onContainerOpened(CoreApi::OpenContainerResult result);
    // The accounts model's sign-in result; a sign-in through the facade takes its delegate's.
    void onSignInResult(CoreApi::SignInResult result);
    void signInAnswered(CoreApi::SignInResult result);
    void answerSigninOnceOnline();
    void finish(int exitCode);
    bool isOnline() const;
    // Runs fn on the core's thread and returns once it ran.
    void onCore(std::function<void()> fn);

    const quint64 deviceHash_;
    const QString home_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<PeerCore> core_;
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats_;
    QSocketNotifier* input_ = nullptr;
    QByteArray pending_;
    bool stopping_ = false;
    // A sign-in waits for its result, then for the core to be online.
    bool signingIn_ = false;
    bool signedIn_ = false;

    // Paging and unread counts through the chats facade.
    void facadeWatch(const QByteArrayList& arguments);
    void facadePage(const QByteArrayList& arguments);
    void facadeUnread(const QByteArrayList& arguments);
    void facadeRead(const QByteArrayList& arguments);
    bool facadeWatched_ = false;
    // End of paging.

    // Through the facades alone, as the application reaches the core.
    void facadeSignin(const QByteArrayList& arguments);
    void facadeCheck(const QByteArrayList& arguments);
    void facadeSend(const QByteArrayList& arguments);
    void facadeSendFile(const QByteArrayList& arguments);
    void sendVoice(const QByteArrayList& arguments);
    void sendPicture(const QByteArrayList& arguments);
    void sendAnnouncedByFacade(const char* word, const QByteArrayList& arguments,
                               const std::function<void(qint64, const QString&)>& send);
    void facadeSendVoice(const QByteArrayList& arguments);
    // Copies the host file of the arguments (chat id, host path) into the chat's folder through
    // the files facade and hands its container path and chat to send; answers word.
    void sendThroughFilesFacade(const char* word, const QByteArrayList& arguments,
                                const std::function<void(qint64, const QString&)>& send);
    // The copy alone: the container path, empty after a failure already answered.
    QString copyIntoChat(const char* word, const QByteArrayList& arguments,
                         const std::function<void(qint64, const QString&)>& send);
    void facadeDownload(const QByteArrayList& arguments);
    void backup(const QByteArrayList& arguments);
    void restoreBackup(const QByteArrayList& arguments);
    void facadeFile(const QByteArrayList& arguments);
    void facadeFiles(const QByteArrayList& arguments);
    void freeGroup(const QByteArrayList& arguments);
    void freeChannel(const QByteArrayList& arguments);
    // A chat that anyone with its link may join, made by create, answered with its link.
    void madeWithLink(const char* word, const QByteArrayList& arguments,
                      const std::function<qint64(const QString& name)>& create);
    void makeGroup(const QByteArrayList& arguments);
    void renameGroup(const QByteArrayList& arguments);
    void setAdmin(const QByteArrayList& arguments);
    // Writes the chats facade's message events as they happen (see peerprocess.h).
    void watchFacadeMessages();
    std::shared_ptr<CoreApi::ContainerGeneratedInterface> container_;
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts_;
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts_;
    std::shared_ptr<CoreApi::FilesGeneratedInterface> files_;
    // Calls through the calls facade.
    void callWatch(const QByteArrayList& arguments);
    void call(const QByteArrayList& arguments);
    void callAccept(const QByteArrayList& arguments);
    void callReject(const QByteArrayList& arguments);
    void callHangup(const QByteArrayList& arguments);
    void callMute(const QByteArrayList& arguments);
    void callRecord(const QByteArrayList& arguments);
    void callHistory(const QByteArrayList& arguments);
    void groupCallMembers(const QByteArrayList& arguments);
    // Runs op with the chat of the one argument on the core's thread and answers word.
    void callOnChat(const char* word, const QByteArray& chat,
                    const std::function<void(CoreApi::CallsGeneratedInterface&, qint64)>& op);
    std::shared_ptr<CoreApi::CallsGeneratedInterface> calls_;
    bool callsWatched_ = false;
    // The command a running sign-in answers: "signin" or "facade-signin".
    QByteArray signinWord_;
};
