/*
 * Walks one client through a conversation with a peer process and checks how core events turn into
 * cached entries and signals. The slots hand state on: the first opens the chat, textFromThePeer
 * fills peerChat_ and fromPeer_, replyToAnUncachedMessage fills mine_, and later slots use these
 * ids, so a slot can't be moved or run alone freely. Facade calls go inside onCoreThread blocks,
 * while the repository is called straight from the test thread and its effects are awaited with
 * QTRY macros or qWaitFor. SignalThreads listens from the first slot on and is judged in the last
 * one.
 */
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "clientfixture.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "entries/attachmentmessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/messagerepository.h"
#include "entries/minibubblemessageentry.h"
#include "entries/voicemessageentry.h"
#include "logcapture.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "standin/frontendchats.h"
#include "standin/linkpreview.h"

// The message repository of the composition root over a real core signed in to the stand-in as
// anna, with the peer program as bert: the chats facade's message events become cached entries
// and the repository's signals, all on the GUI thread; the detail loads through the client's
// chat service; requestMessage and its registry check. The steps run in order over one core.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

// The chat-by-link request the core sends for a mini-bubble's short URL.
constexpr quint16 kChatByLink = 0x0B57;
// Levels written into the voice files of two tests and expected back from levels(), one list item
// for each byte.
const QByteArray kVoiceMeter = QByteArray::fromHex("00102030405060707f00");

// Counts every signal of the repository and the ones that arrive off its thread.
class SignalThreads : public QObject {
    Q_OBJECT
public:
    // The signals come from the interface's meta object, starting at methodOffset(), so those
    // inherited from QObject, such as destroyed, are left out. Create it on the GUI thread: its
    // own thread is what hit() compares with.
    explicit SignalThreads(QObject* repository) {
        const QMetaObject& meta = IMessageRepository::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            // The "2" is the prefix the SIGNAL() macro puts before a signature, which the string
            // form of connect expects. hit() takes no arguments and so fits a signal of any
            // signature. The direct connection runs it in the emitting thread; a queued one would
            // move the call to this object's thread and offThread could never rise.
            QVERIFY(QObject::connect(repository, QByteArray("2") + method.methodSignature(), this,
                                     SLOT(hit()), Qt::DirectConnection));
        }
    }
    int count = 0;
    int offThread = 0;

public slots:
    // currentThread() is the emitter's thread here, thread() the one this object lives in.
    void hit() {
        ++count;
        if (QThread::currentThread() != thread()) ++offThread;
    }
};

// The position depends on the signal: messageAdded has the chat at 0 and the message at 1,
// messageChanged has the message at 0.
qint64 idOf(const QList<QVariant>& arguments, int index) {
    return arguments.at(index).toLongLong();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A new step belongs after the ones
// whose state it needs, and before everySignalOnTheGuiThread if its signals are to be judged too.
class TestMessageRelay : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void registeredByTheClient();
    void textFromThePeer();
    void replyToAnUncachedMessage();
    void readByThePeer();
    void edit();
    void changeOfAnUncachedMessage();
    void requestMessage();
    void fileFromThePeer();
    void voiceDetails();
    void voiceWhoseFileComesLater();
    void imageResizesFromThePeer();
    void captchaIsLeftLoading();
    void miniBubblesFromThePeer();
    void commentsInfo();
    void removal();
    void linkEditedAway();
    void everySignalOnTheGuiThread();

private:
    // Null until client_->initialize() has registered the repository, since the cast keeps a null
    // pointer null. The cast itself is not checked at run time: it relies on the registered object
    // being a MessageRepository.
    MessageRepository* repository() {
        return static_cast<MessageRepository*>(Registry::objectAs<IMessageRepository>());
    }
    // The steps call this inside onCoreThread blocks, so the facade is both fetched and used
    // there.
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    // Sends a text through the chats facade, optionally as a reply; returns its id.
    qint64 send(const QString& text, qint64 replyTo = 0);
    // The cached entry of the message dropped and a fresh one read, not loaded yet.
    QSharedPointer<MessageEntry> freshEntry(qint64 id) {
        // Only the repository is told of a removal: the core still has the message, so it can be
        // read again. Other cached entries stay, unlike with clearCache(), but messagesRemoved is
        // emitted.
        repository()->onMessagesRemoved(chat_, {id});
        // Held apart: an answer after the wait has nowhere else to go.
        const auto entry = QSharedPointer<QSharedPointer<MessageEntry>>::create();
        repository()->requestMessage(
            id, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                    this, [entry](qint64, const QSharedPointer<MessageEntry>& e) { *entry = e; }));
        // The result of the wait is not looked at: after a timeout *entry is still null, and
        // callers check that.
        QTest::qWaitFor([&] { return bool(*entry); }, twocores::kWait);
        return *entry;
    }
    // The chat-by-link requests the stand-in has had; only this core asks them.
    int chatByLinkRequests() const {
        // A running total, so a test takes the number first and compares later ones with it, as in
        // asked + 1.
        return server_->standin.server.receivedCommands(kChatByLink).size();
    }

    // Can be made only once the repository is registered, and is dropped before the client stops.
    std::unique_ptr<SignalThreads> threads_;
    qint64 chat_ = 0;
    qint64 bert_ = 0;
    // The same conversation under the id the peer knows. It stays the bytes the peer answered,
    // because it is pasted into later peer commands; it is not interchangeable with chat_.
    QByteArray peerChat_;
    // The peer's first text. Steps drop it from the cache and read it again, but none removes it
    // from the core.
    qint64 fromPeer_ = 0;
    // Anna's reply to fromPeer_. removal() deletes it in the core, so steps after that one can't
    // use it.
    qint64 mine_ = 0;
};

