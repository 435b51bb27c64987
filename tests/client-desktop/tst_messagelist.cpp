#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "applicationsettings.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "design.h"
#include "entries/imessagerepository.h"
#include "historyfixture.h"
#include "models/chatmessagemodel.h"
#include "presenters/chatpresenter.h"
#include "qmlharness.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"
#include "ui/uiservice_qml.h"

// The message list of a chat on the X display over the real services: a long stored history
// with unread messages at its end, a short one, and the peer program's chat, whose messages
// arrive while the list is open. Opening at the first unread message, paging older rows in
// without moving the visible ones, a short chat at the bottom, following own messages, the
// jump to a replied message and the way back, new rows under unread ones, and read reports
// that wait while the user is away.

using historytest::Stored;

class TestMessageList : public historytest::HistoryFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void opensAtTheFirstUnreadMessage();
    void olderPageKeepsTheRowsStill();
    void olderPageLeavesTheWindowStill();
    void newTextSizeKeepsTheRowInView_data();
    void newTextSizeKeepsTheRowInView();
    void shortChatSitsAtTheBottom();
    void linkGoesOutWithItsMessage();
    void replyJumpAndTheWayBack();
    void toBottomReloadsToTheNewest();
    void jumpToALoadedRowFarAway();
    void scrollingRowsDrawIntoTextures();
    void rowTallerThanTheListDrawsDirectly();
    void pendingLinkJumpsToItsMessage();
    void ownMessageBringsTheViewDown();
    void awayUserSendsNoReadReports();
    void rowsThatShowAreRead();
    void rowsThatComeWhileAwayStayUnread();
    void newRowsUnderUnreadOnesStayBelow();
    void screenshots();

private:
    static qint64 idOf(const QVariant& id) { return id.toString().toLongLong(); }
    bool open(qint64 chatId);
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }
    QQuickItem* list() { return qvariant_cast<QQuickItem*>(eval(QStringLiteral("pane.listView"))); }
    ChatMessageModel* model() {
        return qobject_cast<ChatMessageModel*>(qvariant_cast<QObject*>(eval("chatModel")));
    }
    ChatPresenter* presenter() {
        return qobject_cast<ChatPresenter*>(qvariant_cast<QObject*>(eval("presenter")));
    }
    // The row of the message, built or not.
    QQuickItem* rowOf(qint64 messageId);
    QList<QQuickItem*> rows();
    // Where a row is in the viewport, from its top edge; NaN without the row.
    double viewY(qint64 messageId);
    bool onScreen(QQuickItem* row);
    // Where a message's row is, where the list stands, and the model's last rows.
    QString describe(qint64 messageId);
    bool waitIdle();
    // Pages the whole history in from the top, at most so many pages; false when some stays out.
    bool pageEverythingIn(int pages = 5);
    void shoot(const QString& name);
    QQuickWindow* window() { return qobject_cast<QQuickWindow*>(root_.get()); }
    // The peer program sends; anna's id of the message once it is here (0 when not).
    qint64 peerSends(const QByteArray& text);
    // The peer program sends so many texts at once; anna's ids of them once all are here and
    // the last one's row is built (empty when not).
    QList<qint64> peerBurst(const QByteArray& word, int count);
    // How many of the messages' rows lie below the view.
    int rowsBelowView(const QList<qint64>& ids);

    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    Peer carl_;
    Peer dora_;
    QList<qint64> carlIds_;
    QList<qint64> doraIds_;
    qint64 bertChat_ = 0;
    QByteArray peerChat_;
};

// moc reads the class before the QML text.
namespace {

const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import com.desktop.target 1.0
import "qrc:/qml/MainWindow/ChatList"

Window {
    width: 700
    height: 600
    visible: true
    color: Theme.messagePageBackgroundColor

    property alias pane: pane
    property alias presenter: presenter
    property alias chatModel: chatModel
    property var links: []

    ChatMessageModel { id: chatModel; fetchPortion: 50 }
    ChatPresenter { id: presenter }
    MessageListPane {
        id: pane
        anchors.fill: parent
        chatPresenter: presenter
        chatModel: chatModel
        onOpenLink: links = links.concat([link])
    }
}
)";

const QDate kDay1(2026, 3, 2);
const QDate kDay2(2026, 3, 3);
const QDate kDay3(2026, 3, 4);

}  // namespace

