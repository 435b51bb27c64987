/*
 * Exercises how the messages model sends, forwards, downloads, stops and removes messages that
 * carry files or images. Each test builds its own ContentRig, which joins the model to a real
 * message storage and container file system, while the transfer layer only records the requests
 * made of it. Control goes from a model call to those recorded lists, to signals caught by
 * QSignalSpy, and to the files and rows left behind. Nothing completes by itself: a test plays the
 * transfer layer by emitting progress or result signals, after preparing the files and states that
 * those signals announce.
 */
#include <QHostAddress>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

#include "core/api/messages/messagemetainfo.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/controllers/filescontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "logcapture.h"
#include "messagesmodeltestsupport.h"

using messagestest::at;
using Data = LocalMessagesStorageInterface::_MessageData;
using Result = UserMessagesModelInterface::MessagesResult;
using State = CoreApi::MessageContentState;
using Status = CoreApi::MessageDeliveryStatus;
using ResizeState = CoreApi::MessageResizeState;

namespace {

using namespace messagesmodeltest;

// Records the content requests the model makes of the transfer layer.
class ContentTransfer : public RecordingTransfer {
public:
    // The members are values, not references, because the arguments are references that need not
    // outlive the recorded call.
    struct FileSend {
        CoreApi::ApiV2::MessageUploadAttributes attributes;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        QString path;
        bool forwarded = false;
    };
    struct ImageSend {
        CoreApi::ApiV2::MessageUploadAttributes attributes;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        QStringList paths;
        QString name;
        // Sum of the byte sizes of all the paths, not of the largest one: two copies of 10 and 20
        // bytes give 30.
        qint64 totalSize = 0;
    };
    struct StopDownload {
        quint64 fileNumber = 0;
        // Index into the message's resizes, or -1 when the request is for the message's file
        // itself. It is a signed type because of that -1.
        qint8 resizeNumber = 0;
        quint64 senderMessageId = 0;
    };

    void requestSendFileMessage(const CoreApi::ApiV2::MessageUploadAttributes& attributes,
                                const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                const QString& path, bool forwarded) override {
        // Records and returns without emitting anything, so a message stays in its uploading state
        // until the test stops it or signals a change.
        fileSends << FileSend{attributes, destination, path, forwarded};
    }
    void requestSendImageMessage(const CoreApi::ApiV2::MessageUploadAttributes& attributes,
                                 const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                 const QStringList& paths, const QString& name,
                                 qint64 totalSize) override {
        imageSends << ImageSend{attributes, destination, paths, name, totalSize};
    }
    void requestReceiveFullMessage(const CoreApi::ApiV2::MessageMetaInfo& meta) override {
        downloads << meta;
    }
    // An upload is identified by the sender's message id alone. For a message sent from here, that
    // is the local id which callbackMessageAdded reported.
    void requestStopUploadOperation(quint64 senderMessageId) override {
        stoppedUploads << senderMessageId;
    }
    void requestStopDownloadOperation(quint64 fileNumber, qint8 resizeNumber,
                                      quint64 senderMessageId) override {
        // A download needs all three values: one message can have several resizes in transfer, and
        // its sender message id is the one chosen by the remote side, not the local id.
        stoppedDownloads << StopDownload{fileNumber, resizeNumber, senderMessageId};
    }

    // The lists keep calls in the order they arrived and are never cleared here, so a test that
    // makes a second request must expect size 2 and read the newest entry with last().
    QList<FileSend> fileSends;
    QList<ImageSend> imageSends;
    QList<CoreApi::ApiV2::MessageMetaInfo> downloads;
    QList<quint64> stoppedUploads;
    QList<StopDownload> stoppedDownloads;
};

// Chat 1 single with contact 2, chat 3 a group; both known to the server.
class ContentChatInfo : public FakeChatInfo {
public:
    // A server id that differs from the local one shows up any mix-up between the two: chat 1 must
    // appear as 100 in requests, and chat 3 would be 300.
    qint64 getChatIdOnServer(qint64 chatId) override { return chatId * 100; }
    // The same two hashes are returned for any chat. The one starting with aa is the peer, which
    // is also the sender of the incoming messages; the one starting with bb must be left out of
    // the receivers of a single chat.
    QList<QByteArray> getMembersHashes(qint64) override {
        return {QByteArrayLiteral("\xbb\x01"), QByteArrayLiteral("\xaa\x01")};
    }
    QString getSenderDisplayName(qint64) override { return QStringLiteral("me"); }
};

// The model over the real messages storage and the real file system of its container.
struct ContentRig {
    // The storage pointer gets a deleter that does nothing, because the object it points to is a
    // member of store and is destroyed with it. An ordinary shared pointer would delete it a
    // second time.
    ContentRig()
        : transfer(std::make_shared<ContentTransfer>()),
          converter(std::make_shared<FakeConverter>()),
          chatInfo(std::make_shared<ContentChatInfo>()),
          storage(std::shared_ptr<LocalMessagesStorage>(&store.messages,
                                                        [](LocalMessagesStorage*) {})) {
        // The chat info is handed over as a lambda that reads the member when it is called. The
        // lambda captures this, so a rig must stay at the address where it was built; the tests
        // keep it as a local variable and never copy it.
        model = std::make_shared<UserMessagesModel>(
            nullptr, transfer, storage, nullptr, converter, store.container.container(), nullptr,
            nullptr, LazyPtr<ChatInfoInterface>([this] { return chatInfo; }), nullptr);
        // The chain stops at the first failure, and the model comes last because it works on top
        // of the others. A constructor cannot return a result, so each test checks ready before it
        // does anything else.
        ready =
            store.ready && transfer->initialize() && converter->initialize() && model->initialize();
    }
    // The body of a destructor runs before the members go, so the model is shut down while its
    // transfer, storage and container still exist.
    ~ContentRig() { model->deinitialize(); }

    CoreApi::CryptoContainer& files() { return store.files(); }

    // Writes a file, making its directories.
    bool write(const QString& path, const QByteArray& bytes) {
        // The last part is the file name and is left out of the loop. For
        // /.chats/1/.resizes/in0.jpg the steps are /.chats, /.chats/1 and /.chats/1/.resizes, each
        // created only if it is not there yet, since createDirectory makes one level at a time
        // here.
        QString dir;
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < parts.size(); ++i) {
            dir += QLatin1Char('/') + parts.at(i);
            if (!files().pathExist(dir) && !files().createDirectory(dir)) {
                return false;
            }
        }
        auto file = files().getFileDescriptor(path);
        // The result of close counts as well as that of write, so true means that the whole
        // sequence went through.
        return file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
               file->write(bytes) == CoreApi::FileResult::Ok &&
               file->close() == CoreApi::FileResult::Ok;
    }