void TestMessageRelay::initTestCase() {
    makeClient();
}

void TestMessageRelay::cleanupTestCase() {
    // The listener goes first, so signals emitted while the client stops are not counted.
    threads_.reset();
    stopClient();
}

// Returns the new id, -1 when the core answers with anything but Ok, and 0 when no answer came in
// time; callers therefore test for > 0. The value is shared with the delegate because an answer
// may arrive after the wait ended and this frame is gone.
qint64 TestMessageRelay::send(const QString& text, qint64 replyTo) {
    const auto sent = std::make_shared<qint64>(0);
    CoreApi::SendOptions options;
    options.replyToMessageId = replyTo;
    // Capturing locals by reference works because onCoreThread returns after its block has run.
    // The result delegate may be called later, so it copies the shared pointer instead.
    onCoreThread([&] {
        chats()->sendChatMessageV3(
            chat_, text, options,
            CoreApi::ChatSendMessageResultDelegate(
                DirectDelivery, [sent](CoreApi::SendMessageResult result, qint64 id) {
                    *sent = result == CoreApi::SendMessageResult::Ok ? id : -1;
                }));
    });
    (void)QTest::qWaitFor([&] { return *sent != 0; }, twocores::kWait);
    return *sent;
}

void TestMessageRelay::registeredByTheClient() {
    // Nothing is registered before initialize(), so what the next lines find must have been put
    // there by the client.
    QVERIFY(!repository());
    QVERIFY(client_->initialize());
    QVERIFY(repository());
    QCOMPARE(repository()->objectName(), QStringLiteral("MessageRepository"));
    QCOMPARE(repository()->parent(), client_.get());
    // Made before signing in, so that signals emitted during the sign-in are counted as well.
    threads_ = std::make_unique<SignalThreads>(repository());
    startAndSignIn();
    // A failed check inside a helper returns only from that helper. Without this test the step
    // would go on with a client that isn't signed in.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    chat_ = openSingleChat(bertHash_, &bert_);
    QVERIFY(chat_ > 0);
}