void TestMessageList::initTestCase() {
    makeClient();
    // Every page would be listed row by row.
    QLoggingCategory::setFilterRules(
        QStringLiteral("c.*.debug=false\napp.*.debug=true\napp.messagesModel*.debug=false"));
    QVERIFY(client_->initialize());
    followOwnContact();
    UiService_QML::initTypes(&design_, &features_, client_->properties(),
                             client_->applicationSettings());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(
        Registry::objectAs<ContactRepository>()->getSelfContact()->getId() != 0, twocores::kWait);

    // Three days of 40, the last five unread.
    carl_ = addPeer(QStringLiteral("carl"), 0xC5);
    dora_ = addPeer(QStringLiteral("dora"), 0xD5);
    QVERIFY(carl_.chat > 0 && dora_.chat > 0);
    QList<Stored> history =
        historytest::day(kDay1, 40) + historytest::day(kDay2, 40) + historytest::day(kDay3, 40);
    for (int i = 115; i < 120; ++i) history[i].read = false;
    carlIds_ = store(carl_, history);
    QCOMPARE(carlIds_.size(), 120);
    QList<Stored> few = historytest::day(kDay3, 4);
    few[3].replyTo = 1;
    few[2].text = QStringLiteral("See https://example.org/page for the plan");
    doraIds_ = store(dora_, few);
    QCOMPARE(doraIds_.size(), 4);

    startPeer();
    if (QTest::currentTestFailed()) return;
    bertChat_ = openSingleChat(bertHash_);
    QVERIFY(bertChat_ > 0);
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    peerChat_ = opened.value(2);
}

void TestMessageList::cleanup() {
    client_->properties()->onAccountUserIdleChanged(false);
    client_->applicationSettings()->setFontSize(16);
}

void TestMessageList::cleanupTestCase() {
    tester_.reset();
    root_.reset();
    harness_.reset();
    Registry::unregisterAll();
    stopClient();
}

bool TestMessageList::open(qint64 chatId) {
    tester_.reset();
    root_.reset();
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(kWindow);
    if (!root_ || !qmltest::activate(window())) return false;
    ChatMessageModel* messages = model();
    tester_ = std::make_unique<QAbstractItemModelTester>(
        messages, QAbstractItemModelTester::FailureReportingMode::Warning);
    // The model before the presenter, as the workspace does.
    messages->setChatId(Int64(chatId));
    presenter()->setChatId(Int64(chatId));
    return QTest::qWaitFor([&] { return messages->count() > 0 && !messages->isBusy(); },
                           twocores::kWait);
}

bool TestMessageList::pageEverythingIn(int pages) {
    for (int page = 0; page < pages && model()->canFetchPrevious(); ++page) {
        QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
        if (!waitIdle()) return false;
    }
    return !model()->canFetchPrevious();
}

QList<QQuickItem*> TestMessageList::rows() {
    QList<QQuickItem*> found;
    const auto* content = qvariant_cast<QQuickItem*>(list()->property("contentItem"));
    for (QQuickItem* child : content->childItems()) {
        if (child->property("messagePosition").isValid()) found << child;
    }
    return found;
}

QQuickItem* TestMessageList::rowOf(qint64 messageId) {
    for (QQuickItem* row : rows()) {
        if (idOf(row->property("messageId")) == messageId) return row;
    }
    return nullptr;
}

double TestMessageList::viewY(qint64 messageId) {
    QQuickItem* row = rowOf(messageId);
    return row ? row->y() - list()->property("contentY").toDouble() : qQNaN();
}

bool TestMessageList::onScreen(QQuickItem* row) {
    if (!row || !row->isVisible()) return false;
    const double top = row->y() - list()->property("contentY").toDouble();
    return top + row->height() > 0 && top < list()->height();
}

QString TestMessageList::describe(qint64 messageId) {
    QQuickItem* row = rowOf(messageId);
    QString text = QStringLiteral(
                       "message %1: row %2 at %3, height %4; list at %5 of %6 from %7, "
                       "%8 high, at end %9")
                       .arg(messageId)
                       .arg(row != nullptr)
                       .arg(viewY(messageId))
                       .arg(row ? row->height() : -1)
                       .arg(list()->property("contentY").toDouble())
                       .arg(list()->property("contentHeight").toDouble())
                       .arg(list()->property("originY").toDouble())
                       .arg(list()->height())
                       .arg(eval("pane.atEnd").toBool());
    for (int i = qMax(0, model()->count() - 16); i < model()->count(); ++i) {
        const QModelIndex index = model()->index(i, 0);
        text += QStringLiteral("\n  row %1: %2 %3")
                    .arg(i)
                    .arg(idOf(model()->data(index, int(ChatMessageModel::Role::Identificator))))
                    .arg(model()
                             ->data(index, int(ChatMessageModel::Role::DateTime))
                             .toDateTime()
                             .toString(Qt::ISODateWithMs));
    }
    return text;
}