    // Gives an empty array when the file can't be opened, which looks the same as an empty file. A
    // caller that compares contents should first check that the expected bytes are not empty, or
    // two failed reads would compare as equal.
    QByteArray read(const QString& path) {
        auto file = files().getFileDescriptor(path);
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
            return {};
        }
        const auto bytes = file->read(file->size().second);
        file->close();
        return bytes.second;
    }

    // Sends the written resizes as an image of chat 1: the new message's id, 0 when refused.
    qint64 sendImage(const QString& name, const QList<CoreApi::ResizeInfoForSend>& resizes) {
        // The spy has to exist before the send, because the signal is emitted during the call. The
        // new message's id is the second argument of that signal, and the tests read it from there
        // throughout.
        QSignalSpy added(model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        if (model->sendChatImageMessage(1, QString(), name, resizes, 0, 0) != Result::Success ||
            added.isEmpty()) {
            return 0;
        }
        return added.last().at(1).toLongLong();
    }

    // Plans the resizes of an image named name and writes them, each with distinct bytes.
    QList<CoreApi::ResizeInfoForSend> writeImage(qint64 chatId, const QString& name, int width,
                                                 int height) {
        // Only the fields set here differ from the defaults of ContentImageInfo. The declared size
        // is independent of the bytes written below and serves only as input to the planning.
        ContentImageInfo info;
        info.name = name;
        info.width = width;
        info.height = height;
        info.size = 1000000;
        QList<CoreApi::ResizeInfoForSend> resizes;
        // Planning comes before writing because it chooses the paths. It also takes existing files
        // into account, so a second image of the same name gets other paths once the first one has
        // been written.
        model->getNeededImageResizes(chatId, info, resizes);
        for (int n = 0; n < resizes.size(); ++n) {
            // The content is as many bytes as the copy is wide: a copy planned 400 wide gets 400
            // bytes, and copy 0 is filled with a, copy 1 with b, copy 2 with c. Size and content
            // therefore both tell which copy a file is. After a failed write the empty list makes
            // the caller's size check fail.
            if (!write(resizes.at(n).path, QByteArray(resizes.at(n).width, char('a' + n)))) {
                return {};
            }
        }
        return resizes;
    }

    // An incoming image of chat 1 whose resizes still wait on the server.
    qint64 addIncomingImage(int resizeCount) {
        // 500 is the message id on the sender's side. Signals from the transfer layer name the
        // message by it together with the sender's hash, while the model's own calls take the
        // local id that this method returns.
        Data data = messagestest::message(500, QStringLiteral("look"));
        // These fields come back under other names in a download request: 71 as serverMessageId,
        // 72 as downloadKey, 4096 as encryptedSize and 3 as blocksCount. The values differ from
        // each other, so fields that were swapped on the way would be noticed.
        data.storageFileId = 71;
        data.storageFileName = 72;
        data.encryptedFileSize = 4096;
        data.storageDevId = 73;
        data.senderDevHash = 74;
        data.blocksCount = 3;
        data.storageAddr = QStringLiteral("127.0.0.1");
        ContentFileInfo content;
        content.contentFileName = QStringLiteral("/.chats/1/in.jpg");
        content.fileMimeType = CoreApi::MIMETYPE_IMAGE;
        for (int n = 0; n < resizeCount; ++n) {
            ResizeInfoInternal resize;
            // Everything grows with n, so the last resize is the largest copy. For n = 1 it is
            // 200x100 with a download size of 2000, which the progress test relies on.
            resize.width = 100 * (n + 1);
            resize.height = 50 * (n + 1);
            resize.format = 1;
            resize.path = QStringLiteral("/.chats/1/.resizes/in%1.jpg").arg(n);
            resize.downloadUrl = QByteArrayLiteral("https://127.0.0.1/r") + QByteArray::number(n);
            resize.downloadSize = 1000 * (n + 1);
            content.resizes << resize;
        }
        qint64 id = 0;
        qint64 thumbnailId = 0;
        // The message is stored first and only then marked as downloadable, because the state
        // update looks up an existing row by the sender's id and hash. If either step fails, the
        // result is 0, the same sign for failure as in sendImage.
        if (!store.messages.addNewMessageWithContent(data, content, id, thumbnailId, false) ||
            !store.messages.updateContentState(
                500, data.senderHash, at(10), CoreApi::MessageContentState::AvailableForDownload)) {
            return 0;
        }
        return id;
    }

    qint64 add(const Data& data, const QByteArray& mime) {
        return messagestest::addWithContent(store.messages, data, mime);
    }
    int storedCount(qint64 chatId) {
        QList<std::shared_ptr<_Message>> list;
        store.messages.getChatMessages(chatId, 0, 10000, list);
        return list.size();
    }

    // Members are built in this order and destroyed in reverse. The storage pointer takes the
    // address of store.messages, so store must come first; the model uses all the others, so it
    // comes last and goes first.
    messagestest::Fixture store;
    std::shared_ptr<ContentTransfer> transfer;
    std::shared_ptr<FakeConverter> converter;
    std::shared_ptr<ContentChatInfo> chatInfo;
    std::shared_ptr<LocalMessagesStorage> storage;
    std::shared_ptr<UserMessagesModel> model;
    // Stays false unless the whole start-up in the constructor succeeded.
    bool ready = false;
};

// Turns a plan into one line of text, so that a test row can hold it as a string and a mismatch
// prints both plans in full. A copy reads like 144x96 f1 q50 photos.jpg. Only the last part of the
// path is kept, so the directory has to be checked separately.
QString describe(const QList<CoreApi::ResizeInfoForSend>& resizes) {
    QStringList rows;
    for (const auto& r : resizes) {
        rows << QStringLiteral("%1x%2 f%3 q%4 %5")
                    .arg(r.width)
                    .arg(r.height)
                    .arg(r.format)
                    .arg(r.quality)
                    .arg(r.path.section(QLatin1Char('/'), -1));
    }
    return rows.join(QStringLiteral(", "));
}

// The resize descriptor an image's message data must carry after its tag.
QByteArray descriptor(const QString& name, const QList<ResizeInfoInternal>& resizes) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version fixes how the values and strings are encoded. It must match the one the
    // model writes with, since the test looks for these exact bytes inside the message data.
    out.setVersion(16);
    // The integer widths are part of the format: one byte each for the leading 1 and the count,
    // four for each side and one for the format. Dropping a cast would write a wider number and
    // shift all that follows.
    out << qint8(1) << qint8(resizes.size()) << name;
    for (const auto& resize : resizes) {
        // Only the file name of a copy goes into the descriptor. Its directory belongs to the
        // sender's container and differs for the receiver.
        out << qint32(resize.width) << qint32(resize.height) << qint8(resize.format)
            << resize.path.section(QLatin1Char('/'), -1);
    }
    return bytes;
}

}  // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, if there is one, once per row. The class has Q_OBJECT inside a .cpp, so the generated
// moc file must be included at the end.
class TstMessageContent : public QObject {
    Q_OBJECT
private slots:
    void resizePlan_data();
    void resizePlan();
    void sameNameImagesGetDistinctFiles();
    void sendImage();
    void sendImageWithMissingResize();
    void forwardFileLinksWithoutCopy();
    void forwardFailuresAndTextForward();
    void startResizeDownloading_data();
    void startResizeDownloading();
    void downloadAndStopOfFile();
    void downloadOfImageFile();
    void progressOfResizes();
    void forwardedImageWaitsForResizes();
    void forwardedImageFailsWithResize();
    void forwardedImageOfGoneSource();
    void stopAndRestartUpload();
    void removedFileMakesContentDownloadable();
    void removingMessageStopsItsTransfer();
    void filesFacadeForwardsListedFiles();
    void removedMessageGivesItsFilesBack_data();
    void removedMessageGivesItsFilesBack();
    void removedMessageInUseGoesWhenClosed();
};

