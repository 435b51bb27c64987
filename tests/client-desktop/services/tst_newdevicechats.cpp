#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "services/ichatservice.h"
#include "standin/frontendchats.h"

// What anna finds on a device she signs in on after bert wrote to her: the composition root over a
// real core and the stand-in, her first device and bert being the peer program. The texts were
// sealed for the first device alone.

class TestNewDeviceChats : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void unreadableCountIsClearedByReading();
    void openingTheChatFindsTheStoredOne();

private:
    CoreApi::ChatsGeneratedInterface* chats() { return api_->createChatsManager().get(); }
    int unread(qint64 chatId) {
        int count = -1;
        onCoreThread([&] { count = chats()->getChatUnreadMessageCount(chatId).value; });
        return count;
    }
    // The chat that counts unread messages; 0 while there is none.
    qint64 unreadChat() {
        qint64 found = 0;
        onCoreThread([&] {
            for (const qint64 id : chats()->getChatsList()) {
                if (chats()->getChatUnreadMessageCount(id).value > 0) found = id;
            }
        });
        return found;
    }

    qint64 bertChat_ = 0;
    qint64 openedChat_ = 0;
};

void TestNewDeviceChats::initTestCase() {
    makeClient();
    if (QTest::currentTestFailed()) return;
    QVERIFY(client_->initialize());

    PeerProcess firstAnna;
    QVERIFY(firstAnna.start(server_->standin.server.port(),
                            server_->standin.server.rootCertificatePem(), 30000));
    QVERIFY(firstAnna.ask("signin " + twocores::kAnna.toUtf8() + ' ' + twocores::kPassword,
                          twocores::kWait)
                .startsWith("ok signin "));
    startPeer();
    if (QTest::currentTestFailed()) return;
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    QCOMPARE(twocores::words(peer_.ask("send " + opened.value(2) + " before")).value(0),
             QByteArray("ok"));
    QVERIFY(!firstAnna.waitFor("added", twocores::kWait).isEmpty());
    QVERIFY(firstAnna.quit());

    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    // Opened at once, while the chats of the first synchronisation may still load.
    openedChat_ = openSingleChat(bertHash_);
    QTRY_VERIFY_WITH_TIMEOUT((bertChat_ = unreadChat()) > 0, twocores::kWait);
    QCOMPARE(unread(bertChat_), 1);
}

void TestNewDeviceChats::cleanupTestCase() {
    stopClient();
}

void TestNewDeviceChats::unreadableCountIsClearedByReading() {
    QVERIFY(bertChat_ > 0);
    // "Mark as read" of the chat list.
    client_->chatService()->requestClearChatUnreadMessageCount(bertChat_);
    QTRY_COMPARE_WITH_TIMEOUT(unread(bertChat_), 0, twocores::kWait);
    // The service no longer counts it either: a restart finds none.
    qint64 onServer = 0;
    onCoreThread([&] { onServer = chats()->getChatIdOnServer(bertChat_).value; });
    QTRY_COMPARE_WITH_TIMEOUT(server_->standin.server.chats().unreadCount(
                                  transfertest::loginHashOf(twocores::kAnna), onServer),
                              qint64(0), twocores::kWait);
}

void TestNewDeviceChats::openingTheChatFindsTheStoredOne() {
    QVERIFY(bertChat_ > 0);
    QCOMPARE(openedChat_, bertChat_);
    QCOMPARE(openSingleChat(bertHash_), bertChat_);
    int singles = 0;
    onCoreThread([&] {
        for (const qint64 id : chats()->getChatsList()) {
            if (chats()->getChatType(id).value == CoreApi::ChatType::Single) ++singles;
        }
    });
    QCOMPARE(singles, 1);
}

QTEST_MAIN(TestNewDeviceChats)
#include "tst_newdevicechats.moc"
