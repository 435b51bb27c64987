// This core's front-end stream stalls (a frame header and then silence) or turns to garbage in
// the middle of a session: the session is dropped and made anew within 40 s, and the texts this
// core sends meanwhile reach the peer. A front end whose thread is held up for seconds, as on a
// loaded or swapping machine, delays a text but does not lose it.

#include <QRandomGenerator>
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "core/utils/core_config.h"
#include "twocoresfixture.h"

using namespace twocores;

class TestCoreFrontendWatchdog : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase() { startBoth({0xD1, 0xD2, 0x0D1D1, "anna-watchdog"}); }
    void cleanupTestCase() { stopBoth(); }
    void brokenStreamIsRemade_data();
    void brokenStreamIsRemade();
    void textSentWhileTheFrontendThreadIsBusyArrives();

private:
    // Anna's certificate sessions at the stand-in.
    QList<quint64> annaSessions() const {
        QList<quint64> ids;
        for (const nuvaro::standin::SessionInfo& s : server_->standin.server.sessions()) {
            if (s.loginHash == transfertest::loginHashOf(kAnna) &&
                s.state == nuvaro::standin::SessionInfo::State::LoggedInByCertificate)
                ids << s.id;
        }
        return ids;
    }
    qint64 chat_ = 0;
};

void TestCoreFrontendWatchdog::brokenStreamIsRemade_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("stalled frame") << QByteArray::fromHex("8b5affff") + QByteArray(16, 's');
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    QRandomGenerator random(640);
    for (char& c : garbage) c = char(random.bounded(256));
    QTest::newRow("garbage") << garbage;
}

void TestCoreFrontendWatchdog::brokenStreamIsRemade() {
    QFETCH(QByteArray, bytes);
    if (chat_ == 0) chat_ = openSingleChat(bertHash_);
    QVERIFY(chat_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(annaSessions().size(), 1, kWait);
    const quint64 broken = annaSessions().first();

    server_->standin.server.sendRaw(broken, bytes);
    const QByteArray tag = QByteArray(QTest::currentDataTag()).replace(' ', '-');
    QList<QByteArray> texts;
    for (int i = 0; i < 3; ++i) {
        texts << tag + '-' + QByteArray::number(i);
        qint64 sent = 0;
        auto result = UserMessagesModelInterface::Failure;
        onCoreThread([&] {
            result = messages()->sendChatMessage(chat_, QString::fromLatin1(texts.last()),
                                                 QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                                 CoreApi::SendOptions(), &sent);
        });
        QCOMPARE(result, UserMessagesModelInterface::Success);
    }
    // A new session, and the old one gone.
    QTRY_VERIFY_WITH_TIMEOUT(!annaSessions().isEmpty() && !annaSessions().contains(broken),
                             40000);
    QTRY_VERIFY_WITH_TIMEOUT(online(), kWait);
    for (const QByteArray& text : texts) {
        bool arrived = false;
        for (;;) {
            const QByteArrayList added = nextIncomingAtPeer();
            if (added.isEmpty()) break;
            if (QByteArray::fromBase64(added.at(4)) == text) {
                arrived = true;
                break;
            }
        }
        QVERIFY2(arrived, text.constData());
    }
}

void TestCoreFrontendWatchdog::textSentWhileTheFrontendThreadIsBusyArrives() {
    if (chat_ == 0) chat_ = openSingleChat(bertHash_);
    QVERIFY(chat_ > 0);
    QTRY_VERIFY_WITH_TIMEOUT(online(), kWait);
    // As deployed: the service's root is known, so a text is encrypted only for devices whose
    // certificates chain to it through the front end's intermediate.
    const ServiceDeployment deployed = Config::deployment();
    const auto restore = qScopeGuard([deployed] { Config::setDeployment(deployed); });
    ServiceDeployment withRoot = deployed;
    withRoot.rootCertificate = server_->standin.server.rootCertificatePem();
    Config::setDeployment(withRoot);
    // Right after it hands over bert's certificates, the front end's thread is held up for
    // longer than any wait another thread gives it: the text is encrypted meanwhile.
    QObject holder;
    auto held = std::make_shared<QMetaObject::Connection>();
    *held = connect(
        core_->frontendConnection_.get(),
        &FrontendConnectionInterface::callbackEncryptionCertsV4Result, &holder,
        [held] {
            QObject::disconnect(*held);
            QThread::msleep(4000);
        },
        Qt::DirectConnection);
    const QByteArray text = "sent while the front end was busy";
    qint64 sent = 0;
    onCoreThread([&] {
        messages()->sendChatMessage(chat_, QString::fromLatin1(text),
                                    QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                    CoreApi::SendOptions(), &sent);
    });
    QVERIFY(sent > 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Uploaded, kWait);
    QCOMPARE(QByteArray::fromBase64(nextIncomingAtPeer().value(4)), text);
}

QTEST_GUILESS_MAIN(TestCoreFrontendWatchdog)
#include "tst_corefrontendwatchdog.moc"
