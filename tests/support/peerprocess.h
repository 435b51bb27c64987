#pragma once

// The test peer program (tests/support/peer) as a child process: a second client with a core of
// its own, signed in over the test's in-process stand-in and driven by line commands.
//
// One line each way, words parted by single spaces, the last argument of a command running to the
// end of the line (a password may hold spaces); bytes go as hex (hashes) or base64.
//   signin <login> <password>  ok signin <myContactId> <myHashHex>, once online
//                              error signin <code>: the sign-in result's number
//   whoami                     ok whoami <myContactId> <myHashHex> online|offline
//                              error whoami signed-out
//   quit                       ok quit, once the core stopped; the program then exits 0
//   open-single <hashHex>      ok open-single <chatId>: the single chat with the account of the
//                              login hash as the server knows it; error open-single <result>
//   send <chatId> <text>       ok send <messageId>; error send <result>
//   edit <messageId> <text>    ok edit: the own message's text replaced, at the peers too;
//                              error edit <result>
//   remove <chatId> <messageId>
//                              ok remove: the message removed as the user removes it (an own
//                              one becomes the removed placeholder at the peers)
//   send-base64 <chatId> <textBase64>
//                              the same for a text given in base64
//   send-rich <chatId> <entitiesBase64> <text>
//                              the same with the text's entity list (its JSON form)
//   send-file <chatId> <hostPath>
//                              copies the file into the container's "/.chats/<chatId>/" and sends
//                              it under its own name: ok send-file <messageId>
//   send-file-as <chatId> <name> <hostPath>
//                              the same, sent under name (one word)
//   send-image <chatId> <text> writes the copies the core asks for of a 1600x1200 picture and
//                              sends it with the text: ok send-image <messageId> <copies>
//   download <messageId>       ok download, once asked; the content events follow
//   read <chatId>              ok read: the chat read up to its newest message the server knows;
//                              error read nothing
//   file <messageId>           ok file <sha256Hex> <containerPath> of the message's content file;
//                              error file none|unreadable
//   message <messageId>        ok message <chatId> <type> <deliveryStatus> <contentState>
//   <serverId>
//                              error message none
//   stored <chatId>            ok stored <id,id,...> ("-" for none): the chat's messages in this
//                              core's store
//   detail <messageId>         ok detail <mimeType> <replyId> <resizeCount> <contactId> <edited
//   0|1>
//                              <textBase64> <entitiesBase64>, "-" for an empty word;
//                              error detail none
//   notice <chatId> <mimeType> <payloadHex>
//                              posts a service notice of that type into the chat on the server,
//                              or with chat 0 to this account's other devices: ok notice, once
//                              handed to the core; error notice chat
//   group <idOnServer> <hashHex>
//                              ok group <chatId> <role>: the local chat of the server's group and
//                              the role in it of the account of the login hash;
//                              error group none|member
//   add-member <chatId> <hashHex>
//                              adds the account of the login hash to the group chat, its contact
//                              made when new: ok add-member <result> once the service answered;
//                              error add-member contact
//   remove-member <chatId> <hashHex>
//                              takes the member out of the group chat or channel: ok
//                              remove-member <result> once the service answered
//   delete-group <chatId>      deletes the group for every member: ok delete-group <result> once
//                              it is gone here, before the service has heard of it
//   leave <chatId>             leaves the group: ok leave <LeaveChatResult> once the service
//                              answered
//   facade-text <messageId>    ok facade-text <textBase64>: the chats facade's getMessageText;
//                              error facade-text <code>
//   facade-watch               ok facade-watch; from then on the facade's total unread count
//                              changes come as events "total <count>"
//   facade-page <chatId> <anchor> <messageId> <offset> <count>
//                              the facade's requestChatMessagesFromMessageV5 (anchor: 0 message,
//                              1 last, 2 first unread, 3 first unread mention); once the page
//                              comes: ok facade-page <result> <id,id,...> ("-" for none)
//   facade-unread <chatId>     ok facade-unread <chatUnreadCount> <totalUnreadCount>;
//                              error facade-unread chat
//   facade-read <messageId>    ok facade-read, once the facade's setMessageReadStatus(id, true) ran
//   search <text>              ok search <contactId> <result> <nameBase64>: the contacts model's
//                              search (own account left out) found a contact (result 0 known,
//                              1 found) of that name; error search <result> otherwise. One at
//                              a time.
//   contact <hashHex>          ok contact <contactId> <nameBase64>: the contact of the credential
//                              hash as this core knows it; error contact none
//   join <idOnServer> <key> <0|1>
//                              ok join <chatId> <result>: the chats model's join by id and key
//                              (1: temporary) and its callbackJoinToChatResult
// Through the core's one interface and its facades alone:
// Calls, through the calls facade alone:
//   call-watch                 ok call-watch; from then on the facade's callbacks come as events
//                              "call-state <chatId> <prev> <new> <code>", "call-state2 <dir>
//                              <prev> <new> <error> <chatId>", "call-incoming <chatId>",
//                              "group-call-started <chatId>", "group-call-ended <chatId>" and
//                              "group-member <chatId> <contactId> <0 joined|1 left>" (numbers of
//                              the call enumerations)
//   call <chatId>              ok call <result>, when the start's delegate answers
//   call-accept <chatId>       ok call-accept; call-reject, call-hangup alike
//   call-mute <chatId> <0|1>   ok call-mute: the facade's setMicrophoneMuteForCall
//   call-record <bodyBase64>   ok call-record <isIncoming 0|1> <result> <chatId> <messageId>, the
//                              history record of a call notice's body, or ok call-record none
//   call-record <messageId>    ok call-record <id>:<result>:<incoming 0|1>, the record of that
//                              message's text; ok call-record none; error call-record message
//   call-history <type> <count>
//                              ok call-history <id>:<result>:<incoming>:<durationMs>,... the
//                              newest records of the facade's history view model, newest first
//   group-call-members <chatId>
//                              ok group-call-members <contactId,...>, the facade's answer
//   facade-signin <login> <password>
//                              the accounts facade's sign-in: ok facade-signin <myContactId>
//                              <myHashHex> from the contacts facade, once online;
//                              error facade-signin <code>
//   facade-check               ok facade-check <online 0|1> <serviceStatus> <currentFirst 0|1>
//                              <plain> <secret> <importState> <urlResult>:<json>: states, service
//                              information, the devices list, the two settings stores (each given
//                              a value and read back: "light", "kept"), the import's state and
//                              the URL dispatcher's answer for a web address
//   facade-send <chatId> <text>
//                              the chats facade's sendChatMessageV3: ok facade-send <messageId>;
//                              error facade-send <result>
//   facade-send-file <chatId> <hostPath>
//                              copies the file into "/.chats/<chatId>/" through the files facade
//                              and sends it with the chats facade: ok facade-send-file
//                              <containerPath>; the message comes as facade-added
//   facade-send-voice <chatId> <hostPath>
//                              the same with a voice message file (Ogg Opus), sent with the chats
//                              facade's sendChatVoiceMessage: ok facade-send-voice <containerPath>
//   send-voice <chatId> <hostPath>
//                              the same as facade-send-voice, answered once the facade announces
//                              the new message: ok send-voice <messageId>
//   send-picture <chatId> <hostPath> <thumbnailHostPath>
//                              the picture copied in the same way, given the thumbnail file's
//                              bytes as its thumbnail and sent whole as an image message:
//                              ok send-picture <messageId>
//   facade-download <messageId>
//                              ok facade-download, once asked; facade-content events follow
//   backup                     ok backup <result>: the contacts backup sent into the own chat
//   restore-backup <messageId> ok restore-backup <result>: the contacts merged from the backup
//                              message
//   facade-file <messageId>    ok facade-file <sha256Hex> <containerPath>: the message's file,
//                              read through the files facade; error facade-file none|unreadable
//   facade-files <folder>      ok facade-files <nameBase64,...> ("-" for none): the files facade's
//                              listing of the folder; error facade-files <result>
//   free-group <name>          creates an unencrypted group anybody may join, of this account
//                              alone, and asks for its join link: ok free-group <idOnServer>
//                              <internalJoinUrl> (the stand-in's short link as the internal
//                              "opench" link it stands for); error free-group <result>|link
//   free-channel <name>        the same for an unencrypted channel: ok free-channel <idOnServer>
//                              <opench link> <join link>; error free-channel <result>|link
//   set-admin <chatId> <hashHex> <0|1>
//                              makes the member an admin (1) or takes it back (0): ok set-admin
//                              <SetAdminResult> once
//   rename <chatId> <name>     asks for the group's new name: ok rename <UpdateChatResult> once
//                              the service answered
// The container is made and opened through the container facade.
// Events, written as they happen once the program is ready:
//   added <chatId> <messageId> <type> <textBase64>
//   status <chatId> <messageId> <deliveryStatus>
//   content <chatId> <messageId> <contentState>
//   edited <chatId> <messageId> <textBase64>
//   changed <chatId> <messageId>: the message changed otherwise (removed by its sender, say)
//   call <chatId> <type> <dataBase64>: a call notice the chats model passes on
//   last <chatId> <messageId>  the chats facade's callbackLastMessageChanged
//   group-added <chatId>       the chats model's callbackGroupChatAdded
//   group-created <chatId>     the chats facade's callbackGroupChatCreated
//   chat-renamed <chatId>      the chats facade's callbackUpdateChatName
//   chat-kicked <chatId>       the chats facade's callbackKickedFromChat
//   facade-added <chatId> <messageId> <type> <textBase64>
//   facade-status <chatId> <messageId> <deliveryStatus>
//   facade-content <chatId> <messageId> <contentState>
//                              the chats facade's message events, read through the facade
// NUVARO_TEST_PEER_CONTAINER_MIB in its environment sizes its container (32 MiB otherwise).
// With --home (setHome) its files stay in that folder, and a later run opens its container and
// goes online with the account signed in there.
// The program says "ready" once its core runs with an open container ("error start <step>" and
// exit 1 otherwise). A word it does not know gets "error <word> unknown", a wrong number of
// arguments "error <word> usage". The end of its input stops it as quit does. Its standard error
// carries the core's warnings.

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>

