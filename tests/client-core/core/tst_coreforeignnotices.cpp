// Account notices over the stand-in. The peer (bert) posts into his chat with anna notices that a
// single chat was cleared, that a contact joined and that a device was authorised, naming a third
// account (carl) and himself: none of them clears a chat, renames or hides carl, hides bert or
// writes a device line. The same clearing notice from anna's own second device clears her chat
// with carl.

#include <QDataStream>
#include <QtTest>
#include <functional>

#include "core/api/messages/types/mimetypes.h"
#include "twocoresfixture.h"

using transfertest::loginHashOf;
using namespace twocores;

namespace {

const QString kCarl = QStringLiteral("carl");

QByteArray stream(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

// A published card that names its owner.
QByteArray card(const QString& name) {
    return stream([&](QDataStream& out) {
        out << qint8(1) << name << QString() << QByteArray() << qint8(0);
    });
}

}  // namespace

class TestCoreForeignNotices : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void noticesFromAnotherAccountDoNotAct();
    void clearingFromOwnDeviceActs();

private:
    // Anna's visible contact of the account and her single chat with it, holding one text.
    void chatWith(const QByteArray& hash, qint64& contact, qint64& chat, QList<qint64>& sent);
    // The peer's notice into its chat (0: to its own account's other devices).
    void notice(PeerProcess& peer, qint64 chat, const char* mimeType, const QByteArray& payload);
    QList<qint64> chatMessages(qint64 chat, const char* mimeType);
    QString name(qint64 contact);
    bool hidden(qint64 contact);
    bool exists(qint64 chat);

    qint64 carl_ = 0;
    qint64 carlChat_ = 0;
    QList<qint64> carlTexts_;
    qint64 bert_ = 0;
    qint64 bertChat_ = 0;
    QList<qint64> bertTexts_;
    // Anna's second device.
    PeerProcess ownDevice_;
};

void TestCoreForeignNotices::initTestCase() {
    startBoth({0xA4, 0xB4, 0x0A14A, "anna-notices"});
    if (QTest::currentTestFailed()) return;
    server_->addAccount(kCarl, 0xC4);
    chatWith(loginHashOf(kCarl), carl_, carlChat_, carlTexts_);
    chatWith(bertHash_, bert_, bertChat_, bertTexts_);
}

void TestCoreForeignNotices::cleanupTestCase() {
    if (ownDevice_.isRunning() && !ownDevice_.quit())
        qWarning().noquote() << ownDevice_.errorOutput();
    stopBoth();
}

void TestCoreForeignNotices::chatWith(const QByteArray& hash, qint64& contact, qint64& chat,
                                      QList<qint64>& sent) {
    chat = openSingleChat(hash, &contact);
    QVERIFY(chat > 0);
    onCoreThread([&] { core_->contactsModel_->updateContactHidden(contact, false, true); });
    QVERIFY(!hidden(contact));
    qint64 id = 0;
    onCoreThread([&] {
        messages()->sendChatMessage(chat, QStringLiteral("kept"),
                                    QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                    CoreApi::SendOptions(), &id);
    });
    QVERIFY(id > 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(id), Status::Uploaded, kWait);
    sent << id;
}

void TestCoreForeignNotices::notice(PeerProcess& peer, qint64 chat, const char* mimeType,
                                    const QByteArray& payload) {
    QCOMPARE(
        peer.ask("notice " + QByteArray::number(chat) + ' ' + mimeType + ' ' + payload.toHex()),
        QByteArray("ok notice"));
}

QList<qint64> TestCoreForeignNotices::chatMessages(qint64 chat, const char* mimeType) {
    QList<qint64> ids;
    onCoreThread(
        [&] { messages()->getChatMessagesWithMimeType(chat, QByteArray(mimeType), 0, 100, ids); });
    return ids;
}

QString TestCoreForeignNotices::name(qint64 contact) {
    QString value;
    onCoreThread([&] { core_->contactsModel_->getContactName(contact, value); });
    return value;
}

bool TestCoreForeignNotices::hidden(qint64 contact) {
    bool value = false;
    onCoreThread([&] { core_->contactsModel_->isContactHidden(contact, value); });
    return value;
}

bool TestCoreForeignNotices::exists(qint64 chat) {
    bool value = false;
    onCoreThread([&] { value = core_->chatsModel_->isChatExist(chat); });
    return value;
}