void TstMessageContent::resizePlan_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plan");

    // Both sides are under 144, so the single copy keeps its size instead of being scaled up. It
    // still gets the suffix s of the smallest step, placed before the extension.
    QTest::newRow("small") << 100 << 50 << 2 << false << qint64(5000) << "photo.jpg"
                           << "100x50 f1 q50 photos.jpg";
    // The longer side goes through 144, 320, 800 and 1280, and the other follows in proportion
    // with the fraction dropped: 2000 * 320 / 3000 = 213.3 gives 213. This file is small enough
    // for the full-size picture to be added last, under its plain name and with format 0.
    QTest::newRow("large small file")
        << 3000 << 2000 << 1 << false << qint64(300000) << "photo.jpg"
        << "144x96 f1 q50 photos.jpg, 320x213 f1 q70 photom.jpg, 800x533 f1 q70 photox.jpg, "
           "1280x853 f1 q70 photoy.jpg, 3000x2000 f0 q70 photo.jpg";
    // Differs from the row above only in the file size, 500000 instead of 300000 bytes, and loses
    // the full-size copy. The two rows together hold the size limit between them.
    QTest::newRow("large big file")
        << 3000 << 2000 << 1 << false << qint64(500000) << "photo.jpg"
        << "144x96 f1 q50 photos.jpg, 320x213 f1 q70 photom.jpg, 800x533 f1 q70 photox.jpg, "
           "1280x853 f1 q70 photoy.jpg";
    // Here the height is the longer side, so it is the one that is fitted: 600 * 144 / 1000 = 86.4
    // gives a width of 86. The 1280 step would enlarge the picture, so the last copy takes the
    // original 600x1000 instead.
    QTest::newRow("medium") << 600 << 1000 << 2 << false << qint64(100000) << "photo.jpg"
                            << "86x144 f1 q50 photos.jpg, 192x320 f1 q70 photom.jpg, "
                               "480x800 f1 q70 photox.jpg, 600x1000 f1 q70 photoy.jpg";
    // A side of exactly 144 still counts as fitting the smallest step, so there is one copy. With
    // alpha the copy has format 0 and the extension png, and an empty name is replaced by image
    // before the suffix is added.
    QTest::newRow("alpha, no name") << 144 << 144 << 1 << true << qint64(100) << ""
                                    << "144x144 f0 q50 images.png";
    // Directories in a picture's name are dropped and only evil.jpg is used. Otherwise the parent
    // steps in the name could carry the copies out of the chat's directory.
    QTest::newRow("name with directories")
        << 100 << 100 << 2 << false << qint64(100) << "../../x/../evil.jpg"
        << "100x100 f1 q50 evils.jpg";
}

void TstMessageContent::resizePlan() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, format);
    QFETCH(bool, alpha);
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(QString, plan);

    ContentRig rig;
    QVERIFY(rig.ready);
    ContentImageInfo info;
    info.name = name;
    info.format = static_cast<CoreApi::SendImageFormat>(format);
    info.hasAlpha = alpha;
    info.width = width;
    info.height = height;
    info.size = size;
    QList<CoreApi::ResizeInfoForSend> resizes;
    rig.model->getNeededImageResizes(7, info, resizes);
    QCOMPARE(describe(resizes), plan);
    for (const auto& resize : resizes) {
        // The comparison above sees only file names, so the directory is checked here. Chat 7
        // appears in the path because it was the chat passed to the planning.
        QVERIFY2(resize.path.startsWith(QStringLiteral("/.chats/7/.resizes/")),
                 qPrintable(resize.path));
    }
    // Planning also creates the directory, so a caller can write to the returned paths at once.
    QVERIFY(rig.files().pathExist(QStringLiteral("/.chats/7/.resizes")));
}

void TstMessageContent::sameNameImagesGetDistinctFiles() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const auto first = rig.writeImage(1, QStringLiteral("photo.jpg"), 300, 200);
    QCOMPARE(first.size(), 2);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(
        rig.model->sendChatImageMessage(1, QString(), QStringLiteral("photo.jpg"), first, 0, 0),
        Result::Success);
    // The second plan is made only after the first image is written and sent. Made earlier, it
    // would find the same names still free and both images would share their files.
    const auto second = rig.writeImage(1, QStringLiteral("photo.jpg"), 300, 200);
    QCOMPARE(second.size(), 2);
    QCOMPARE(
        rig.model->sendChatImageMessage(1, QString(), QStringLiteral("photo.jpg"), second, 0, 0),
        Result::Success);

    for (int n = 0; n < 2; ++n) {
        QVERIFY(first.at(n).path != second.at(n).path);
    }
    QCOMPARE(rig.transfer->imageSends.size(), 2);
    // The message's own file is a separate link beside the copies, so its name has to be made
    // unique as well. The number goes before the extension: photo.jpg, then photo(1).jpg.
    QList<QString> messagePaths;
    QCOMPARE(added.size(), 2);
    for (int n = 0; n < 2; ++n) {
        QString path;
        QCOMPARE(rig.model->getMessageContentFileName(added.at(n).at(1).toLongLong(), path),
                 Result::Success);
        messagePaths << path;
    }
    QCOMPARE(messagePaths, (QList<QString>{QStringLiteral("/.chats/1/photo.jpg"),
                                           QStringLiteral("/.chats/1/photo(1).jpg")}));
}

void TstMessageContent::sendImage() {
    ContentRig rig;
    QVERIFY(rig.ready);
    // The hash of the replied message's sender, as messagestest::message fills it in. It is looked
    // for in the sent data at the end, as a part of the reply reference.
    const QByteArray repliedHash = QByteArrayLiteral("\xaa\x01");
    const qint64 replied =
        messagestest::add(rig.store.messages, messagestest::message(900, QStringLiteral("q")));
    QVERIFY(replied != 0);
    const auto resizes = rig.writeImage(1, QStringLiteral("cat.jpg"), 400, 300);
    // With 400x300 the steps 144 and 320 fit and the third copy has the full size, so the list has
    // a smallest, a middle and a largest copy.
    QCOMPARE(resizes.size(), 3);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);

    QCOMPARE(rig.model->sendChatImageMessage(1, QStringLiteral("see"), QStringLiteral("cat.jpg"),
                                             resizes, 0, replied),
             Result::Success);
    QCOMPARE(added.size(), 1);
    const qint64 id = added.at(0).at(1).toLongLong();

    // The message's file is the largest copy, linked.
    const QString messagePath = QStringLiteral("/.chats/1/cat.jpg");
    const CoreApi::FileInfo linked = rig.files().getFileInfo(messagePath);
    // Equal inode numbers prove that both paths are names of one file, which equal bytes alone
    // would not show.
    QCOMPARE(linked.iNode, rig.files().getFileInfo(resizes.last().path).iNode);
    // The file carries its message's id as an extended attribute, which leads from a file back to
    // its message.
    QCOMPARE(rig.files().getExtAttributes(messagePath, QStringLiteral("messageID")).value,
             QString::number(id));

    // What the user interface sees at once, and what the storage keeps.
    CoreApi::MessageDeliveryStatus status;
    CoreApi::MessageContentState state;
    QCOMPARE(rig.model->getMessageDeliveryStatus(id, status), Result::Success);
    QCOMPARE(status, Status::Uploading);
    QCOMPARE(rig.model->getMessageContentState(id, state), Result::Success);
    QCOMPARE(state, State::Uploading);
    QByteArray thumbnail;
    rig.model->getMessageThumbnail(id, thumbnail);
    // The thumbnail is the content of the smallest copy, recognised by the letter a and by a
    // length equal to that copy's width.
    QCOMPARE(thumbnail, QByteArray(resizes.first().width, 'a'));
    auto stored = std::make_shared<_Message>();
    QVERIFY(rig.store.messages.getChatMessage(id, stored));
    QCOMPARE(stored->contentFileInfo.resizes.size(), 3);
    QCOMPARE(stored->contentFileInfo.resizes.last().state, ResizeState::Available);
    // The real size of the file, not a planned value: the largest copy is 400 wide and writeImage
    // therefore gave it 400 bytes.
    QCOMPARE(stored->contentFileInfo.resizes.last().downloadSize, qint64(400));
    QCOMPARE(stored->deliveryStatus, Status::Uploading);

    QCOMPARE(rig.transfer->imageSends.size(), 1);
    const auto& send = rig.transfer->imageSends.first();
    QStringList paths;
    qint64 total = 0;
    for (const auto& resize : resizes) {
        paths << resize.path;
        // Adding widths gives the number of bytes because of how writeImage fills the files.
        total += resize.width;
    }
    QCOMPARE(send.paths, paths);
    QCOMPARE(send.totalSize, total);
    QCOMPARE(send.name, QStringLiteral("cat.jpg"));
    QCOMPARE(send.attributes.mimeType, QByteArray(CoreApi::MIMETYPE_IMAGE));
    QCOMPARE(send.attributes.fileName, QByteArray("cat.jpg"));
    QCOMPARE(send.attributes.thumbnail, thumbnail);
    QCOMPARE(send.attributes.senderMessageId, id);
    QCOMPARE(send.attributes.chatIdOnServer, qint64(100));
    QVERIFY(!send.attributes.groupChat);
    QVERIFY(send.attributes.encrypted);
    // The peer alone: the own devices get it through the own certificates.
    QCOMPARE(send.destination.receivers, QList<QByteArray>{QByteArrayLiteral("\xaa\x01")});
    // Text, then the tagged resize descriptor and the reply reference.
    QVERIFY(send.attributes.data.startsWith(QByteArray("see\0\x02", 5)));
    QVERIFY(send.attributes.data.contains(
        descriptor(QStringLiteral("cat.jpg"), stored->contentFileInfo.resizes)));
    QVERIFY(send.attributes.data.contains(repliedHash));
}