void TestMessageRelay::textFromThePeer() {
    // Both spies exist before the peer acts: the signals may already come while ask() waits for
    // its answer.
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    QSignalSpy last(repository(), &IMessageRepository::lastChatMessageChanged);
    // The peer answers in words: the first is ok on success, the third is the chat's id on its
    // side. value() yields an empty array for a missing word, so a short answer fails the
    // comparison instead of asserting.
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    peerChat_ = opened.value(2);
    QCOMPARE(twocores::words(peer_.ask("send " + peerChat_ + " hello **anna**")).value(0),
             QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 30000);
    QCOMPARE(idOf(added.first(), 0), chat_);
    fromPeer_ = idOf(added.first(), 1);
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(fromPeer_);
    QVERIFY(entry);
    QCOMPARE(entry->type(), MessageEntry::Text);
    QCOMPARE(entry->direction(), MessageEntry::Incoming);
    QCOMPARE(entry->chatId(), chat_);
    // A text needs no details, so it arrives loaded without requestLoadEntry, unlike the voice
    // entry in voiceDetails.
    QVERIFY(entry->isLoaded());
    QVERIFY(entry->textOriginal().contains(QStringLiteral("hello")));
    QVERIFY(!entry->text().isEmpty());
    // The message made its chat load.
    const QSharedPointer<Chat> chat = Registry::objectAs<ChatRepository>()->getChatById(chat_);
    QVERIFY(chat && !chat->isGhost());

    // This signal is awaited on its own, since it need not come together with messageAdded. The
    // last recorded one counts, as there may be several.
    QTRY_VERIFY_WITH_TIMEOUT(!last.isEmpty(), twocores::kWait);
    QCOMPARE(idOf(last.last(), 0), chat_);
    const auto lastEntry = last.last().at(1).value<QSharedPointer<MessageEntry>>();
    QVERIFY(lastEntry);
    QCOMPARE(lastEntry->id(), fromPeer_);
}

// With an empty cache the replied-to message must be fetched as well before the reply can be
// announced.
void TestMessageRelay::replyToAnUncachedMessage() {
    repository()->clearCache();
    QVERIFY(!repository()->findMessage(fromPeer_));
    // Both entries must be there when the addition is announced.
    bool bothCached = false;
    qint64 announced = 0;
    // The lambda runs during the emission, as both objects live on the same thread, and so sees
    // the cache exactly at the announcement. A QSignalSpy could show only what is cached some time
    // later.
    const QMetaObject::Connection seen = connect(
        repository(), &IMessageRepository::messageAdded, this, [&](qlonglong, qlonglong id) {
            announced = id;
            bothCached = repository()->findMessage(id) && repository()->findMessage(fromPeer_);
        });
    mine_ = send(QStringLiteral("hi bert"), fromPeer_);
    QVERIFY(mine_ > 0);
    // The id reaches send() through the result delegate and the repository through an event, so
    // either may be first. announced is 0 until the event is in.
    QTRY_COMPARE_WITH_TIMEOUT(announced, mine_, twocores::kWait);
    // The lambda refers to locals of this step and must not outlive it.
    disconnect(seen);
    QVERIFY(bothCached);
    QCOMPARE(repository()->findMessage(mine_)->replyMessageId(), fromPeer_);
    QCOMPARE(repository()->findMessage(mine_)->direction(), MessageEntry::Outgoing);
}

void TestMessageRelay::readByThePeer() {
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(mine_);
    QVERIFY(entry);
    // The peer reads what it has: read again until this message was among it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // One read may come before the message has reached the peer. Each round sends read
            // again and then waits up to 3 seconds for the status; the limit of 60 seconds leaves
            // room for about twenty rounds.
            peer_.ask("read " + peerChat_);
            return QTest::qWaitFor(
                [&] {
                    // Looked up anew on each check, because a rebuilt entry may have taken the
                    // place of the old one under this id.
                    return repository()->findMessage(mine_)->deliveryStatus() ==
                           MessageEntry::StatusRead;
                },
                3000);
        }(),
        60000);
    bool announced = false;
    // The spy may hold changes of other messages too, so it is enough that one of them names
    // mine_.
    for (const QList<QVariant>& args : changed) announced |= idOf(args, 0) == mine_;
    QVERIFY(announced);
}

void TestMessageRelay::edit() {
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    onCoreThread([&] { chats()->editMessage(mine_, QStringLiteral("hi there bert")); });
    // editMessage is called without a result delegate; the new text in the cached entry is the
    // sign that the edit went through.
    QTRY_VERIFY_WITH_TIMEOUT(
        repository()->findMessage(mine_)->textOriginal() == QStringLiteral("hi there bert"),
        twocores::kWait);
    QVERIFY(repository()->findMessage(mine_)->edited());
    bool announced = false;
    for (const QList<QVariant>& args : changed) announced |= idOf(args, 0) == mine_;
    QVERIFY(announced);
}