// The list stands still and the model has no request out.
bool TestMessageList::waitIdle() {
    double last = -1e9;
    int still = 0;
    return QTest::qWaitFor(
        [&] {
            const double y = list()->property("contentY").toDouble();
            still = qFuzzyCompare(y + 1, last + 1) && !model()->isBusy() ? still + 1 : 0;
            last = y;
            return still >= 5;
        },
        twocores::kWait);
}

void TestMessageList::shoot(const QString& name) {
    const QImage image = qmltest::grab(window());
    if (!image.isNull()) qmltest::saveScreenshot(image, name);
}

qint64 TestMessageList::peerSends(const QByteArray& text) {
    IMessageRepository* messages = Registry::objectAs<IMessageRepository>();
    QSignalSpy added(messages, &IMessageRepository::messageAdded);
    if (twocores::words(peer_.ask("send " + peerChat_ + ' ' + text)).value(0) != "ok") return 0;
    qint64 id = 0;
    (void)QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& values : added) {
                if (values.value(0).toLongLong() == bertChat_) id = values.value(1).toLongLong();
            }
            return id != 0;
        },
        twocores::kWait);
    return id;
}

QList<qint64> TestMessageList::peerBurst(const QByteArray& word, int count) {
    IMessageRepository* messages = Registry::objectAs<IMessageRepository>();
    QSignalSpy added(messages, &IMessageRepository::messageAdded);
    for (int i = 0; i < count; ++i) {
        if (twocores::words(peer_.ask("send " + peerChat_ + ' ' + word + QByteArray::number(i)))
                .value(0) != "ok")
            return {};
    }
    QList<qint64> ids;
    const bool came = QTest::qWaitFor(
        [&] {
            ids.clear();
            for (const QList<QVariant>& values : added) {
                if (values.value(0).toLongLong() == bertChat_) ids << values.value(1).toLongLong();
            }
            return ids.size() == count && rowOf(ids.last());
        },
        twocores::kWait);
    return came ? ids : QList<qint64>();
}

int TestMessageList::rowsBelowView(const QList<qint64>& ids) {
    const double bottom = list()->property("contentY").toDouble() + list()->height();
    int below = 0;
    for (const qint64 id : ids) {
        const QQuickItem* row = rowOf(id);
        if (row && row->y() >= bottom) ++below;
    }
    return below;
}

void TestMessageList::opensAtTheFirstUnreadMessage() {
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    const qint64 firstUnread = carlIds_.at(115);
    QQuickItem* first = rowOf(firstUnread);
    QVERIFY(first);
    QVERIFY(onScreen(first));
    // The sign is the row right above the first unread message, in the upper half.
    QList<QQuickItem*> signs;
    for (QQuickItem* row : rows()) {
        if (row->property("messageType").toInt() == MessageEntry::UnreadSign) signs << row;
    }
    QCOMPARE(signs.size(), 1);
    QCOMPARE(signs.first()->property("messagePosition").toInt() + 1,
             first->property("messagePosition").toInt());
    QVERIFY(onScreen(signs.first()));
    const double signY = signs.first()->y() - list()->property("contentY").toDouble();
    QVERIFY2(signY < list()->height() / 2, qPrintable(QString::number(signY)));
    shoot(QStringLiteral("unread-sign"));
}

void TestMessageList::olderPageKeepsTheRowsStill() {
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    const int before = model()->count();
    const qint64 oldest =
        idOf(model()->data(model()->index(1, 0), int(ChatMessageModel::Role::Identificator)));
    QVERIFY(oldest > 0);
    // Right below the top: the view is not yet at its beginning.
    QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
    list()->setProperty("contentY", list()->property("contentY").toDouble() + 30);
    QVERIFY(waitIdle());
    const double shownAt = viewY(oldest);
    QVERIFY(!qIsNaN(shownAt));
    // Scrolled the last 30 pixels to the top: the page above comes in.
    list()->setProperty("contentY", list()->property("contentY").toDouble() - 30);
    QTRY_VERIFY_WITH_TIMEOUT(model()->count() >= before + 50, twocores::kWait);
    QVERIFY(waitIdle());
    QVERIFY2(qAbs(viewY(oldest) - (shownAt + 30)) <= 1.0,
             qPrintable(QStringLiteral("%1 %2").arg(viewY(oldest)).arg(shownAt)));
    int signs = 0;
    for (int row = 0; row < model()->count(); ++row) {
        if (model()->data(model()->index(row, 0), int(ChatMessageModel::Role::Type)).toInt() ==
            MessageEntry::UnreadSign)
            ++signs;
    }
    QCOMPARE(signs, 1);
}