void TstMessageContent::sendImageWithMissingResize() {
    ContentRig rig;
    QVERIFY(rig.ready);
    // With no copies there is nothing to link or to upload, so the call is refused and no message
    // is made.
    QCOMPARE(rig.model->sendChatImageMessage(1, QString(), QStringLiteral("x.jpg"), {}, 0, 0),
             Result::ImageSendImpossible);
    auto resizes = rig.writeImage(1, QStringLiteral("x.jpg"), 400, 300);
    // One copy in the middle of the list is enough to refuse the whole image. The first and the
    // largest are still there, so a check of only the ends of the list would let it pass.
    resizes[1].path = QStringLiteral("/.chats/1/.resizes/gone.jpg");
    QCOMPARE(rig.model->sendChatImageMessage(1, QString(), QStringLiteral("x.jpg"), resizes, 0, 0),
             Result::ImageSendImpossible);
    // The refusal has to come before any effect: no row is stored, nothing is requested and no
    // link is left under the message's file name.
    QCOMPARE(rig.storedCount(1), 0);
    QVERIFY(rig.transfer->imageSends.isEmpty());
    QVERIFY(!rig.files().fileExist(QStringLiteral("/.chats/1/x.jpg")));
}

void TstMessageContent::forwardFileLinksWithoutCopy() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const QString source = QStringLiteral("/docs/report.pdf");
    QVERIFY(rig.write(source, QByteArray(3000, 'r')));
    // A file of that name is already in the target chat.
    QVERIFY(rig.write(QStringLiteral("/.chats/3/report.pdf"), QByteArray("other")));
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);

    QCOMPARE(rig.model->forwardFile(source, 3), Result::Success);
    QCOMPARE(added.size(), 1);
    const qint64 id = added.at(0).at(1).toLongLong();
    const QString target = QStringLiteral("/.chats/3/report(1).pdf");
    const CoreApi::FileInfo original = rig.files().getFileInfo(source);
    const CoreApi::FileInfo link = rig.files().getFileInfo(target);
    QCOMPARE(link.iNode, original.iNode);
    // One reference is the source itself and the other is the chat's link. Forwarding takes no
    // further space for the content, and either name can be removed without harming the other.
    QCOMPARE(original.refCount, 2);
    QCOMPARE(rig.files().getExtAttributes(target, QStringLiteral("messageID")).value,
             QString::number(id));

    QCOMPARE(rig.transfer->fileSends.size(), 1);
    const auto& send = rig.transfer->fileSends.first();
    QCOMPARE(send.path, target);
    QVERIFY(send.forwarded);
    QCOMPARE(send.attributes.attributes, qint64(1));
    // The receiver is told the name that the file has in the chat, including the added number, and
    // not the name of the source.
    QCOMPARE(send.attributes.fileName, QByteArray("report(1).pdf"));
    QVERIFY(send.attributes.groupChat);
    // A group send names no receivers, while a single chat lists the peer's hash in this field.
    QVERIFY(send.destination.receivers.isEmpty());
    bool forwarded = false;
    QCOMPARE(rig.model->getMessageForwardedFlag(id, forwarded), Result::Success);
    QVERIFY(forwarded);
    quint64 size = 0;
    QCOMPARE(rig.model->getMessageContentFileSize(id, size), Result::Success);
    QCOMPARE(size, quint64(3000));

    // Forwarding that message on links the chat's copy again.
    QCOMPARE(rig.model->forwardMessage(id, 1), Result::Success);
    QCOMPARE(rig.transfer->fileSends.size(), 2);
    // The name is taken from the copy in chat 3, so the number stays even though chat 1 has no
    // report.pdf of its own.
    QCOMPARE(rig.transfer->fileSends.last().path, QStringLiteral("/.chats/1/report(1).pdf"));
    // The source, the link in chat 3 and the link in chat 1: a forward of a forward still refers
    // to the same content.
    QCOMPARE(rig.files().getFileInfo(source).refCount, 3);
}

void TstMessageContent::forwardFailuresAndTextForward() {
    ContentRig rig;
    QVERIFY(rig.ready);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(rig.model->forwardFile(QStringLiteral("/docs/none.pdf"), 3), Result::Failure);
    QCOMPARE(rig.model->forwardMessage(12345, 3), Result::MessageNotFound);
    // Both failures are found before a message is created, so no broken entry shows up in the
    // chat. A forwarded image with unusable copies behaves differently: it is added and then
    // marked with an error.
    QCOMPARE(added.size(), 0);
    QVERIFY(rig.transfer->fileSends.isEmpty());

    // A message without a file goes on as a forwarded text.
    const qint64 text =
        messagestest::add(rig.store.messages, messagestest::message(700, QStringLiteral("hi")));
    QCOMPARE(rig.model->forwardMessage(text, 3), Result::Success);
    QCOMPARE(rig.transfer->sends.size(), 1);
    QVERIFY(rig.transfer->sends.first().inOrder);
    QCOMPARE(rig.transfer->sends.first().attributes.attributes, qint64(1));
    QVERIFY(rig.transfer->sends.first().attributes.data.startsWith("hi"));
    QVERIFY(rig.transfer->fileSends.isEmpty());
}