void TestCoreForeignNotices::noticesFromAnotherAccountDoNotAct() {
    QVERIFY(carlChat_ > 0 && bertChat_ > 0);
    const QByteArray carlHash = loginHashOf(kCarl);
    const QString carlName = name(carl_);
    const QByteArrayList opened = words(peer_.ask("open-single " + loginHashOf(kAnna).toHex()));
    QVERIFY2(opened.value(0) == "ok", opened.join(' ').constData());
    const qint64 atBert = opened.value(2).toLongLong();

    // The core's log areas start switched off, warnings too: the drops are to be seen.
    core_->setAdditionalFilterRules(QStringLiteral("c.mesgs.md.warning=true"));
    coretest::LogCapture log;
    ThreadSpy added(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    for (const QByteArray& named : {carlHash, bertHash_}) {
        notice(peer_, atBert, CoreApi::MIMETYPE_SERVICE_DELETESINGLECHATMESSAGES_V1,
               stream([&](QDataStream& out) { out << named; }));
    }
    notice(peer_, atBert, CoreApi::MIMETYPE_SERVICE_USER_JOINED_MESSENGER,
           stream([&](QDataStream& out) { out << carlHash << card(QStringLiteral("Mallory")); }));
    notice(peer_, atBert, CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED,
           stream([](QDataStream& out) {
               out << QByteArray("Evil laptop") << QByteArray("203.0.113.9") << QByteArray("x")
                   << qint64(12345);
           }));
    // Last: bert's own joined notice, which changes his card alone and is told in his chat.
    notice(peer_, atBert, CoreApi::MIMETYPE_SERVICE_USER_JOINED_MESSENGER,
           stream([&](QDataStream& out) { out << bertHash_ << card(QStringLiteral("Bert B")); }));

    const QString bertId = QString::fromLatin1(bertHash_.toHex().left(8));
    auto dropped = [&](int type) {
        return log.all().count(
            QStringLiteral("dropped type %1 from sender %2").arg(type).arg(bertId));
    };
    QTRY_COMPARE_WITH_TIMEOUT(dropped(8), 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(dropped(9), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(dropped(11), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        chatMessages(bertChat_, CoreApi::MIMETYPE_SERVICE_USER_JOINED_MESSENGER).size(), 1, kWait);

    // Both chats and their texts stay; carl keeps his name, neither contact is hidden.
    for (const auto& kept : {qMakePair(carlChat_, carlTexts_), qMakePair(bertChat_, bertTexts_)}) {
        QVERIFY(exists(kept.first));
        for (const qint64 id : kept.second) {
            qint64 chatOfMessage = 0;
            onCoreThread([&] { messages()->getMessageChatId(id, chatOfMessage); });
            QCOMPARE(chatOfMessage, kept.first);
        }
    }
    QCOMPARE(name(carl_), carlName);
    QVERIFY(!hidden(carl_));
    QVERIFY(!hidden(bert_));
    // No device line, wherever it would go.
    for (const QList<QVariant>& event : added) {
        QByteArray mime;
        onCoreThread([&] { messages()->getMessageMimeType(event.at(1).toLongLong(), mime); });
        QVERIFY2(!mime.startsWith(CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED), mime);
    }
    QVERIFY(chatMessages(bertChat_, CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED).isEmpty());
    // The drops name the type and the sender, never what the notice said.
    QVERIFY(!log.containsAny({"Evil laptop", "203.0.113.9", "Mallory"}));
}

void TestCoreForeignNotices::clearingFromOwnDeviceActs() {
    QVERIFY(carlChat_ > 0);
    QVERIFY(ownDevice_.start(server_->standin.server.port(),
                             server_->standin.server.rootCertificatePem()));
    const QByteArrayList signedIn =
        words(ownDevice_.ask("signin " + kAnna.toUtf8() + ' ' + kPassword));
    QCOMPARE(signedIn.value(0), QByteArray("ok"));
    QCOMPARE(QByteArray::fromHex(signedIn.value(3)), loginHashOf(kAnna));

    notice(ownDevice_, 0, CoreApi::MIMETYPE_SERVICE_DELETESINGLECHATMESSAGES_V1,
           stream([](QDataStream& out) { out << loginHashOf(kCarl); }));
    QTRY_VERIFY_WITH_TIMEOUT(!exists(carlChat_), kWait);
    qint64 chatOfMessage = -1;
    onCoreThread([&] { messages()->getMessageChatId(carlTexts_.first(), chatOfMessage); });
    QVERIFY(chatOfMessage != carlChat_);
    // Bert's chat was not named.
    QVERIFY(exists(bertChat_));
}

QTEST_GUILESS_MAIN(TestCoreForeignNotices)
#include "tst_coreforeignnotices.moc"