// Once an older page is in and what shows has finished fading, the window draws no frame.
// Before, the list's current row, which only marks the row held in place, had the view's
// invisible default highlight glide after it at 400 pixels a second: the page put in above
// moved that row by the page's height, and the window drew a frame at every step of the glide
// for seconds.
void TestMessageList::olderPageLeavesTheWindowStill() {
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    const int before = model()->count();
    QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
    QTRY_VERIFY_WITH_TIMEOUT(model()->count() >= before + 50, twocores::kWait);
    QVERIFY(waitIdle());
    const auto* balloon = root_->findChild<QQuickItem*>(QStringLiteral("dateBalloon"));
    QVERIFY(balloon);
    // The date over the rows fades, the first unread row's highlight too, and the rows drop
    // their scrolling textures.
    const auto highlighted = [&] {
        for (QQuickItem* row : rows()) {
            const auto* highlight = row->findChild<QQuickItem*>(QStringLiteral("highlight"));
            if (highlight && highlight->opacity() > 0) return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(balloon->opacity() == 0 && !highlighted(), twocores::kWait);
    QTest::qWait(300);
    QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
    QTest::qWait(400);
    QCOMPARE(frames.count(), 0);
}

void TestMessageList::newTextSizeKeepsTheRowInView_data() {
    QTest::addColumn<int>("fontSize");
    QTest::newRow("Large") << 20;
    QTest::newRow("Small") << 14;
}

// Scrolled up, the user changes the text size: every row grows or shrinks, and the row being
// read stays where it was.
void TestMessageList::newTextSizeKeepsTheRowInView() {
    QFETCH(int, fontSize);
    ApplicationSettings* settings = client_->applicationSettings();
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    QVERIFY(pageEverythingIn());
    QQuickItem* view = list();
    const double middle = view->property("originY").toDouble() +
                          (view->property("contentHeight").toDouble() - view->height()) / 2;
    view->setProperty("contentY", middle);
    // Where a wheel or a drag leaves the list.
    QMetaObject::invokeMethod(view, "resetViewPositionKeeper");
    QVERIFY(waitIdle());
    qint64 read = 0;
    for (const qint64 id : carlIds_) {
        if (viewY(id) >= 0) {
            read = id;
            break;
        }
    }
    QVERIFY(read != 0);
    const double shownAt = viewY(read);
    const double height = rowOf(read)->height();

    settings->setFontSize(fontSize);
    QVERIFY(waitIdle());
    QVERIFY2(rowOf(read)->height() != height, qPrintable(describe(read)));
    QVERIFY2(qAbs(viewY(read) - shownAt) <= 1.0,
             qPrintable(QStringLiteral("at %1 before; ").arg(shownAt) + describe(read)));
    // A jump loads a screen of rows at the new size above its target.
    QCOMPARE(model()->prefetchPortion(),
             qRound(view->height() / (view->property("spacing").toDouble() + 16 + fontSize + 3)));
}

void TestMessageList::shortChatSitsAtTheBottom() {
    QVERIFY(open(dora_.chat));
    QVERIFY(waitIdle());
    QQuickItem* view = list();
    QVERIFY(view->property("contentHeight").toDouble() < view->height());
    QVERIFY(view->property("topMargin").toDouble() > 100);
    QQuickItem* last = rowOf(doraIds_.last());
    QQuickItem* first = rowOf(doraIds_.first());
    QVERIFY(last && first);
    const double lastBottom = viewY(doraIds_.last()) + last->height();
    // The footer below, the free space above.
    QVERIFY2(lastBottom <= view->height() - 20 + 1 && lastBottom >= view->height() - 60,
             qPrintable(QString::number(lastBottom)));
    QVERIFY(viewY(doraIds_.first()) > 100);
    QTRY_VERIFY(!qvariant_cast<QQuickItem*>(eval("pane.toBottomButton"))->isVisible());
    // In a one-to-one chat neither the avatar nor the name.
    QVERIFY(!rowOf(doraIds_.first())->property("senderInfoAvailable").toBool());
    // The reply's quote shows the replied text.
    QQuickItem* reply = rowOf(doraIds_.at(3));
    QVERIFY(reply->property("replyVisible_").toBool());
    QCOMPARE(reply->property("replyMessageText").toString(),
             QStringLiteral("%1 message 1").arg(kDay3.toString(Qt::ISODate)));
}

void TestMessageList::linkGoesOutWithItsMessage() {
    QVERIFY(open(dora_.chat));
    QVERIFY(waitIdle());
    QQuickItem* row = rowOf(doraIds_.at(2));
    QVERIFY(row);
    QObject* item = qvariant_cast<QObject*>(row->property("item"));
    QVERIFY(QMetaObject::invokeMethod(item, "openLink",
                                      Q_ARG(QString, QStringLiteral("https://example.org/page"))));
    const QStringList links = eval(QStringLiteral("links")).toStringList();
    QCOMPARE(links.size(), 1);
    const QUrl link(links.first());
    QCOMPARE(link.host(), QStringLiteral("example.org"));
    QCOMPARE(QUrlQuery(link).queryItemValue(AppLinkService::messageIdQueryName()),
             QString::number(doraIds_.at(2)));
}

void TestMessageList::replyJumpAndTheWayBack() {
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    // Anna answers an early message of the first day, far above the loaded rows.
    const qint64 quoted = carlIds_.at(10);
    IMessageRepository* messages = Registry::objectAs<IMessageRepository>();
    QSignalSpy added(messages, &IMessageRepository::messageAdded);
    presenter()->sendTextMessage(QStringLiteral("Answering the early one"), QByteArray(),
                                 QByteArray(), Int64(quoted));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), twocores::kWait);
    const qint64 reply = added.last().value(1).toLongLong();
    // More talk after the answer, so that returning to it is not the end.
    for (int i = 0; i < 12; ++i) presenter()->sendTextMessage(QStringLiteral("more %1").arg(i));
    QTRY_VERIFY_WITH_TIMEOUT(added.size() >= 13, twocores::kWait);
    const qint64 newest = added.last().value(1).toLongLong();
    // Each one takes the server's time once it is uploaded: a page loaded before that would
    // place those still uploading by their local times, among older rows.
    const auto uploaded = [&] {
        for (const QList<QVariant>& signal : qAsConst(added)) {
            const QSharedPointer<MessageEntry> entry =
                messages->findMessage(signal.value(1).toLongLong());
            const int status = entry ? entry->deliveryStatus() : MessageEntry::UnknownStatus;
            if (status < MessageEntry::StatusUploaded || status > MessageEntry::StatusRead) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(uploaded(), twocores::kWait);
    QTRY_VERIFY2_WITH_TIMEOUT(onScreen(rowOf(newest)), qPrintable(describe(newest)),
                              twocores::kWait);
    QVERIFY(waitIdle());
    QQuickItem* replyRow = rowOf(reply);
    QVERIFY(replyRow);
    list()->setProperty("contentY", replyRow->y() - 100);
    QVERIFY(waitIdle());
    QTRY_VERIFY(replyRow->property("replyVisible_").toBool());
    auto* loader = qvariant_cast<QQuickItem*>(
        qvariant_cast<QObject*>(replyRow->property("item"))->property("replyLoader"));
    QVERIFY(loader && loader->isVisible());
    QVERIFY(!rowOf(quoted));

    QTest::mouseClick(
        window(), Qt::LeftButton, Qt::NoModifier,
        loader->mapToScene(QPointF(loader->width() / 2, loader->height() / 2)).toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(quoted) && onScreen(rowOf(quoted)), twocores::kWait);
    QVERIFY(waitIdle());
    QQuickItem* target = rowOf(quoted);
    const double centre = viewY(quoted) + target->height() / 2;
    QVERIFY2(qAbs(centre - list()->height() / 2) < target->height(),
             qPrintable(QString::number(centre)));
    auto* highlight = qvariant_cast<QQuickItem*>(target->property("item"))
                          ->findChild<QQuickItem*>(QStringLiteral("highlight"));
    QVERIFY(highlight);
    QTRY_VERIFY(highlight->opacity() > 0);
    shoot(QStringLiteral("jumped-to-quote"));

    // Back to the answer, then to the end.
    auto* toBottom = qvariant_cast<QQuickItem*>(eval("pane.toBottomButton"));
    QTRY_VERIFY(toBottom->isVisible());
    QTRY_VERIFY(idOf(eval("pane.messageIdInCenter")) == quoted);
    QTest::mouseClick(
        window(), Qt::LeftButton, Qt::NoModifier,
        toBottom->mapToScene(QPointF(toBottom->width() / 2, toBottom->height() / 2)).toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(reply) && onScreen(rowOf(reply)), twocores::kWait);
    QVERIFY(waitIdle());
    QVERIFY2(!eval("pane.atEnd").toBool(),
             qPrintable(QStringLiteral("centre %1 reply %2 y %3 cY %4 cH %5 h %6")
                            .arg(idOf(eval("pane.messageIdInCenter")))
                            .arg(reply)
                            .arg(viewY(reply))
                            .arg(list()->property("contentY").toDouble())
                            .arg(list()->property("contentHeight").toDouble())
                            .arg(list()->height())));
    QTRY_COMPARE(idOf(eval("pane.messageIdInCenter")), reply);
    QTest::mouseClick(
        window(), Qt::LeftButton, Qt::NoModifier,
        toBottom->mapToScene(QPointF(toBottom->width() / 2, toBottom->height() / 2)).toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(eval("pane.atEnd").toBool(), twocores::kWait);
    // Rows are built between frames: the newest one may come just after the end is reached.
    QTRY_VERIFY2_WITH_TIMEOUT(onScreen(rowOf(newest)), qPrintable(describe(newest)),
                              twocores::kWait);
    QCOMPARE(eval("pane.messageJumpsList.length").toInt(), 0);
}

// Far up, with the newest page no longer loaded: the to-bottom button loads the end again and
// shows the newest message, not the top of the page it loaded.
void TestMessageList::toBottomReloadsToTheNewest() {
    // Every page in once, so that the early message is known when the chat is opened again.
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    QVERIFY(pageEverythingIn());
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    QVERIFY(!model()->canFetchNext());
    const qint64 newest = idOf(model()->data(model()->index(model()->count() - 1, 0),
                                             int(ChatMessageModel::Role::Identificator)));
    QVERIFY(newest > 0);
    const qint64 early = carlIds_.at(5);
    QVERIFY(QMetaObject::invokeMethod(qvariant_cast<QObject*>(eval("pane")), "goToMessage",
                                      Q_ARG(QVariant, QVariant(QString::number(early)))));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(early) && onScreen(rowOf(early)), twocores::kWait);
    QVERIFY(waitIdle());
    QVERIFY(model()->canFetchNext());
    QVERIFY(!rowOf(newest));

    auto* toBottom = qvariant_cast<QQuickItem*>(eval("pane.toBottomButton"));
    QTRY_VERIFY(toBottom->isVisible());
    QTRY_COMPARE(idOf(eval("pane.messageIdInCenter")), early);
    QTest::mouseClick(
        window(), Qt::LeftButton, Qt::NoModifier,
        toBottom->mapToScene(QPointF(toBottom->width() / 2, toBottom->height() / 2)).toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(newest), twocores::kWait);
    QVERIFY(waitIdle());
    QVERIFY2(eval("pane.atEnd").toBool() && onScreen(rowOf(newest)), qPrintable(describe(newest)));
    QCOMPARE(eval("pane.messageJumpsList.length").toInt(), 0);
}

// A history taller than the rows the list builds, paged in whole: from its top, a jump to the
// newest message, loaded but with no row built, brings that message into view.
void TestMessageList::jumpToALoadedRowFarAway() {
    const Peer erin = addPeer(QStringLiteral("erin"), 0xE5);
    QVERIFY(erin.chat > 0);
    const QList<qint64> ids = store(erin, historytest::day(kDay1, 400));
    QCOMPARE(ids.size(), 400);
    QVERIFY(open(erin.chat));
    QVERIFY(waitIdle());
    QVERIFY(pageEverythingIn(12));
    QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
    QVERIFY(waitIdle());
    QVERIFY(model()->getMessageIndex(Int64(ids.last())) >= 0);
    QVERIFY(!rowOf(ids.last()));

    QVERIFY(QMetaObject::invokeMethod(qvariant_cast<QObject*>(eval("pane")), "goToMessage",
                                      Q_ARG(QVariant, QVariant(QString::number(ids.last())))));
    QTRY_VERIFY2_WITH_TIMEOUT(rowOf(ids.last()) && onScreen(rowOf(ids.last())),
                              qPrintable(describe(ids.last())), twocores::kWait);
}

// While the list scrolls, the rows on screen and near it draw into textures of their own, and
// no row far from it does; a moment after the last step none does, so that the rows at rest
// draw as always and hold no texture.
void TestMessageList::scrollingRowsDrawIntoTextures() {
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    const auto layered = [&] {
        QList<QQuickItem*> found;
        for (QQuickItem* row : rows()) {
            if (row->property("layered").toBool()) found << row;
        }
        return found;
    };
    // Placed where it opens, the list is at rest a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(layered().isEmpty(), twocores::kWait);
    const double height = list()->height();
    for (int step = 0; step < 5; ++step) {
        list()->setProperty("contentY", list()->property("contentY").toDouble() - 90);
        QTest::qWait(16);
    }
    const double top = list()->property("contentY").toDouble();
    int shown = 0;
    for (QQuickItem* row : rows()) {
        const bool layeredRow = row->property("layered").toBool();
        if (onScreen(row) && row->height() > 0) {
            ++shown;
            QVERIFY2(layeredRow, qPrintable(describe(idOf(row->property("messageId")))));
        }
        if (row->y() + row->height() < top - height || row->y() > top + 2 * height)
            QVERIFY2(!layeredRow, qPrintable(describe(idOf(row->property("messageId")))));
    }
    QVERIFY(shown > 3);
    QTRY_VERIFY_WITH_TIMEOUT(layered().isEmpty(), twocores::kWait);
    // And so do the rows' textures.
    int bubbles = 0;
    for (QQuickItem* row : rows()) {
        const auto* drawn = row->findChild<QQuickItem*>(QStringLiteral("drawn"));
        if (!drawn) continue;
        ++bubbles;
        const auto* layer = drawn->property("layer").value<QObject*>();
        QVERIFY(layer && !layer->property("enabled").toBool());
    }
    QVERIFY(bubbles > 3);
}

// A long text from another client, many screens tall, would make a texture of hundreds of
// megabytes (or more than the graphics card takes) at every scroll: it draws directly, the rows
// around it as the others do.
void TestMessageList::rowTallerThanTheListDrawsDirectly() {
    const Peer gina = addPeer(QStringLiteral("gina"), 0xA7);
    QVERIFY(gina.chat > 0);
    QList<Stored> history = historytest::day(kDay1, 12);
    history[6].text = QStringLiteral("a long line of a long text ").repeated(800);
    const QList<qint64> ids = store(gina, history);
    QCOMPARE(ids.size(), 12);
    QVERIFY(open(gina.chat));
    QVERIFY(waitIdle());
    // From the newest row up through the tall one and past it.
    int tallSeen = 0;
    int layeredOthers = 0;
    for (int step = 0; step < 400; ++step) {
        list()->setProperty("contentY", list()->property("contentY").toDouble() - 150);
        QTest::qWait(16);
        QQuickItem* tall = rowOf(ids.at(6));
        if (tall) {
            QVERIFY2(tall->height() > 2 * list()->height(), qPrintable(describe(ids.at(6))));
            QVERIFY2(!tall->property("layered").toBool(), qPrintable(describe(ids.at(6))));
            if (onScreen(tall)) ++tallSeen;
        }
        for (QQuickItem* row : rows()) {
            if (row != tall && row->property("layered").toBool()) ++layeredOthers;
        }
        if (tall && list()->property("contentY").toDouble() + list()->height() < tall->y()) break;
    }
    QVERIFY(tallSeen > 2);
    QVERIFY(layeredOthers > 0);
}

void TestMessageList::pendingLinkJumpsToItsMessage() {
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    const qint64 linked = carlIds_.at(20);
    QVERIFY(!rowOf(linked));
    AppLinkService* links = client_->appLinkService();
    links->openLink(AppLinkService::makeMessageUrl(Int64(carl_.chat), Int64(linked)));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(linked) && onScreen(rowOf(linked)), twocores::kWait);
    // The list took the link: it is no longer pending.
    QTRY_VERIFY_WITH_TIMEOUT(links->pendingAppUrl().isEmpty(), twocores::kWait);
    QCOMPARE(eval("pane.messageJumpsList.length").toInt(), 1);
}

void TestMessageList::ownMessageBringsTheViewDown() {
    QVERIFY(open(carl_.chat));
    QVERIFY(waitIdle());
    // Every page in, then far up.
    QVERIFY(pageEverythingIn());
    QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
    QVERIFY(waitIdle());
    QVERIFY(!list()->property("atYEnd").toBool());

    IMessageRepository* messages = Registry::objectAs<IMessageRepository>();
    QSignalSpy added(messages, &IMessageRepository::messageAdded);
    presenter()->sendTextMessage(QStringLiteral("Sent from far up"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), twocores::kWait);
    const qint64 own = added.last().value(1).toLongLong();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(own) && onScreen(rowOf(own)), twocores::kWait);
    QTRY_VERIFY(list()->property("atYEnd").toBool());
}