void TstMessageContent::startResizeDownloading_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<int>("resize");
    QTest::addColumn<int>("result");

    QTest::newRow("first") << QByteArray(CoreApi::MIMETYPE_IMAGE) << 0 << int(Result::Success);
    QTest::newRow("last") << QByteArray(CoreApi::MIMETYPE_IMAGE) << 1 << int(Result::Success);
    // With two copies the valid numbers are 0 and 1, so 2 is the first one out of range.
    QTest::newRow("count") << QByteArray(CoreApi::MIMETYPE_IMAGE) << 2
                           << int(Result::ResizeNumberOutOfRange);
    // The message is stored as an image and then given this type, so it does have a copy 0. It is
    // refused for its kind, not for a missing copy.
    QTest::newRow("voice") << QByteArray(CoreApi::MIMETYPE_VOICE) << 0
                           << int(Result::WrongMessageKind);
    QTest::newRow("unknown") << QByteArray() << 0 << int(Result::MessageNotFound);
}

void TstMessageContent::startResizeDownloading() {
    QFETCH(QByteArray, mime);
    QFETCH(int, resize);
    QFETCH(int, result);

    ContentRig rig;
    QVERIFY(rig.ready);
    // An id that belongs to no row, since the storage of a new rig is empty. It is used when the
    // row gives no MIME type and no message is added.
    qint64 id = 999;
    if (!mime.isEmpty()) {
        id = rig.addIncomingImage(2);
        QVERIFY(id != 0);
        if (mime != CoreApi::MIMETYPE_IMAGE) {
            QVERIFY(rig.store.messages.updateMime(id, mime));
        }
    }
    QSignalSpy stateChanged(rig.model.get(),
                            &UserMessagesModelInterface::callbackMessageResizeStateChanged);
    QCOMPARE(int(rig.model->startResizeDownloading(id, resize)), result);
    if (result != int(Result::Success)) {
        // A refused call must leave no request behind, whatever the reason was.
        QVERIFY(rig.transfer->downloads.isEmpty());
        return;
    }
    QCOMPARE(rig.transfer->downloads.size(), 1);
    const auto& meta = rig.transfer->downloads.first();
    QCOMPARE(int(meta.resizeNumber), resize);
    QCOMPARE(meta.downloadUrl, QStringLiteral("https://127.0.0.1/r%1").arg(resize));
    // The target is split in two for the receiving side: the directory below the chat's own one,
    // and the file name. The chat itself travels separately as chatId.
    QCOMPARE(meta.text1, QStringLiteral("/.resizes"));
    QCOMPARE(meta.text2, QStringLiteral("in%1.jpg").arg(resize));
    QCOMPARE(meta.serverMessageId, qint64(71));
    QCOMPARE(meta.downloadKey, quint64(72));
    QCOMPARE(meta.encryptedSize, qint64(4096));
    QCOMPARE(meta.senderMessageId, qint64(500));
    QCOMPARE(meta.chatIdOnServer, qint64(100));
    QCOMPARE(meta.blocksCount, qint16(3));
    QCOMPARE(meta.storageAddress, QHostAddress(QStringLiteral("127.0.0.1")));
    QCOMPARE(meta.chatId, qint64(1));
    // One request gives one signal for the copy, and the state read back below must already be the
    // new one.
    QCOMPARE(stateChanged.size(), 1);
    QList<CoreApi::ResizeInfo> resizes;
    rig.model->getImageMessageResizes(id, resizes);
    QCOMPARE(resizes.at(resize).state, ResizeState::Downloading);
    // Only a resize was asked for: the message's own state is untouched.
    CoreApi::MessageContentState state;
    rig.model->getMessageContentState(id, state);
    QVERIFY(state != State::Downloading);
}

void TstMessageContent::downloadAndStopOfFile() {
    ContentRig rig;
    QVERIFY(rig.ready);
    Data data = messagestest::message(600, QString());
    data.storageFileName = 88;
    // A plain file has its address in the message itself, whereas each copy of an image brings its
    // own.
    data.downloadUrl = QStringLiteral("https://127.0.0.1/file");
    const qint64 id = rig.add(data, CoreApi::MIMETYPE_DATA);
    QVERIFY(id != 0);
    QVERIFY(rig.store.messages.updateContentState(600, data.senderHash, at(10),
                                                  State::AvailableForDownload));
    // The spy starts after the storage was set up, so it counts only what the model reports: one
    // change for the start and one for the stop.
    QSignalSpy stateChanged(rig.model.get(),
                            &UserMessagesModelInterface::callbackMessageContentStateChanged);

    rig.model->startContentDownloading(id, -1);
    QCOMPARE(rig.transfer->downloads.size(), 1);
    QCOMPARE(int(rig.transfer->downloads.first().resizeNumber), -1);
    QCOMPARE(rig.transfer->downloads.first().downloadUrl, QStringLiteral("https://127.0.0.1/file"));
    CoreApi::MessageContentState state;
    rig.model->getMessageContentState(id, state);
    QCOMPARE(state, State::Downloading);

    rig.model->stopContentDownloading(id);
    QCOMPARE(rig.transfer->stoppedDownloads.size(), 1);
    // The stop request repeats what identified the download: the storage file name 88, the number
    // -1 for the file itself, and the sender's message id rather than the local one.
    QCOMPARE(rig.transfer->stoppedDownloads.first().fileNumber, quint64(88));
    QCOMPARE(int(rig.transfer->stoppedDownloads.first().resizeNumber), -1);
    QCOMPARE(rig.transfer->stoppedDownloads.first().senderMessageId, quint64(600));
    rig.model->getMessageContentState(id, state);
    // Stopping is not an error for a download. The content is still on the server, so the message
    // returns to the state from which it can be started again.
    QCOMPARE(state, State::AvailableForDownload);
    QCOMPARE(stateChanged.size(), 2);
}

void TstMessageContent::downloadOfImageFile() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const qint64 id = rig.addIncomingImage(3);
    QVERIFY(id != 0);
    // An image's file is its largest copy.
    rig.model->startContentDownloading(id, -1);
    QCOMPARE(rig.transfer->downloads.size(), 1);
    // The caller passed -1, but the request carries 2, the index of the last of three copies. Here
    // the message's own state changes too, unlike in a request for a single copy.
    QCOMPARE(int(rig.transfer->downloads.first().resizeNumber), 2);
    CoreApi::MessageContentState state;
    rig.model->getMessageContentState(id, state);
    QCOMPARE(state, State::Downloading);

    rig.model->stopContentDownloading(id);
    // The stop has to turn the file into the same copy number as the start did, or it would name a
    // download that isn't running.
    QCOMPARE(int(rig.transfer->stoppedDownloads.first().resizeNumber), 2);
}

void TstMessageContent::progressOfResizes() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const qint64 id = rig.addIncomingImage(2);
    QVERIFY(id != 0);
    QSignalSpy progress(rig.model.get(),
                        &UserMessagesModelInterface::callbackMessageContentProgressChanged);
    QSignalSpy resizeProgress(rig.model.get(),
                              &UserMessagesModelInterface::callbackMessageResizeProgressChanged);
    const QByteArray hash = QByteArrayLiteral("\xaa\x01");

    // The signal names the message by the sender's id and hash. The last argument is the copy: a
    // smaller one moves only its own progress and leaves the message's untouched.
    emit rig.transfer->callbackDownloaderProgressChanged(500, 50, hash, 0);
    QCOMPARE(progress.size(), 0);
    QCOMPARE(resizeProgress.size(), 1);
    // The largest copy is the message's file: both progresses move.
    emit rig.transfer->callbackDownloaderProgressChanged(500, 33, hash, 1);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(resizeProgress.size(), 2);
    QCOMPARE(resizeProgress.last().at(2).value<qint8>(), qint8(1));

    qint32 percents = 0;
    rig.model->getMessageFileProgress(id, percents);
    QCOMPARE(percents, 33);
    QList<CoreApi::ResizeInfo> resizes;
    rig.model->getImageMessageResizes(id, resizes);
    // The signal brings percents, and the bytes are worked out from each copy's download size: 50
    // percent of 1000 is 500, and 33 percent of 2000 is 660.
    QCOMPARE(resizes.at(0).receivedBytes, qint64(500));
    QCOMPARE(resizes.at(1).receivedBytes, qint64(660));
    CoreApi::MessageContentState state;
    rig.model->getMessageContentState(id, state);
    // No download was started through the model in this test. The progress of the largest copy is
    // enough to put the message into the downloading state.
    QCOMPARE(state, State::Downloading);

    // Progress of a message nobody knows is dropped.
    emit rig.transfer->callbackDownloaderProgressChanged(501, 10, hash, -1);
    QCOMPARE(progress.size(), 1);
}