// A change of a message nobody has cached must neither announce it nor bring it into the cache.
void TestMessageRelay::changeOfAnUncachedMessage() {
    const qint64 uncached = fromPeer_;
    repository()->onMessagesRemoved(chat_, {uncached});
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    // The facade's own signal is emitted by hand on the core thread, which gives the repository an
    // event without any real change of the message.
    onCoreThread([&] { emit chats()->callbackMessageChanged(chat_, uncached); });
    // Gives an unwanted signal time to arrive. A count of 0 taken right after the emission would
    // prove nothing.
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    QVERIFY(!repository()->findMessage(uncached));
}

void TestMessageRelay::requestMessage() {
    QList<QSharedPointer<MessageEntry>> delivered;
    const Delegate<qint64, const QSharedPointer<MessageEntry>&> answer(
        this,
        [&delivered](qint64, const QSharedPointer<MessageEntry>& entry) { delivered << entry; });
    // fromPeer_ is uncached since the step before. Neither call waits for the other, so two
    // answers with two different entries are expected.
    repository()->requestMessage(fromPeer_, answer);
    repository()->requestMessage(fromPeer_, answer);
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, twocores::kWait);
    QVERIFY(delivered.at(0) && delivered.at(1));
    QVERIFY(delivered.at(0) != delivered.at(1));
    // The later answer replaces the earlier one in the cache; the first entry lives on only
    // through its holder.
    QCOMPARE(repository()->findMessage(fromPeer_), delivered.at(1));
    QCOMPARE(delivered.at(1)->id(), fromPeer_);
    QVERIFY(delivered.at(1)->isGhost());
    // For a text this completes the entry within the call, so no wait is needed before the check.
    repository()->requestLoadEntry(fromPeer_);
    QVERIFY(delivered.at(1)->isLoaded());

    // A repository that is not the registered one reads the core but delivers nothing.
    MessageRepository other(client_->core(), nullptr);
    other.requestMessage(fromPeer_, answer);
    // The answer counts entries through the same delegate as above, so the time for a wrong
    // delivery is waited out before the size is compared with 2 again.
    settle();
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(delivered.size(), 2);
    QVERIFY(!other.findMessage(fromPeer_));
}

void TestMessageRelay::fileFromThePeer() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'n'));
    // Closing writes out what is buffered. The peer is another process that opens the file by its
    // path and could otherwise find fewer than 3000 bytes.
    file.close();
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    QCOMPARE(
        twocores::words(peer_.ask("send-file " + peerChat_ + ' ' + path.toUtf8(), 30000)).value(0),
        QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 30000);
    const qint64 id = idOf(added.last(), 1);
    const auto entry = repository()->findMessage(id).dynamicCast<AttachmentMessageEntry>();
    QVERIFY(entry);
    QCOMPARE(entry->type(), MessageEntry::Attachment);
    QVERIFY(entry->isLoaded());
    QCOMPARE(entry->getState(), MessageEntry::ContentAvailableForDownload);

    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    onCoreThread([&] { chats()->startContentDownloading(id); });
    // The pointer taken before the download is polled, so this also shows that the entry is
    // updated in place and not swapped for another.
    QTRY_COMPARE_WITH_TIMEOUT(entry->getState(), MessageEntry::ContentAvailable, 30000);
    QVERIFY(!changed.isEmpty());
    // The spy was set after the message had arrived, so the changes it holds are expected to
    // belong to this download alone.
    for (const QList<QVariant>& args : changed) QCOMPARE(idOf(args, 0), id);
    QString stored;
    onCoreThread([&] { stored = chats()->getMessageContentFileName(id).value; });
    QVERIFY(!stored.isEmpty());
    QCOMPARE(entry->getFilePath(), stored);

    // A thumbnail asked for an uncached message is the facade's, empty when it has none.
    QList<QByteArray> thumbnails;
    // An id that no message has: the request must still be answered, once and with empty bytes,
    // and not stay silent.
    repository()->requestMessageThumbnailData(
        987654321, Delegate<qint64, const QByteArray&>(
                       this, [&](qint64, const QByteArray& bytes) { thumbnails << bytes; }));
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.size(), 1, twocores::kWait);
    QVERIFY(thumbnails.first().isEmpty());
}