void TestMessageList::awayUserSendsNoReadReports() {
    client_->properties()->onAccountUserIdleChanged(true);
    QList<QPair<qint64, qint64>> sent;
    for (int i = 0; i < 3; ++i) {
        const QByteArrayList answer =
            twocores::words(peer_.ask("send " + peerChat_ + " away" + QByteArray::number(i)));
        QCOMPARE(answer.value(0), QByteArray("ok"));
        sent.append({0, answer.value(2).toLongLong()});
    }
    QVERIFY(open(bertChat_));
    QTRY_VERIFY_WITH_TIMEOUT(model()->count() >= 4, twocores::kWait);
    QTRY_VERIFY(eval("pane.initialized").toBool());
    QVERIFY(waitIdle());
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), 3, twocores::kWait);
    const qint64 lastPeerId = sent.last().second;
    // Shown, but no receipt: the peer still sees them delivered.
    QTest::qWait(1000);
    QVERIFY(peerMessage(lastPeerId).value(2).toInt() != int(CoreApi::MessageDeliveryStatus::Read));
    QCOMPARE(presenter()->unreadMessageCount(), 3);

    client_->properties()->onAccountUserIdleChanged(false);
    QTRY_COMPARE_WITH_TIMEOUT(peerMessage(lastPeerId).value(2).toInt(),
                              int(CoreApi::MessageDeliveryStatus::Read), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), 0, twocores::kWait);
}