void TstMessageContent::forwardedImageWaitsForResizes() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const qint64 source = rig.addIncomingImage(2);
    QVERIFY(source != 0);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);

    QCOMPARE(rig.model->forwardMessage(source, 3), Result::Success);
    QCOMPARE(added.size(), 1);
    const qint64 id = added.at(0).at(1).toLongLong();
    // The first missing resize is fetched; nothing is sent yet.
    QCOMPARE(rig.transfer->downloads.size(), 1);
    // The copies are fetched one at a time from the smallest up, so only the first is requested
    // now. The forward already exists as a message in chat 3 while it waits.
    QCOMPARE(int(rig.transfer->downloads.last().resizeNumber), 0);
    QVERIFY(rig.transfer->imageSends.isEmpty());

    // The copies arrive one by one, as the receiving side reports them.
    const auto message = rig.model->getMessageById(source);
    for (int n = 0; n < 2; ++n) {
        ResizeInfoInternal& resize = message->contentFileInfo.resizes[n];
        QVERIFY(rig.write(resize.path, QByteArray(10 * (n + 1), 'z')));
        // File and state must both be in place before the result is emitted. The model reacts
        // within that call by looking for the next missing copy, or by sending once none is
        // missing.
        resize.state = ResizeState::Available;
        // The largest copy is also the message's file, as the receiving side links it.
        if (n == 1) {
            QVERIFY(
                rig.files().makeHardLink(resize.path, message->contentFileInfo.contentFileName));
        }
        emit rig.model->resizeDownloadingResult(source, qint8(n), Result::Success);
        if (n == 0) {
            QCOMPARE(rig.transfer->downloads.size(), 2);
            QCOMPARE(int(rig.transfer->downloads.last().resizeNumber), 1);
            QVERIFY(rig.transfer->imageSends.isEmpty());
        }
    }
    // A late result after the send changes nothing.
    emit rig.model->resizeDownloadingResult(source, 1, Result::Success);

    QCOMPARE(rig.transfer->imageSends.size(), 1);
    const auto& send = rig.transfer->imageSends.first();
    QCOMPARE(send.paths, (QStringList{QStringLiteral("/.chats/3/.resizes/in0.jpg"),
                                      QStringLiteral("/.chats/3/.resizes/in1.jpg")}));
    // The two files were written with 10 and 20 bytes. The total comes from these real files and
    // not from the download sizes of 1000 and 2000.
    QCOMPARE(send.totalSize, qint64(30));
    QCOMPARE(send.attributes.senderMessageId, id);
    QCOMPARE(send.attributes.attributes, qint64(1));
    // The copies in chat 3 are links to those of chat 1 and not new content.
    QCOMPARE(rig.files().getFileInfo(send.paths.at(1)).iNode,
             rig.files().getFileInfo(message->contentFileInfo.resizes.at(1).path).iNode);

    // The stored forward keeps its own copies.
    auto stored = std::make_shared<_Message>();
    QVERIFY(rig.store.messages.getChatMessage(id, stored));
    QCOMPARE(stored->contentFileInfo.resizes.size(), 2);
    // The paths in the row point into chat 3, so the forward doesn't depend on the names that the
    // source message uses.
    QCOMPARE(stored->contentFileInfo.resizes.at(0).path, send.paths.at(0));
}

void TstMessageContent::forwardedImageFailsWithResize() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const qint64 source = rig.addIncomingImage(2);
    QVERIFY(source != 0);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(rig.model->forwardMessage(source, 3), Result::Success);
    const qint64 id = added.at(0).at(1).toLongLong();

    // The state is set before the signal, as the receiving side would do, because the model reads
    // the copies when the result comes in.
    rig.model->getMessageById(source)->contentFileInfo.resizes[0].state = ResizeState::Failed;
    emit rig.model->resizeDownloadingResult(source, 0, Result::Failure);
    CoreApi::MessageDeliveryStatus status;
    rig.model->getMessageDeliveryStatus(id, status);
    QCOMPARE(status, Status::Error);
    // The wait is over: a later success sends nothing.
    rig.model->getMessageById(source)->contentFileInfo.resizes[0].state = ResizeState::Available;
    rig.model->getMessageById(source)->contentFileInfo.resizes[1].state = ResizeState::Available;
    emit rig.model->resizeDownloadingResult(source, 1, Result::Success);
    QVERIFY(rig.transfer->imageSends.isEmpty());

    // A source with a failed copy is refused at once.
    rig.model->getMessageById(source)->contentFileInfo.resizes[1].state = ResizeState::Failed;
    // The call still returns Success, since the message was created. The failure shows only in the
    // delivery status, so a caller that looks at the result alone would miss it.
    QCOMPARE(rig.model->forwardMessage(source, 1), Result::Success);
    rig.model->getMessageDeliveryStatus(added.last().at(1).toLongLong(), status);
    QCOMPARE(status, Status::Error);
}

void TstMessageContent::forwardedImageOfGoneSource() {
    ContentRig rig;
    QVERIFY(rig.ready);
    ContentFileInfo info;
    info.contentFileName = QStringLiteral("/.chats/1/in.jpg");
    info.fileMimeType = CoreApi::MIMETYPE_IMAGE;
    ResizeInfoInternal resize;
    resize.path = QStringLiteral("/.chats/1/.resizes/ins.jpg");
    info.resizes << resize;
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    // 4242 is the id of the message being forwarded, and no such message is stored. The content
    // info alone is not enough: the source message is needed to get the copies.
    QCOMPARE(rig.model->sendChatMessageWithContent(3, QString(), info, 4242, 0),
             Result::ForwardedMessageGone);
    // Unlike a missing file, this case leaves a message in the chat, marked with an error,
    // although the call itself reports the failure.
    QCOMPARE(added.size(), 1);
    CoreApi::MessageDeliveryStatus status;
    rig.model->getMessageDeliveryStatus(added.at(0).at(1).toLongLong(), status);
    QCOMPARE(status, Status::Error);
}

