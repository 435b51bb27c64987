/*
 * Checks the attachment list model in two uses: following a whole chat by its id, and holding one
 * entry given through setMultimedia. images_ holds the ids of the received images in row order and
 * is what the rows are compared with, while view_ keeps the model that imagesOfTheChat fills and
 * followsTheChat goes on using. Later steps build on both, so the slots cannot be reordered. Steps
 * that need a fresh model make a local Watched. Answers from the core are awaited up to
 * twocores::kWait, and settle() comes before checks that nothing further has happened.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "chatfilesfixture.h"
#include "core/models/types/messageremoval.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "int64.h"
#include "models/filelistmodel.h"
#include "registry.h"

// The media viewer's attachment list over a real core signed in to the stand-in as anna, with
// the peer program as bert sending images and texts into their single chat, under a fatal item
// model tester. The chat steps run in order over one core.

namespace {

using Role = FileListModel::Role;
using Tester = QAbstractItemModelTester;

// The member order matters: the tester is built from model.get(), so the model has to come first,
// and in the reverse order of destruction the tester goes before the model it watches. In Fatal
// mode a broken model rule aborts the run instead of failing one check.
struct Watched {
    Watched()
        : model(new FileListModel), tester(model.get(), Tester::FailureReportingMode::Fatal) {}
    std::unique_ptr<FileListModel> model;
    Tester tester;
};

// Reads the ids through data() and the role, as a view would, and keeps the row order, so
// comparing the result checks the order as well as the content.
QList<qint64> rowsOf(const FileListModel& model) {
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row).data(int(Role::MessageId)).value<Int64>();
    return ids;
}

}  // namespace

class TestFileListModel : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void imagesOfTheChat();
    void placeholdersLoadOnFirstUse();
    void followsTheChat();
    void staleAnswersAndFilters();
    void singleFile_data();
    void singleFile();
    void singleMessage();

private:
    IMessageRepository* repository() { return Registry::objectAs<IMessageRepository>(); }

    // Kept in step with the chat: a new image is appended and a removed one is taken out, so index
    // and expected row stay equal.
    QList<qint64> images_;
    std::unique_ptr<Watched> view_;
};

void TestFileListModel::initTestCase() {
    startWithChat();
}

void TestFileListModel::cleanupTestCase() {
    // The model is released while the client is still running.
    view_.reset();
    stopClient();
}

void TestFileListModel::imagesOfTheChat() {
    // The images are in the chat before the model exists, so its first rows have to come from the
    // answer to setChatId and not from notices of new messages. An id of 0 means that nothing was
    // received.
    for (int n = 0; n < 3; ++n) {
        images_ << receiveMessage("send-image " + peerChat_ + " view", MessageEntry::Image);
        QVERIFY(images_.last() != 0);
    }
    view_ = std::make_unique<Watched>();
    FileListModel& model = *view_->model;
    QCOMPARE(model.filter(), FileListModel::Filter::Image);
    QSignalSpy counted(&model, &FileListModel::countChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setChatId(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(model.count(), 3, twocores::kWait);
    // The count goes from 0 to 3 in one step, so the signal comes once and not once for each row.
    QCOMPARE(counted.count(), 1);
    QCOMPARE(rowsOf(model), images_);
    QVERIFY(!resets.isEmpty());

    const QModelIndex first = model.index(0);
    QCOMPARE(qint64(first.data(int(Role::SenderId)).value<Int64>()), bertContact_);
    QVERIFY(first.data(int(Role::DateTime)).toDateTime().isValid());
    QCOMPARE(first.data(int(Role::AttachmentName)).toString(), QStringLiteral("view.jpg"));
    QVERIFY(!first.data(int(Role::Invalid)).isValid());
    QVERIFY(!first.data(int(Role::RoleCount)).isValid());
    QCOMPARE(model.roleNames().value(int(Role::AttachmentUrl)), QByteArray("attachmentUrl"));
    QVERIFY(!model.roleNames().contains(int(Role::Invalid)));
    QCOMPARE(model.getRowByMessageId(images_.at(2)), 2);
    // An unknown id gives -1. With rows 0 to 2 in place, -1 and 3 are the nearest positions
    // outside the range, and both give a null entry.
    QCOMPARE(model.getRowByMessageId(987654), -1);
    QVERIFY(!model.getAttachment(-1));
    QVERIFY(!model.getAttachment(3));
    QCOMPARE(model.getAttachment(1)->id(), images_.at(1));

    // The same chat again asks nothing.
    counted.clear();
    model.setChatId(chat_);
    settle();
    QCOMPARE(counted.count(), 0);
}

void TestFileListModel::placeholdersLoadOnFirstUse() {
    // Nothing cached: the rows are placeholders until asked for.
    repository()->clearCache();
    Watched view;
    FileListModel& model = *view.model;
    model.setChatId(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(model.count(), 3, twocores::kWait);
    // The first request for a row returns an entry that knows its type but not yet its content,
    // and sets off the loading. The spy below is attached after this, so the step counts on the
    // change arriving later and not from within getAttachment.
    const QSharedPointer<AttachmentMessageEntry> placeholder = model.getAttachment(2);
    QVERIFY(placeholder);
    QVERIFY(!placeholder->isLoaded());
    QCOMPARE(placeholder->type(), MessageEntry::Image);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), twocores::kWait);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    // An empty role list in dataChanged means that any role of the row may have changed.
    QVERIFY(changed.first().at(2).value<QVector<int>>().isEmpty());
    const QSharedPointer<AttachmentMessageEntry> loaded = model.getAttachment(2);
    // Loading puts a new object into the row and leaves the placeholder as it was. Whoever holds
    // the old pointer has to ask again after dataChanged. The new entry is the very object the
    // repository hands out, not a copy.
    QVERIFY(loaded != placeholder);
    QCOMPARE(loaded, repository()->findMessage(images_.at(2)).staticCast<AttachmentMessageEntry>());
    QCOMPARE(loaded->getFileName(), QStringLiteral("view.jpg"));
}

void TestFileListModel::followsTheChat() {
    FileListModel& model = *view_->model;
    QSignalSpy counted(&model, &FileListModel::countChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // A new image comes last; a text is no attachment.
    images_ << receiveMessage("send-image " + peerChat_ + " more", MessageEntry::Image);
    QVERIFY(images_.last() != 0);
    // There is no wait here: the row has to be in the model by the time receiveMessage returns.
    // Argument 1 of rowsInserted is the first new row, which is 3 after the existing rows 0 to 2.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 3);
    QCOMPARE(rowsOf(model), images_);
    QCOMPARE(counted.count(), 1);
    QVERIFY(receiveMessage("send " + peerChat_ + " hello", MessageEntry::Text) != 0);
    settle();
    QCOMPARE(model.count(), 4);

    // A removed message leaves.
    QVERIFY(removeMessages({images_.at(1)}));
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(removed.first().at(1).toInt(), 1);
    images_.removeAt(1);
    QCOMPARE(rowsOf(model), images_);
    // The spy has run since the start of the step: one change for the insertion, one for the
    // removal and none for the text.
    QCOMPARE(counted.count(), 2);
}

void TestFileListModel::staleAnswersAndFilters() {
    Watched view;
    FileListModel& model = *view.model;
    // The answer for the chat comes after the model moved on to one that has no answer.
    model.setChatId(chat_);
    model.setChatId(987654);
    // The logged failure shows that the second request is finished. Settling afterwards gives an
    // answer for the first chat time to arrive, and the count of 0 shows that it was not taken.
    QTRY_VERIFY_WITH_TIMEOUT(
        log_->all().contains(QStringLiteral("onAttachmentsByType_nonGUI Core call failed!")),
        twocores::kWait);
    settle();
    QCOMPARE(model.count(), 0);

    // Only images are listed.
    model.setChatId(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(model.count(), images_.size(), twocores::kWait);
    QSignalSpy counted(&model, &FileListModel::countChanged);
    QSignalSpy filtered(&model, &FileListModel::filterChanged);
    // The filter is set by property name with a plain int. The rows go at once, without a wait,
    // and with a single countChanged.
    model.setProperty("filter", int(FileListModel::Filter::Video));
    QCOMPARE(filtered.count(), 1);
    QCOMPARE(model.count(), 0);
    QCOMPARE(counted.count(), 1);
    QVERIFY(log_->all().contains(QStringLiteral("onChatIdChanged Filter type not implemented!")));
    model.setFilter(FileListModel::Filter::Invalid);
    QVERIFY(log_->all().contains(QStringLiteral("onChatIdChanged Invalid filter type!")));
    settle();
    QCOMPARE(model.count(), 0);
    // AttachmentUrl is 262, and the number right after it already counts as Invalid, as does 0,
    // which is below the model's own roles.
    QCOMPARE(FileListModel::intToRole(262), Role::AttachmentUrl);
    QCOMPARE(FileListModel::intToRole(263), Role::Invalid);
    QCOMPARE(FileListModel::intToRole(0), Role::Invalid);
}

// The entry type follows from the file name alone: cat.png gives Image, while clip.mp4 gets the
// same Attachment type as notes.txt. The type travels as int, which QFETCH takes without a
// registered enum.
void TestFileListModel::singleFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");

    QTest::newRow("image") << "cat.png" << int(MessageEntry::Image);
    QTest::newRow("video") << "clip.mp4" << int(MessageEntry::Attachment);
    QTest::newRow("other file") << "notes.txt" << int(MessageEntry::Attachment);
}

void TestFileListModel::singleFile() {
    QFETCH(QString, name);
    QFETCH(int, type);

    Watched view;
    FileListModel& model = *view.model;
    QSignalSpy chats(&model, &FileListModel::chatIdChanged);
    // With a name given, the entry is built at once from the arguments, so chat 7 and message 99
    // need not exist. The path joins chat id and name: 7 and cat.png give /.chats/7/cat.png.
    model.setMultimedia(7, 99, name);
    QCOMPARE(model.count(), 1);
    QCOMPARE(qint64(model.chatId()), qint64(7));
    // The chat id changes without its signal, so code that listens to chatIdChanged does not hear
    // of setMultimedia.
    QCOMPARE(chats.count(), 0);
    const QSharedPointer<AttachmentMessageEntry> entry = model.getAttachment(0);
    QCOMPARE(int(entry->type()), type);
    QCOMPARE(entry->id(), qint64(99));
    QVERIFY(entry->isLoaded());
    QCOMPARE(entry->getFilePath(), "/.chats/7/" + name);
    QCOMPARE(entry->getFileName(), name);
    QCOMPARE(entry->getState(), MessageEntry::ContentAvailable);
    QCOMPARE(model.index(0).data(int(Role::AttachmentUrl)).toString(), "/.chats/7/" + name);
    settle();
    QCOMPARE(model.count(), 1);
}

void TestFileListModel::singleMessage() {
    const qint64 file = receiveFile(QStringLiteral("clip.mp4"), bytesOf(1000, 3));
    QVERIFY(file != 0);
    // With an empty name, setMultimedia looks the message up, and the rows are checked right after
    // the call. The message therefore has to be in the repository beforehand.
    QTRY_VERIFY_WITH_TIMEOUT(repository()->findMessage(file), twocores::kWait);

    Watched view;
    FileListModel& model = *view.model;
    model.setMultimedia(chat_, file, QString());
    QCOMPARE(rowsOf(model), QList<qint64>{file});

    // An image message is not a single attachment.
    model.setMultimedia(chat_, images_.first(), QString());
    QCOMPARE(model.count(), 0);
    QVERIFY(log_->all().contains(QStringLiteral("setMultimedia Message not found!")));
}

QTEST_MAIN(TestFileListModel)
#include "tst_filelistmodel.moc"
