/*
 * Runs the statistic service on one client shared by the whole class. The JSON builder is checked
 * first as a static function, with no core involved; the later slots click through C++, the
 * meta-object and QML and then count matching log lines. Qt Test runs the slots in declaration
 * order, and that order matters here: clicksReachTheCore signs in for those after it,
 * titlesNotLogged reads the log they filled, and stoppedCoreSendsNothing comes last because it
 * stops the core.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include "clientfixture.h"
#include "entries/imessagerepository.h"
#include "registry.h"
#include "services/statisticservice.h"
#include "ui/uiservice_qml.h"

// The statistic service of the composition root: the properties of its events, and its clicks
// reaching the core's service information on a running core, and nothing without one.

namespace {

const QString kSent14 = QStringLiteral("StatisticService::addEvent 14");
const QString kSent15 = QStringLiteral("StatisticService::addEvent 15");

}  // namespace

class TestStatisticService : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void properties_data();
    void properties();
    void clicksReachTheCore();
    void commentsByMessageIdNeedACachedMessage();
    void qmlReachesTheClientsService();
    void titlesNotLogged();
    void stoppedCoreSendsNothing();

private:
    StatisticService* service() { return client_->statisticService(); }
};

void TestStatisticService::initTestCase() {
    makeClient();
}

// In a full run the core has already been stopped by stoppedCoreSendsNothing when this is reached.
void TestStatisticService::cleanupTestCase() {
    stopClient();
}

// Runs after every test slot, and for properties after every data row.
void TestStatisticService::cleanup() {
    answers_.verify();
}

void TestStatisticService::properties_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("channel");
    // Empty: judged only by parsing it back.
    QTest::addColumn<QString>("exact");
    QTest::newRow("title alone") << "News" << QString()
                                 << R"({"Infobubble Title":"News"})";
    QTest::newRow("title in a channel") << "News" << "Daily"
                                        << R"({"Infobubble Title":"News","Channel Name":"Daily"})";
    QTest::newRow("quote and backslash") << R"(Say "hi" \ bye)" << QString()
                                         << R"({"Infobubble Title":"Say \"hi\" \\ bye"})";
    // Unescaped, this channel would close the string and the object early and leave text behind
    // it, so parsing would fail.
    QTest::newRow("quote in the channel") << "a" << R"(b"},"x":")" << QString();
    // Building the text with chained arg() calls would replace the markers inside the title
    // itself; the title read back would then differ.
    QTest::newRow("placeholders stay text") << "%2 and %1" << "%1" << QString();
    // JSON allows neither a raw line break nor a raw control character inside a string, so both
    // must come out escaped.
    QTest::newRow("line break and control") << QStringLiteral("one\ntwo\x01") << "c" << QString();
    QTest::newRow("non-ASCII") << QStringLiteral("Новости ✓") << QStringLiteral("Канал")
                               << QString();
    // An empty title keeps its key, while an empty channel drops its own.
    QTest::newRow("empty title") << QString() << QString() << R"({"Infobubble Title":""})";
}

void TestStatisticService::properties() {
    QFETCH(QString, title);
    QFETCH(QString, channel);
    QFETCH(QString, exact);
    const QString properties = StatisticService::bubbleProperties(title, channel);
    if (!exact.isEmpty()) QCOMPARE(properties, exact);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(properties.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(parsed.isObject());
    const QJsonObject object = parsed.object();
    QCOMPARE(object.value("Infobubble Title").toString(), title);
    // The member count catches a channel key written for an empty channel, and extra members:
    // "News" alone gives 1, "News" in "Daily" gives 2.
    QCOMPARE(object.size(), channel.isEmpty() ? 1 : 2);
    if (!channel.isEmpty()) {
        // The order is looked up in the raw text because QJsonObject sorts its keys and would list
        // the channel first in any case.
        QCOMPARE(object.value("Channel Name").toString(), channel);
        // Title first.
        QVERIFY(properties.indexOf("\"Infobubble Title\"") <
                properties.indexOf("\"Channel Name\""));
    }
}

// The core discards the events; the service's note of each one is what shows it went.
void TestStatisticService::clicksReachTheCore() {
    QVERIFY(client_->initialize());
    QVERIFY(service());
    // As a QObject child, the service is deleted with the client.
    QCOMPARE(service()->parent(), client_.get());
    startAndSignIn();
    // A failed check inside the helper returns only from the helper, so the failure has to be
    // asked for here.
    if (QTest::currentTestFailed()) return;
    service()->infoBubbleClicked(QStringLiteral("Spring sale"));
    service()->infoBubbleClicked(QStringLiteral("Spring sale"), QStringLiteral("Daily digest"));
    service()->infoBubbleCommentsClicked(QStringLiteral("Spring sale"),
                                         QStringLiteral("Daily digest"));
    // Called by name, which works only if the form with the title alone is known to the
    // meta-object. The result is not looked at: a failed call shows as one 15 event instead of
    // two.
    QMetaObject::invokeMethod(service(), "infoBubbleCommentsClicked",
                              Q_ARG(QString, QStringLiteral("Spring sale")));
    settle();
    // Totals, not differences, since no earlier slot clicks anything; the later slots compare with
    // a count taken beforehand.
    QCOMPARE(log_->count(kSent14), 2);
    QCOMPARE(log_->count(kSent15), 2);
}

void TestStatisticService::commentsByMessageIdNeedACachedMessage() {
    auto* messages = Registry::objectAs<IMessageRepository>();
    QVERIFY(messages);
    const qint64 id = 0x7fff0001;
    // The first half means something only while the message is not cached.
    QVERIFY(!messages->findMessage(id));
    const int sent = log_->count(kSent15);
    service()->infoBubbleCommentsClickedByMessageId(id);
    settle();
    QCOMPARE(log_->count(kSent15), sent);

    // A message the core cannot read is cached as unsupported, without a title.
    messages->requestMessage(id, answers_.delegate<qint64, const QSharedPointer<MessageEntry>&>(
                                     "message"));
    QVERIFY(answers_.waitFor("message", 1));
    QVERIFY(messages->findMessage(id));
    service()->infoBubbleCommentsClickedByMessageId(id);
    settle();
    // Exactly one more: the cached entry is enough for the event, even with no title to put in it.
    QCOMPARE(log_->count(kSent15), sent + 1);
}

// The chat screen calls the singleton with the title alone or with the channel too.
void TestStatisticService::qmlReachesTheClientsService() {
    // The types have to be registered before the component is compiled, or its import would not
    // resolve.
    UiService_QML::initTypes(nullptr, nullptr, nullptr, nullptr);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nimport com.desktop.project 1.0\n"
                      "QtObject {\n"
                      "    property var service: StatisticService\n"
                      "    Component.onCompleted: {\n"
                      "        StatisticService.infoBubbleClicked(\"Spring sale\")\n"
                      "        StatisticService.infoBubbleCommentsClicked(\"Spring sale\", \"Daily\")\n"
                      "    }\n"
                      "}\n",
                      QUrl());
    // Taken before create(), which runs Component.onCompleted, and so both clicks, before it
    // returns.
    const int sent14 = log_->count(kSent14);
    const int sent15 = log_->count(kSent15);
    const std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    // QML must see the client's own instance, not a second one made for the engine.
    QCOMPARE(probe->property("service").value<QObject*>(),
             static_cast<QObject*>(service()));
    settle();
    QCOMPARE(log_->count(kSent14), sent14 + 1);
    QCOMPARE(log_->count(kSent15), sent15 + 1);
}

void TestStatisticService::titlesNotLogged() {
    const QString printed = log_->all();
    // Proves the log holds sent events; on an empty log the two checks below would pass for
    // nothing.
    QVERIFY(printed.contains(kSent14));
    QVERIFY(!printed.contains(QStringLiteral("Spring sale")));
    QVERIFY(!printed.contains(QStringLiteral("Daily digest")));
}

void TestStatisticService::stoppedCoreSendsNothing() {
    client_->coreService()->stopCore(answers_.delegate<CoreApi::OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    QVERIFY(!client_->getServiceInfoManager());
    // The part common to both event texts, so one count covers 14 and 15.
    const int sent = log_->count(QStringLiteral("StatisticService::addEvent"));
    service()->infoBubbleClicked(QStringLiteral("News"));
    service()->infoBubbleCommentsClicked(QStringLiteral("News"), QStringLiteral("Daily"));
    service()->infoBubbleCommentsClickedByMessageId(0x7fff0001);
    QCoreApplication::processEvents();
    QCOMPARE(log_->count(QStringLiteral("StatisticService::addEvent")), sent);
}

// No GUI application is needed, as the QML above creates only a QtObject.
QTEST_GUILESS_MAIN(TestStatisticService)
#include "tst_statisticservice.moc"