void TestMessageRelay::voiceDetails() {
    const QString path = QStringLiteral("/.chats/%1/voice.ogg").arg(chat_);
    QVERIFY(writeVoiceFile(path, kVoiceMeter));
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    onCoreThread([&] { chats()->sendChatVoiceMessage(chat_, path, QString()); });
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), twocores::kWait);
    const qint64 id = idOf(added.last(), 1);
    // Once the upload is done no rebuild of the entry comes between. The shell may have loaded
    // the cached entry already: a fresh one is read.
    QTRY_VERIFY_WITH_TIMEOUT(repository()->findMessage(id) &&
                                 repository()->findMessage(id)->deliveryStatus() !=
                                     MessageEntry::StatusUploading,
                             30000);
    // Lets events still under way be handled first; one that came later could replace the entry
    // that freshEntry is about to return.
    settle();
    QCoreApplication::processEvents();
    const QSharedPointer<MessageEntry> entry = freshEntry(id);
    QVERIFY(entry);
    QCOMPARE(entry->type(), MessageEntry::Voice);
    QVERIFY(entry->isGhost());

    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    repository()->requestLoadEntry(id);
    // The entry is loading already, so the second call must not start another load. The number of
    // announcements checked at the end would show one.
    repository()->requestLoadEntry(id);
    QVERIFY(entry->isLoading());
    auto* voice = static_cast<VoiceMessageEntry*>(entry.data());
    // Its file state from the core, then the file's duration and levels from the chat service.
    QTRY_COMPARE_WITH_TIMEOUT(voice->duration(), qint64(1000), twocores::kWait);
    QVERIFY(entry->isLoaded());
    QCOMPARE(repository()->findMessage(id), entry);
    QVariantList levels;
    // Whether char is signed depends on the platform, and the cast to qint8 settles it. For
    // example the byte 0x70 becomes the int 112 in the expected list.
    for (const char level : kVoiceMeter) levels << int(qint8(level));
    QCOMPARE(voice->levels(), levels);
    QCOMPARE(voice->getState(), MessageEntry::ContentAvailable);
    QCOMPARE(QUrl(voice->voiceUrl()).path(), path);
    int announced = 0;
    for (const QList<QVariant>& args : changed) announced += idOf(args, 0) == id ? 1 : 0;
    // One announcement for the file state and one for the duration with the levels. The spy may
    // hold other messages, so only those with this id are added up.
    QCOMPARE(announced, 2);
}