void TstMessageContent::stopAndRestartUpload() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const auto resizes = rig.writeImage(1, QStringLiteral("dog.jpg"), 200, 100);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(rig.model->sendChatImageMessage(1, QStringLiteral("woof"), QStringLiteral("dog.jpg"),
                                             resizes, 0, 0),
             Result::Success);
    const qint64 id = added.at(0).at(1).toLongLong();
    QSignalSpy statusChanged(rig.model.get(),
                             &UserMessagesModelInterface::callbackMessageDeliveryStatusChanged);

    rig.model->stopContentUploading(id);
    QCOMPARE(rig.transfer->stoppedUploads, QList<quint64>{quint64(id)});
    CoreApi::MessageDeliveryStatus status;
    rig.model->getMessageDeliveryStatus(id, status);
    // A stopped upload ends as a delivery error, from which startContentUploading can begin again.
    // A stopped download goes back to being available instead.
    QCOMPARE(status, Status::Error);
    QCOMPARE(statusChanged.size(), 1);

    rig.model->startContentUploading(id);
    rig.model->getMessageDeliveryStatus(id, status);
    QCOMPARE(status, Status::Uploading);
    QCOMPARE(rig.transfer->imageSends.size(), 2);
    const auto& first = rig.transfer->imageSends.first();
    const auto& again = rig.transfer->imageSends.last();
    QCOMPARE(again.paths, first.paths);
    // The data is put together anew for the second send and has to come out byte for byte the
    // same, with the text and the descriptor of the copies. The unchanged id ties both sends to
    // one message.
    QCOMPARE(again.attributes.data, first.attributes.data);
    QCOMPARE(again.attributes.senderMessageId, id);
    QVERIFY(!again.destination.noPush);

    // A plain file goes again as its file.
    QVERIFY(rig.write(QStringLiteral("/docs/a.txt"), QByteArray("abc")));
    QCOMPARE(rig.model->forwardFile(QStringLiteral("/docs/a.txt"), 1), Result::Success);
    const qint64 fileId = added.last().at(1).toLongLong();
    // This upload wasn't stopped before, yet the call issues a second request. It goes through the
    // file request and not the image one, as the message has no copies.
    rig.model->startContentUploading(fileId);
    QCOMPARE(rig.transfer->fileSends.size(), 2);
    QCOMPARE(rig.transfer->fileSends.last().path, rig.transfer->fileSends.first().path);
    QCOMPARE(rig.transfer->fileSends.last().attributes.data,
             rig.transfer->fileSends.first().attributes.data);
}

void TstMessageContent::removedFileMakesContentDownloadable() {
    ContentRig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.write(QStringLiteral("/docs/b.txt"), QByteArray("abc")));
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(rig.model->forwardFile(QStringLiteral("/docs/b.txt"), 1), Result::Success);
    const qint64 id = added.at(0).at(1).toLongLong();
    QSignalSpy progress(rig.model.get(),
                        &UserMessagesModelInterface::callbackMessageContentProgressChanged);

    QVERIFY(rig.files().removeFile(QStringLiteral("/.chats/1/b.txt")));
    // The container's notice of the removal may arrive through the event loop, so the check is
    // repeated while events are processed. A plain comparison could run too early.
    QTRY_COMPARE(progress.size(), 1);
    CoreApi::MessageContentState state;
    rig.model->getMessageContentState(id, state);
    QCOMPARE(state, State::AvailableForDownload);
    // The original stays where it was.
    QVERIFY(rig.files().fileExist(QStringLiteral("/docs/b.txt")));
}

void TstMessageContent::removingMessageStopsItsTransfer() {
    ContentRig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.write(QStringLiteral("/docs/c.txt"), QByteArray("abc")));
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(rig.model->forwardFile(QStringLiteral("/docs/c.txt"), 1), Result::Success);
    const qint64 uploading = added.at(0).at(1).toLongLong();
    const qint64 downloading = rig.addIncomingImage(1);
    rig.model->startContentDownloading(downloading, -1);

    rig.model->clearChatMessages(1, false);
    // An upload is stopped by the local id, and the download below by the sender's id 500, in line
    // with how each transfer was started.
    QCOMPARE(rig.transfer->stoppedUploads, QList<quint64>{quint64(uploading)});
    QCOMPARE(rig.transfer->stoppedDownloads.size(), 1);
    QCOMPARE(rig.transfer->stoppedDownloads.first().senderMessageId, quint64(500));
}

void TstMessageContent::filesFacadeForwardsListedFiles() {
    ContentRig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.write(QStringLiteral("/docs/a.txt"), QByteArray("aaa")));
    QVERIFY(rig.write(QStringLiteral("/docs/b.txt"), QByteArray("bbbb")));
    CoreApi::FilesController files(nullptr, rig.store.container.container(), rig.model);
    QVERIFY(files.initialize());
    QVERIFY(files.setCurrentPath(QStringLiteral("/docs")));
    const CoreApi::Int64ListResult listed =
        files.getFilesIdsList(QStringLiteral("/docs"), QString(), 0, 0);
    QCOMPARE(listed.value.size(), 2);
    using Forward = CoreApi::MessageForwardResult;

    const QList<Forward> results = files.forwardFiles(listed.value, {1, 3});
    // One result per pair of file and chat: two files for two chats make four.
    QCOMPARE(results, QVector<Forward>(4, Forward::Forwarded).toList());
    // An unknown id gives a result of its own, and an empty list of files gives an empty list of
    // results, even though a chat was named.
    QCOMPARE(files.forwardFile(987654, 1), Forward::FileUnavailable);
    QCOMPARE(files.forwardFiles({}, {1}), QList<Forward>());

    // Grouped by chat, each file linked once into each chat.
    QCOMPARE(rig.transfer->fileSends.size(), 4);
    QStringList paths;
    for (const auto& send : rig.transfer->fileSends) {
        paths << send.path;
    }
    // The names are read back through the ids because the test makes no assumption about the order
    // in which the directory lists its files.
    const QString first = files.getFileInfoById(listed.value.at(0)).name;
    const QString second = files.getFileInfoById(listed.value.at(1)).name;
    QCOMPARE(paths, (QStringList{"/.chats/1/" + first, "/.chats/1/" + second, "/.chats/3/" + first,
                                 "/.chats/3/" + second}));
    // The source and one link in each of the two chats.
    QCOMPARE(rig.files().getFileInfo(QStringLiteral("/docs/a.txt")).refCount, 3);
    files.deinitialize();
}

void TstMessageContent::removedMessageGivesItsFilesBack_data() {
    // The text picks the way of removal in the test below, and own picks whether the message was
    // sent from here or received. The last three rows exist only for a received message.
    QTest::addColumn<QString>("removal");
    QTest::addColumn<bool>("own");
    QTest::newRow("deleted, own") << "delete" << true;
    QTest::newRow("deleted, received") << "delete" << false;
    QTest::newRow("removed for everyone, own") << "everyone" << true;
    QTest::newRow("removed for everyone, received") << "everyone" << false;
    QTest::newRow("chat cleared") << "clear" << false;
    QTest::newRow("deleted by the sender") << "sender" << false;
    QTest::newRow("removed for everyone by the sender") << "sender's placeholder" << false;
}