// At the end of the chat, the user there: a burst from the other side is read as far as it
// shows, whether the list stands still or follows it, and only the rows below stay unread.
void TestMessageList::rowsThatShowAreRead() {
    QVERIFY(open(bertChat_));
    QVERIFY(waitIdle());
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), 0, twocores::kWait);
    // Sent at once, they come in a burst.
    const QList<qint64> burst = peerBurst("burst", 40);
    QCOMPARE(burst.size(), 40);
    QVERIFY(waitIdle());
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), rowsBelowView(burst),
                              twocores::kWait);
    QCOMPARE(qvariant_cast<QQuickItem*>(eval("pane.toBottomButton"))->isVisible(),
             rowsBelowView(burst) > 0);
    // Down to the end, all read: the next test's unread rows are its own.
    QVERIFY(QMetaObject::invokeMethod(qvariant_cast<QObject*>(eval("pane")), "goToLastMessage"));
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), 0, twocores::kWait);
}

// At the end of the chat, the user away: a burst is followed until its first row reaches the
// top, and coming back reads what shows, not the rows the list would have run past.
void TestMessageList::rowsThatComeWhileAwayStayUnread() {
    QVERIFY(open(bertChat_));
    QVERIFY(waitIdle());
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), 0, twocores::kWait);
    client_->properties()->onAccountUserIdleChanged(true);
    const QList<qint64> burst = peerBurst("away", 30);
    QCOMPARE(burst.size(), 30);
    QVERIFY(waitIdle());
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), 30, twocores::kWait);
    QVERIFY2(onScreen(rowOf(burst.first())) && qAbs(viewY(burst.first())) <= 1.0,
             qPrintable(describe(burst.first())));
    QVERIFY2(!onScreen(rowOf(burst.last())), qPrintable(describe(burst.last())));

    client_->properties()->onAccountUserIdleChanged(false);
    QVERIFY(waitIdle());
    const int below = rowsBelowView(burst);
    QVERIFY2(below > 0, qPrintable(describe(burst.last())));
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), below, twocores::kWait);
    QVERIFY(qvariant_cast<QQuickItem*>(eval("pane.toBottomButton"))->isVisible());
    QVERIFY(QMetaObject::invokeMethod(qvariant_cast<QObject*>(eval("pane")), "goToLastMessage"));
    QTRY_COMPARE_WITH_TIMEOUT(presenter()->unreadMessageCount(), 0, twocores::kWait);
}