void TestMessageRelay::voiceWhoseFileComesLater() {
    // The peer's note, then its file gone from here: the message waits for a download again,
    // as a note from the history does.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString host = dir.filePath(QStringLiteral("note.ogg"));
    QFile file(host);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(voiceFileBytes(kVoiceMeter));
    file.close();
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    QCOMPARE(
        twocores::words(peer_.ask("send-voice " + peerChat_ + ' ' + host.toUtf8(), 30000)).value(0),
        QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 30000);
    const qint64 id = idOf(added.last(), 1);
    // Asks the core itself, not the cached entry, because the steps below depend on where the file
    // really is. It blocks until the core thread has answered.
    const auto coreState = [&] {
        int state = -1;
        onCoreThread([&] { state = int(chats()->getMessageContentState(id).value); });
        return state;
    };
    // No download is started by the test: the note's file arrives by itself, and it has to be here
    // before it can be removed.
    QTRY_COMPARE_WITH_TIMEOUT(coreState(), int(CoreApi::MessageContentState::Available),
                              twocores::kWait);
    bool removed = false;
    onCoreThread([&] {
        removed =
            api_->createFilesManager()->removeFile(chats()->getMessageContentFileName(id).value);
    });
    QVERIFY(removed);
    // The core must have noticed the missing file before the entry is read, or the fresh entry
    // would start out with its content available.
    QTRY_COMPARE_WITH_TIMEOUT(coreState(), int(CoreApi::MessageContentState::AvailableForDownload),
                              twocores::kWait);
    settle();
    QCoreApplication::processEvents();

    // A fresh row, loaded before its file is here: nothing to read its length from yet.
    const QSharedPointer<MessageEntry> entry = freshEntry(id);
    QVERIFY(entry);
    auto* voice = static_cast<VoiceMessageEntry*>(entry.data());
    repository()->requestLoadEntry(id);
    // Loaded means that the file state is known, not that the file is here: the entry gets this
    // far with an empty voiceUrl().
    QTRY_VERIFY_WITH_TIMEOUT(entry->isLoaded(), twocores::kWait);
    QCOMPARE(voice->getState(), MessageEntry::ContentAvailableForDownload);
    QVERIFY(voice->voiceUrl().isEmpty());
    // The duration would come after the load, in an answer of its own, so it is given time before
    // 0 is taken as final.
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(voice->duration(), qint64(0));

    // Downloaded: the row shows the note's length and levels.
    onCoreThread([&] { chats()->startContentDownloading(id); });
    // requestLoadEntry is not called again: the download alone must bring the state and then the
    // length and levels to the entry already held.
    QTRY_COMPARE_WITH_TIMEOUT(voice->getState(), MessageEntry::ContentAvailable, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(voice->duration(), qint64(1000), twocores::kWait);
    QVariantList levels;
    for (const char level : kVoiceMeter) levels << int(qint8(level));
    QCOMPARE(voice->levels(), levels);
}

void TestMessageRelay::imageResizesFromThePeer() {
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    const QByteArrayList sent =
        twocores::words(peer_.ask("send-image " + peerChat_ + " the view", 30000));
    QCOMPARE(sent.value(0), QByteArray("ok"));
    // The fourth word is the number of copies the peer made of the image. A missing word turns
    // into 0, which the next check catches.
    const int copies = sent.value(3).toInt();
    QVERIFY(copies > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 30000);
    const qint64 id = idOf(added.last(), 1);
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(id);
    QVERIFY(entry);
    QCOMPARE(entry->type(), MessageEntry::Image);
    auto* image = static_cast<ImageMessageEntry*>(entry.data());
    QCOMPARE(image->resizes().size(), copies);
    QVERIFY(image->resizePartPath().isEmpty());

    // The resize events of the download bring the copies' states to the entry.
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    onCoreThread([&] { chats()->startContentDownloading(id); });
    // The last of the resizes is awaited, and the list is read again on each check, as its states
    // change while the download runs.
    QTRY_COMPARE_WITH_TIMEOUT(image->resizes().last().state, CoreApi::MessageResizeState::Available,
                              30000);
    // Still the same object, so the resize events changed the entry and did not rebuild it.
    QCOMPARE(repository()->findMessage(id), entry);
    QVERIFY(!image->resizePartPath().isEmpty());
    bool announced = false;
    for (const QList<QVariant>& args : changed) announced |= idOf(args, 0) == id;
    QVERIFY(announced);
}

// The client's chat service has no captcha data to give: the entry's load is never answered.
void TestMessageRelay::captchaIsLeftLoading() {
    // An entry made by hand, under an id that belongs to no message of the core. Adding it to the
    // repository is enough for requestLoadEntry to find it.
    MessageEntry::GhostDataType ghost;
    ghost.id = 880001;
    ghost.type = MessageEntry::Captcha;
    const QSharedPointer<MessageEntry> captcha =
        repository()->addMessage(repository()->createEntry(ghost));
    QVERIFY(captcha->isGhost());
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    // The fixture's log capture makes room for one on the services' category and is created anew
    // afterwards. The inner block matters: it ends the temporary capture before the new one
    // starts.
    log_.reset();
    int asked = 0;
    {
        testlog::LogCapture services("com.nuvaro.services.");
        repository()->requestLoadEntry(ghost.id);
        asked = services.count(QStringLiteral("ChatService::requestCaptchaData"));
    }
    log_ = std::make_unique<AppLogCapture>();
    QCOMPARE(asked, 1);
    settle();
    QCoreApplication::processEvents();
    QVERIFY(captcha->isLoading());
    // Other messages may change meanwhile; only this id must be missing from the spy.
    for (const QList<QVariant>& args : changed) QVERIFY(idOf(args, 0) != ghost.id);
}

void TestMessageRelay::miniBubblesFromThePeer() {
    qint64 group = 0;
    onCoreThread(
        [&] { group = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Trails")); });
    QVERIFY(group > 0);
    const auto link = std::make_shared<QString>();
    // Each round asks for the link and waits up to 2 seconds. An answer other than Ok leaves the
    // string empty, which leads to another round until 30 seconds are over. Shared ownership keeps
    // the string alive for late answers.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            onCoreThread([&] {
                chats()->requestChatJoinUrl(
                    group, CoreApi::ChatJoinUrlResultDelegate(
                               DirectDelivery, [link](CoreApi::ChatJoinUrlResult r, QString url) {
                                   if (r == CoreApi::ChatJoinUrlResult::Ok) *link = url;
                               }));
            });
            return QTest::qWaitFor([&] { return !link->isEmpty(); }, 2000);
        }(),
        30000);
    const QByteArray mime(CoreApi::MIMETYPE_MINIBUBBLE);
    // Sends a URL under the mini-bubble type and returns the entry it becomes, or null when the
    // peer refuses or nothing arrives in time. The spy is new for each call, so earlier bubbles
    // can't be taken for this one.
    const auto bubbleFromPeer = [&](const QString& url) -> QSharedPointer<MessageEntry> {
        QSignalSpy added(repository(), &IMessageRepository::messageAdded);
        const QByteArrayList sent = twocores::words(
            peer_.ask("send-as " + peerChat_ + ' ' + mime + ' ' + url.toUtf8(), 30000));
        if (sent.value(0) != QByteArray("ok")) return {};
        // The group's own notices may come in between.
        QSharedPointer<MessageEntry> bubble;
        (void)QTest::qWaitFor(
            [&] {
                for (const QList<QVariant>& args : added) {
                    const QSharedPointer<MessageEntry> entry =
                        repository()->findMessage(idOf(args, 1));
                    if (entry && entry->type() == MessageEntry::MiniBubble) bubble = entry;
                }
                return !bubble.isNull();
            },
            30000);
        return bubble;
    };
    const QSharedPointer<MessageEntry> first = bubbleFromPeer(*link);
    const QSharedPointer<MessageEntry> second = bubbleFromPeer(*link);
    QVERIFY(first && second);
    QCOMPARE(first->type(), MessageEntry::MiniBubble);
    auto* a = static_cast<MiniBubbleMessageEntry*>(first.data());
    auto* b = static_cast<MiniBubbleMessageEntry*>(second.data());
    QCOMPARE(a->chatShortUrl(), *link);
    // The message carries only the link. The name, the avatar and the rest must be asked for.
    QVERIFY(a->chatDisplayName().isEmpty());

    const int asked = chatByLinkRequests();
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    repository()->requestUpdateMessage(first->id());
    repository()->requestUpdateMessage(second->id());
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, twocores::kWait);
    // Both entries have the same link and so share one request: the second waits for the answer to
    // the first. Starting from asked = 0 the count would be 1, with two messageChanged signals in
    // the order of the requests.
    QCOMPARE(chatByLinkRequests(), asked + 1);
    QCOMPARE(idOf(changed.at(0), 0), first->id());
    QCOMPARE(idOf(changed.at(1), 0), second->id());
    QCOMPARE(a->chatDisplayName(), QStringLiteral("Trails"));
    QCOMPARE(b->chatDisplayName(), QStringLiteral("Trails"));
    QVERIFY(!a->avatarUrl().isEmpty());

    // Built afterwards: the kept data at creation, no request.
    const QSharedPointer<MessageEntry> third = bubbleFromPeer(*link);
    QVERIFY(third);
    QCOMPARE(static_cast<MiniBubbleMessageEntry*>(third.data())->chatDisplayName(),
             QStringLiteral("Trails"));
    QCOMPARE(chatByLinkRequests(), asked + 1);

    // A link the stand-in does not know leaves the entry without data, and is asked again.
    const QString unknown = QStringLiteral("https://nuvaro.test/c/nowhere.0");
    const QSharedPointer<MessageEntry> lost = bubbleFromPeer(unknown);
    QVERIFY(lost);
    QSignalSpy again(repository(), &IMessageRepository::messageChanged);
    repository()->requestUpdateMessage(lost->id());
    QTRY_COMPARE_WITH_TIMEOUT(chatByLinkRequests(), asked + 2, twocores::kWait);
    // Asked while the first is out, it waits; once the failure is in, it asks again.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Calls made while a request is out add none, so polling is harmless until the failure
            // is in. The comparison is >= because a quick failure may let a further round ask once
            // more.
            repository()->requestUpdateMessage(lost->id());
            return chatByLinkRequests() >= asked + 3;
        }(),
        twocores::kWait);
    settle();
    QCoreApplication::processEvents();
    QVERIFY(static_cast<MiniBubbleMessageEntry*>(lost.data())->chatDisplayName().isEmpty());
    // A failed answer changes nothing in the entry and therefore must not be announced.
    QCOMPARE(again.count(), 0);
}