// Nothing shows a removed message's picture again: its copies would take container space for
// good. A forwarded copy and the files of other messages stay.
void TstMessageContent::removedMessageGivesItsFilesBack() {
    QFETCH(QString, removal);
    QFETCH(bool, own);
    ContentRig rig;
    QVERIFY(rig.ready);
    QStringList paths;
    qint64 id = 0;
    if (own) {
        const auto resizes = rig.writeImage(1, QStringLiteral("cat.jpg"), 400, 300);
        QCOMPARE(resizes.size(), 3);
        id = rig.sendImage(QStringLiteral("cat.jpg"), resizes);
        QVERIFY(id != 0);
        // The message's file goes first in the list in both branches. The code below links
        // paths.first() into another chat and, for a received image, takes copy n from position n
        // + 1.
        paths << QStringLiteral("/.chats/1/cat.jpg");
        for (const auto& resize : resizes) paths << resize.path;
    } else {
        id = rig.addIncomingImage(2);
        QVERIFY(id != 0);
        paths << QStringLiteral("/.chats/1/in.jpg") << QStringLiteral("/.chats/1/.resizes/in0.jpg")
              << QStringLiteral("/.chats/1/.resizes/in1.jpg");
        // An incoming image exists only as rows, so its files are written by hand and then marked
        // as available. After that it looks like one that was fully downloaded.
        for (const QString& path : qAsConst(paths)) QVERIFY(rig.write(path, QByteArray(5000, 'i')));
        for (int n = 0; n < 2; ++n) {
            QVERIFY(rig.store.messages.updateResize(id, qint8(n), ResizeState::Available,
                                                    paths.at(n + 1)));
        }
        QVERIFY(rig.store.messages.updateContentState(500, QByteArrayLiteral("\xaa\x01"), at(20),
                                                      State::Available));
    }
    Data other = messagestest::message(600, QStringLiteral("other"));
    other.chatId = 3;
    const QString otherFile = QStringLiteral("/.chats/3/other.txt");
    QVERIFY(rig.write(otherFile, QByteArray("other")));
    // Stands for a forwarded copy. It must be made before the removal, and it raises the reference
    // count of the message's file to 2.
    QVERIFY(rig.files().makeHardLink(paths.first(), QStringLiteral("/.chats/3/copy.jpg")));
    QVERIFY(messagestest::addWithContent(rig.store.messages, other, CoreApi::MIMETYPE_DATA,
                                         otherFile) != 0);

    // An ordinary removal is no problem to report.
    const testlog::LogCapture log;
    if (removal == QLatin1String("delete")) {
        rig.model->removeChatMessages(1, {id});
    } else if (removal == QLatin1String("everyone")) {
        QSignalSpy result(rig.model.get(), &UserMessagesModelInterface::markMessagesRemovedResult);
        rig.model->markMessagesRemoved(1, {id});
        QCOMPARE(result.size(), 1);
        const auto results = result.at(0).at(1).value<QList<CoreApi::MessageRemoveResultStruct>>();
        QCOMPARE(results.size(), 1);
        QCOMPARE(int(results.first().result), 0);
    } else if (removal == QLatin1String("clear")) {
        // Clears chat 1 only. The file of the message in chat 3 is checked afterwards.
        rig.model->clearChatMessages(1, true);
    } else if (removal == QLatin1String("sender")) {
        // The sender knows the message by the id 500, so it is looked up by that and the sender's
        // hash and not by the local id.
        rig.model->onSingleChatMessageDeletedInternal(QByteArrayLiteral("\xaa\x01"), 500);
    } else {
        auto edit = std::make_shared<CoreApi::ApiV2::DownloadedMessage>();
        // The message isn't deleted in this case: an edit turns it into a placeholder with the
        // removed type. Its row stays and can still be queried, yet its files have to go like
        // those of a deleted message.
        edit->mimeType = CoreApi::MIMETYPE_REMOVED;
        edit->data = "*removed*";
        edit->senderMessageId = 500;
        edit->metaInfo.senderHash = QByteArrayLiteral("\xaa\x01");
        edit->metaInfo.senderMessageId = 500;
        edit->editTime = at(30);
        rig.model->onChatMessageEdited(edit);
        QByteArray mime;
        QCOMPARE(rig.model->getMessageMimeType(id, mime), Result::Success);
        QCOMPARE(mime, QByteArray(CoreApi::MIMETYPE_REMOVED));
    }

    QStringList left;
    for (const QString& path : qAsConst(paths)) {
        // The remaining paths are collected and not just counted, so that a failure prints which
        // files were left.
        if (rig.files().fileExist(path)) left << path;
    }
    QCOMPARE(left, QStringList());
    // Down from 2 to 1: the removal took away the message's own name for the content and left the
    // link in chat 3.
    QCOMPARE(rig.files().getFileInfo(QStringLiteral("/.chats/3/copy.jpg")).refCount, 1);
    QVERIFY(rig.files().fileExist(otherFile));
    // A received picture's headers, kept beside the container for its downloads, go too.
    QStringList blocks;
    for (const auto& meta : qAsConst(rig.transfer->removedBlocks)) {
        blocks << QStringLiteral("%1_%2_%3")
                      .arg(meta.downloadKey)
                      .arg(meta.chatIdOnServer)
                      .arg(meta.serverMessageId);
    }
    // Download key 72, server chat id 1 * 100 and server message id 71. There is one entry for the
    // whole message, not one per copy, and none for a message sent from here, which was never
    // downloaded.
    QCOMPARE(blocks, own ? QStringList() : QStringList{QStringLiteral("72_100_71")});
    // Work queued by the removal runs before the log is read, so that its lines are counted too.
    QCoreApplication::processEvents();
    // The stop of the message's transfers is traced at that level by design; nothing else is.
    QStringList problems = log.problemLines();
    problems.erase(std::remove_if(problems.begin(), problems.end(),
                                  [](const QString& line) {
                                      return line.contains(QLatin1String("stopFilesTransfer"));
                                  }),
                   problems.end());
    QCOMPARE(problems, QStringList());
}

// The picture of a message deleted while the viewer or a save still reads it: the reader gets
// it whole, and it goes once closed; its forwarded copy stays.
void TstMessageContent::removedMessageInUseGoesWhenClosed() {
    ContentRig rig;
    QVERIFY(rig.ready);
    const auto resizes = rig.writeImage(1, QStringLiteral("cat.jpg"), 400, 300);
    QCOMPARE(resizes.size(), 3);
    const qint64 id = rig.sendImage(QStringLiteral("cat.jpg"), resizes);
    QVERIFY(id != 0);
    const QString path = QStringLiteral("/.chats/1/cat.jpg");
    // The content is read in advance, as the file won't be reachable by its path later. Checking
    // that it isn't empty keeps the comparisons below from passing on two failed reads.
    const QByteArray bytes = rig.read(path);
    QVERIFY(!bytes.isEmpty());
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    // The copies were written locally and are all available, so the forward needs no download and
    // has its own file at once.
    QCOMPARE(rig.model->forwardMessage(id, 3), Result::Success);
    QCOMPARE(added.size(), 1);
    QString copy;
    QCOMPARE(rig.model->getMessageContentFileName(added.at(0).at(1).toLongLong(), copy),
             Result::Success);
    QVERIFY(copy.startsWith(QStringLiteral("/.chats/3/")));
    // The file is opened before the removal and stays open across it, which puts the removal in
    // the middle of a read.
    auto reader = rig.files().getFileDescriptor(path);
    QCOMPARE(reader->open(CoreApi::FileOpenMode::Read), CoreApi::FileResult::Ok);

    rig.model->removeChatMessages(1, {id});
    // One byte more than the file holds is requested, so any excess content would show. With 400
    // bytes the read asks for 401 and must return exactly the 400.
    const auto read = reader->read(bytes.size() + 1);
    QCOMPARE(read.first, CoreApi::FileResult::Ok);
    QCOMPARE(read.second, bytes);
    QCOMPARE(reader->close(), CoreApi::FileResult::Ok);
    // The name is checked only after the close, since the open reader may delay the removal until
    // then.
    QVERIFY(!rig.files().fileExist(path));
    for (const auto& resize : resizes) QVERIFY(!rig.files().fileExist(resize.path));
    // The content itself lives on through the link in chat 3, even though the removal and the late
    // close have both happened.
    QCOMPARE(rig.read(copy), bytes);
}

// Runs with a core application and no display. That is enough here: the pictures are plain letters
// that are never decoded, and the event loop is there for the checks that wait.
QTEST_GUILESS_MAIN(TstMessageContent)
#include "tst_messagecontent.moc"