#include "testhelperprocess.h"

class PeerProcess : public QObject {
public:
    explicit PeerProcess(QObject* parent = nullptr);
    // Kills the program if it still runs.
    ~PeerProcess() override;

    // Starts the program against the stand-in's front end on 127.0.0.1:port, trusting the given
    // root, and waits for its "ready".
    // environment: variables added to the program's, such as the PulseAudio server, sink and
    // source its audio device uses (PulseTestDaemon::clientEnvironment).
    bool start(quint16 port, const QByteArray& rootCertificatePem, int timeoutMs = 30000,
               const QList<QPair<QByteArray, QByteArray>>& environment = {});
    // The folder the next start keeps its files in; empty (the default) for a temporary one.
    void setHome(const QString& home) { home_ = home; }
    void command(const QByteArray& line);
    // The oldest line not yet taken that is prefix or starts with prefix and a space; empty on
    // timeout or once the program ended without one.
    QByteArray waitFor(const QByteArray& prefix, int timeoutMs = 15000);
    // The oldest line of the kind whose space-separated word at index is value, taking the
    // lines of that kind before it; empty when none came in time.
    QByteArrayList waitForWord(const QByteArray& prefix, int index, const QByteArray& value,
                               int timeoutMs = 10000);
    // Sends the command and waits for its answer ("ok <word> ..." or "error <word> ...").
    QByteArray ask(const QByteArray& line, int timeoutMs = 15000);
    // Signs in to login; false, with a warning naming the answer, when it did not.
    bool signIn(const QString& login, const QByteArray& password, int timeoutMs = 20000);
    // The texts of the chat as the program keeps them, oldest first, each with its message id.
    QList<QPair<QByteArray, QByteArray>> storedTexts(const QByteArray& chat);
    // Sends quit; true when the program answered and exited with 0.
    bool quit(int timeoutMs = 15000);
    void kill();

    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    QProcess& process() { return process_; }
    // Every line of its standard output so far, taken or not.
    QByteArrayList lines() const { return lines_; }
    QByteArray errorOutput() const { return errors_; }

private:
    void readOutput();
    int find(const QList<QByteArray>& prefixes) const;
    // The oldest untaken line matching one of the prefixes, marked taken.
    QByteArray take(const QList<QByteArray>& prefixes, int timeoutMs);

    QTemporaryDir dir_;
    QString home_;
    TestHelperProcess process_;
    QByteArray partial_;
    QByteArrayList lines_;
    QList<bool> taken_;
    QByteArray errors_;
};