void TestMessageRelay::commentsInfo() {
    QStringList answered;
    repository()->requestCommentsInfo(QStringLiteral("https://example.org/page"),
                                      Delegate<const QString&, const CommentsInfo&>(
                                          this, [&](const QString& url, const CommentsInfo& info) {
                                              answered << url;
                                              QVERIFY(info.commentsCount >= 0);
                                          }));
    // The answer must not come from within the call, even if it were at hand.
    QVERIFY(answered.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, twocores::kWait);
    QCOMPARE(answered.first(), QStringLiteral("https://example.org/page"));
    // Waits for a possible second answer, since one request may be answered only once.
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(answered.size(), 1);
}

void TestMessageRelay::removal() {
    const qint64 second = send(QStringLiteral("one more"));
    QVERIFY(second > 0);
    // send() returns on the core's result, which can be ahead of the event that puts the entry in
    // the cache.
    QTRY_VERIFY_WITH_TIMEOUT(repository()->findMessage(second), twocores::kWait);
    QVERIFY(repository()->findMessage(mine_));
    QSignalSpy removed(repository(), &IMessageRepository::messagesRemoved);
    // The result delegate is left empty: the repository's signal is what tells of the removal.
    onCoreThread([&] {
        chats()->removeChatMessages(chat_, {mine_, second},
                                    CoreApi::RemoveChatMessagesResultDelegate());
    });
    QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), twocores::kWait);
    QCOMPARE(idOf(removed.first(), 0), chat_);
    QList<qint64> ids = removed.first().at(1).value<QList<qint64>>();
    // The order of ids in the signal is left open, so they are sorted. The expected list is
    // ascending because second was sent after mine_.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<qint64>{mine_, second}));
    QVERIFY(!repository()->findMessage(mine_));
    QVERIFY(!repository()->findMessage(second));
}