void TestMessageList::newRowsUnderUnreadOnesStayBelow() {
    // Sent while no chat shows them: the chat open from before would have them read as they
    // come, its user being back.
    tester_.reset();
    root_.reset();
    QByteArrayList words;
    for (int i = 0; i < 20; ++i) words << "unread" + QByteArray::number(i);
    qint64 firstUnread = 0;
    for (const QByteArray& word : words) {
        const qint64 id = peerSends(word);
        QVERIFY(id > 0);
        if (!firstUnread) firstUnread = id;
    }
    QVERIFY(open(bertChat_));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(firstUnread) && onScreen(rowOf(firstUnread)), twocores::kWait);
    QVERIFY(waitIdle());
    QTRY_VERIFY(presenter()->unreadMessageCount() > 0);
    QVERIFY(!list()->property("atYEnd").toBool());
    const double firstAt = viewY(firstUnread);
    const int count = model()->count();

    const qint64 late = peerSends("late");
    QVERIFY(late > 0);
    QTRY_VERIFY_WITH_TIMEOUT(model()->count() > count, twocores::kWait);
    QVERIFY(waitIdle());
    QVERIFY(presenter()->unreadMessageCount() > 0);
    QVERIFY2(qAbs(viewY(firstUnread) - firstAt) <= 1.0,
             qPrintable(QStringLiteral("%1 %2").arg(viewY(firstUnread)).arg(firstAt)));
    QVERIFY(!onScreen(rowOf(late)));
    QVERIFY(qvariant_cast<QQuickItem*>(eval("pane.toBottomButton"))->isVisible());
}

void TestMessageList::screenshots() {
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        design_.setTheme(theme);
        QVERIFY(open(dora_.chat));
        QVERIFY(waitIdle());
        shoot(QStringLiteral("chat-") + theme);
    }
    design_.setTheme(QStringLiteral("light"));
}

int main(int argc, char** argv) {
    return qmltest::screensMain(argc, argv, [] { return std::make_unique<TestMessageList>(); });
}

#include "tst_messagelist.moc"