// A link's card goes with the link: the entry of a link edited out of its text is a text, also
// when a later message is the chat's last one.
void TestMessageRelay::linkEditedAway() {
    const QByteArray link = "https://example.org/edited-away";
    nuvaro::standin::LinkPreview preview;
    preview.url = link;
    preview.normalizedUrl = "example.org/edited-away";
    preview.title = "A page";
    server_->standin.server.chats().setLinkPreview(link, preview);
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    onCoreThread([&] { chats()->sendChatMessageV2(chat_, QString::fromUtf8(link), {}, 0); });
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), twocores::kWait);
    const qint64 linked = idOf(added.first(), 1);
    // The message is first announced and gets its card later, so the type is polled and the entry
    // looked up each time.
    QTRY_VERIFY_WITH_TIMEOUT(
        repository()->findMessage(linked)->type() == MessageEntry::TextWithPreview,
        twocores::kWait);
    // Makes another message the chat's last one, so the edit below hits an entry that is not.
    QVERIFY(send(QStringLiteral("after the link")) > 0);

    onCoreThread([&] { chats()->editMessage(linked, QStringLiteral("no link now")); });
    QTRY_VERIFY_WITH_TIMEOUT(
        repository()->findMessage(linked)->textOriginal() == QStringLiteral("no link now"),
        twocores::kWait);
    // Taken from the cache after the edit, since the type to check is that of the entry cached
    // now.
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(linked);
    QCOMPARE(entry->type(), MessageEntry::Text);
    QVERIFY(entry->edited());
}

void TestMessageRelay::everySignalOnTheGuiThread() {
    // Without this the next check would also pass if no signal had been connected or emitted at
    // all.
    QVERIFY(threads_->count > 0);
    QCOMPARE(threads_->offThread, 0);
}

QTEST_MAIN(TestMessageRelay)
#include "tst_messagerelay.moc"
