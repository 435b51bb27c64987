// Links in the chats facade: internal URL types, the referrer of a message and what comments
// chats read back from theirs, instant views through the messages model, and the comments
// information of a link with its commentators, asked of the stand-in.

#include <QSignalSpy>
#include <QtTest>

#include "chatsfacadetestsupport.h"
#include "core/utils/core_config.h"
#include "standin/frontendchats.h"
#include "standin/linkpreview.h"
#include "standin/standincontrol.h"

using chatsfacadetest::SendingRig;
using CoreApi::IVForCommentsChatResult;
using CoreApi::IVForMessageResult;
using CoreApi::IVUrlInfo;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;

namespace {

const QString kLogin = QStringLiteral("lena");
const QString kOther = QStringLiteral("otto");
const QString kPassword = QStringLiteral("links pass");

// Expected links are built from the configured scheme at run time, so most rows follow a change of
// configuration without edits.
QString scheme() {
    return Config::internalScheme();
}

// Standard alphabet with padding, and the result goes into a query unescaped. Whoever reads a
// referrer must therefore take "+" literally and not as a space, and must not cut a value at a
// trailing "=".
QString b64(const QByteArray& utf8) {
    return QString::fromLatin1(utf8.toBase64());
}

// Base64 of this title holds "+", "/" and "=" padding.
const QByteArray kTitle = "Zeitung \xc3\xa4 \xc3\xbc ?>>>  \xc3\xbf";
// Holds "&", "=" and a two-byte UTF-8 letter of its own. Without the Base64 step the "&b=" would
// split off as another parameter of the referrer.
const QByteArray kUrl = "https://example.org/news?a=1&b=\xc3\xa9";
const QByteArray kNormalized = "example.org/news?a=1&b=\xc3\xa9";

// The referrer a message with kUrl, kNormalized and kTitle in chat 501 has.
QString fullReferrer(qint64 chid = 501) {
    // arg() binds before the concatenation, so it fills only the first literal. With the default
    // the text starts "://message?chid=501&msgid=0&url=", in the same parameter order that
    // referrerToMessage() expects from the controller.
    return scheme() + QStringLiteral("://message?chid=%1&msgid=0&url=").arg(chid) + b64(kUrl) +
           QStringLiteral("&normalizedUrl=") + b64(kNormalized) + QStringLiteral("&title=") +
           b64(kTitle);
}

// The description is the same for each preview; what the tests vary are the three fields that can
// end up in a referrer or a request.
nuvaro::standin::LinkPreview preview(const QByteArray& url, const QByteArray& normalized,
                                     const QByteArray& title) {
    nuvaro::standin::LinkPreview p;
    p.url = url;
    p.normalizedUrl = normalized;
    p.title = title;
    p.description = "text";
    return p;
}

QByteArray commentatorCard(const QString& name) {
    QByteArray card;
    // The order and types of the writes are the layout: one byte, two strings, one byte array. A
    // reader has to take them in the same order, and the fixed stream version keeps the bytes
    // independent of the Qt the test is built with.
    QDataStream out(&card, QIODevice::WriteOnly);
    out.setVersion(16);
    out << qint8(1) << name << QStringLiteral("Firm") << QByteArray("avatar");
    return card;
}

// What a delegate received, and how often.
template <typename Result, typename Info>
struct Answer {
    // Stays 0 until the delegate runs, which lets a test tell "not answered yet" from an answer
    // that happens to carry default values.
    int calls = 0;
    Result result{};
    Info info{};
    // The lambda keeps a pointer to this object, so an Answer must stay alive and in place,
    // neither moved nor copied, while its request can still be answered. Delivery is direct: the
    // fields are set by the time the emit that brings the answer returns, so tests compare them
    // without running an event loop.
    Delegate<Result, const Info&> delegate() {
        return Delegate<Result, const Info&>(DirectDelivery, [this](Result r, const Info& i) {
            ++calls;
            result = r;
            info = i;
        });
    }
};
using IVAnswer = Answer<IVForMessageResult, IVUrlInfo>;
using UrlAnswer = Answer<CoreApi::IVForUrlResult, IVUrlInfo>;
using CommentsChatAnswer = Answer<IVForCommentsChatResult, IVUrlInfo>;
using ProcessAnswer = Answer<CoreApi::ProcessUrlForMessageResult, CoreApi::ProcessUrlInfo>;

// Comments chats stored beside the rig's chats, named after their referrers.
struct LinksRig {
    // The hook runs while the member rig is still being constructed. That is why addChats() works
    // on the reference it is handed and must not touch the member.
    LinksRig() : rig([this](SendingRig& r) { return addChats(r); }) {}

    // Stores one group chat for each referrer and remembers its local id under the chat's name. It
    // stops with false at the first chat that can't be stored, leaving the later ones out of the
    // map.
    bool addChats(SendingRig& r) {
        // Each entry departs from the full form in one respect that matters to a reader: a
        // parameter left out, another host or scheme, a chat id that doesn't parse or isn't
        // stored, or a zero byte inside the link.
        const QList<QPair<QString, QString>> referrers = {
            {QStringLiteral("full"), fullReferrer()},
            {QStringLiteral("no title"),
             scheme() + QStringLiteral("://message?chid=501&msgid=0&url=") + b64(kUrl) +
                 QStringLiteral("&normalizedUrl=") + b64(kNormalized)},
            {QStringLiteral("no normalized url"),
             scheme() + QStringLiteral("://message?chid=501&msgid=0&url=") + b64(kUrl)},
            {QStringLiteral("opench"), scheme() + QStringLiteral("://opench?chid=501")},
            {QStringLiteral("other scheme"),
             QStringLiteral("https://message?chid=501&url=") + b64(kUrl)},
            {QStringLiteral("chid not a number"),
             scheme() + QStringLiteral("://message?chid=x1&msgid=0&url=") + b64(kUrl)},
            {QStringLiteral("unknown chid"),
             scheme() + QStringLiteral("://message?chid=777&msgid=0")},
            {QStringLiteral("url with zero byte"),
             scheme() + QStringLiteral("://message?chid=501&msgid=0&url=") +
                 b64(QByteArray("https://a.example/\0tail", 23)) +
                 QStringLiteral("&normalizedUrl=") + b64("a.example/")},
        };
        // Incremented before use, so the eight chats get server ids 901 to 908. These must stay
        // clear of 501, the single chat the referrers point to, and of 777, which has to remain
        // unknown.
        qint64 idOnServer = 900;
        for (const auto& entry : referrers) {
            ChatsLocalStorageInterface::ChatInfo info;
            info.idOnServer = ++idOnServer;
            info.chatName = entry.first;
            info.referrer = entry.second;
            // Filled in by addNewGroupChat(), so the members can only be added afterwards; the
            // short-circuit in the condition keeps that order.
            qint64 id = 0;
            // A chat is loaded with its members.
            if (!r.chatsStorage->addNewGroupChat(info, &id) ||
                !r.chatsStorage->addMembersToChat(id, {{r.me, {}, QString()}})) {
                return false;
            }
            // Reached only when both the chat and its member are stored, so an id found in the map
            // belongs to a complete chat.
            comments.insert(entry.first, id);
        }
        return true;
    }

    // A text message in the single chat (server id 501) with a verified link preview.
    qint64 linked(const nuvaro::standin::LinkPreview& p, nuvaro::standin::StandinControl& control) {
        // The certificate and the key that signs the preview below come from the same control. The
        // certificate is handed over first, so that it is there when processPreview() gets the
        // signed data.
        emit rig.transfer->callbackContentCertReceived(control.contentCertificatePem());
        const qint64 id = rig.sent(rig.single, QString::fromUtf8(p.url));
        const QByteArray data =
            nuvaro::standin::signedLinkPreview(p, control.contentPrivateKeyPem());
        // Gives 0 in place of the message id when the preview is not accepted. Callers check for
        // that first, so a rejected preview is not mistaken for a wrong referrer or request.
        return rig.messages->processPreview(rig.messages->getMessageById(id), data) ? id : 0;
    }

    // With no request recorded the index is -1, and value() then returns a default-constructed
    // request instead of failing an assertion. A test that expected a request fails on its
    // comparison and goes on to report it. With several requests in flight this gives the newest
    // one only.
    messagesmodeltest::RecordingTransfer::IVRequest lastIVRequest() const {
        return rig.transfer->ivRequests.value(rig.transfer->ivRequests.size() - 1);
    }

    // Filled while the rig is built, so it comes first.
    QHash<QString, qint64> comments;
    SendingRig rig;
};

}  // namespace

class TstChatsLinks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void internalUrlType_data();
    void internalUrlType();
    void referrerToMessage_data();
    void referrerToMessage();
    void readingReferrers_data();
    void readingReferrers();
    void answeredAtOnce();
    void webLinksAskTheService_data();
    void webLinksAskTheService();
    void ivForUrl();
    void ivAnswersFindTheirRequests_data();
    void ivAnswersFindTheirRequests();
    void ivForMessage();
    void ivForCommentsChat();
    void processUrlForMessage();
    void pendingAnswersEndWithDeinitialisation();
    void commentsInfoWithCommentators();

private:
    // Lives from initTestCase() to cleanupTestCase(), so whatever a test creates on it is still
    // there for the tests that follow.
    std::unique_ptr<nettest::Standin> standin_;
    // Used by commentsInfoWithCommentators() alone, the one test here that logs in.
    nettest::DeviceKeys keys_;
};

void TstChatsLinks::initTestCase() {
    // Debug output of these categories is turned off only when the environment sets no rules,
    // which leaves whoever runs the test able to switch it on.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    }
    // Qt can pass a type through a queued connection only once it is registered, so this is done
    // before the first test runs.
    qRegisterMetaType<CoreApi::ChatCommentsInfoByUrlResult>();
    standin_ = std::make_unique<nettest::Standin>();
    QVERIFY(standin_->isListening());
    for (const QString& login : {kLogin, kOther}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    // The account has to exist before a device is issued for it, hence the loop above comes first.
    keys_ = standin_->issueDevice(kLogin, 0x51A);
    // Checked here so that missing keys are reported as such and not later as a login that times
    // out.
    QVERIFY(!keys_.certificatePem.isEmpty());
}

void TstChatsLinks::cleanupTestCase() {
    // Qt Test calls this even after a failed initTestCase(); resetting a pointer that was never
    // filled does nothing.
    standin_.reset();
}

// The numbers are what the controller returns: 1 for the host "opench", 2 for "message" and 0 for
// everything else. Both the scheme and the host have to match.
void TstChatsLinks::internalUrlType_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("type");
    QTest::newRow("opench") << scheme() + QStringLiteral("://opench?chid=5&key=7") << 1;
    QTest::newRow("message") << scheme() + QStringLiteral("://message?chid=5") << 2;
    QTest::newRow("opench, other scheme") << QStringLiteral("https://opench?chid=5") << 0;
    // The host is compared with its case intact. QUrl::host() gives host names in lower case, so a
    // reader relying on it would see "message" and return 2 here.
    QTest::newRow("host in capitals") << scheme() + QStringLiteral("://Message?chid=5") << 0;
    // "%65" is the letter "e", so the host reads "opench" once decoded and the type is 1. Decoding
    // therefore has to happen before the comparison.
    QTest::newRow("host percent-encoded") << scheme() + QStringLiteral("://op%65nch?chid=5") << 1;
    // User, port and path play no part: of "u@message:80/x" only "message" counts.
    QTest::newRow("with user and port") << scheme() + QStringLiteral("://u@message:80/x") << 2;
    QTest::newRow("unknown host") << scheme() + QStringLiteral("://profile?id=5") << 0;
    QTest::newRow("not a URL") << QStringLiteral("just words") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TstChatsLinks::internalUrlType() {
    QFETCH(QString, url);
    QFETCH(int, type);
    QCOMPARE(CoreApi::ChatsController::getInternalUrlType(url), type);
}

void TstChatsLinks::referrerToMessage_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("normalized");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("tail");
    // Expected values start after the scheme, which the test puts in front when it compares.
    const QString base = QStringLiteral("://message?chid=501&msgid=0");
    QTest::newRow("url, normalized url and title")
        << kUrl << kNormalized << kTitle
        << base + QStringLiteral("&url=") + b64(kUrl) + QStringLiteral("&normalizedUrl=") +
               b64(kNormalized) + QStringLiteral("&title=") + b64(kTitle);
    // Without a normalized URL the plain one is left out as well, although the preview has it. The
    // two travel together or not at all, while the title doesn't depend on them.
    QTest::newRow("no normalized url: only the title")
        << kUrl << QByteArray() << kTitle << base + QStringLiteral("&title=") + b64(kTitle);
    // An empty title drops the whole parameter; the referrer does not end in a bare "&title=".
    QTest::newRow("no title") << kUrl << kNormalized << QByteArray()
                              << base + QStringLiteral("&url=") + b64(kUrl) +
                                     QStringLiteral("&normalizedUrl=") + b64(kNormalized);
}

void TstChatsLinks::referrerToMessage() {
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, normalized);
    QFETCH(QByteArray, title);
    QFETCH(QString, tail);
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    const qint64 message = links.linked(preview(url, normalized, title), standin_->control());
    QVERIFY(message != 0);
    // Result 0 goes with a usable value and 1 with an empty one, as the unknown message id at the
    // end of this test shows.
    const CoreApi::StringResult referrer = rig.controller->getReferrerToMessage(message);
    QCOMPARE(referrer.result, 0);
    QCOMPARE(referrer.value, scheme() + tail);

    // A message without a preview ends after the message id; unknown ones fail.
    const qint64 plain = rig.sent(rig.single, QStringLiteral("no link here"));
    QCOMPARE(rig.controller->getReferrerToMessage(plain).value,
             scheme() + QStringLiteral("://message?chid=501&msgid=0"));
    const CoreApi::StringResult unknown = rig.controller->getReferrerToMessage(987654);
    QCOMPARE(unknown.result, 1);
    QVERIFY(unknown.value.isEmpty());
}

// Column by column these are the answers of four controller calls for one chat. They fail
// independently: a referrer may give its link and still not lead to a chat, or lead to a chat and
// still not allow an instant view.
void TstChatsLinks::readingReferrers_data() {
    QTest::addColumn<QString>("chat");
    QTest::addColumn<int>("urlResult");
    QTest::addColumn<QString>("originalUrl");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("refersToSingle");
    QTest::addColumn<int>("ivResult");
    const QString url = QString::fromUtf8(kUrl);
    // The chat's name serves both as the name of the row and as the key under which the test finds
    // the chat's id.
    auto row = [](const char* chat, int urlResult, const QString& originalUrl, const QString& title,
                  bool refersToSingle, int ivResult) {
        QTest::newRow(chat) << QString::fromLatin1(chat) << urlResult << originalUrl << title
                            << refersToSingle << ivResult;
    };
    row("full", 0, url, QString::fromUtf8(kTitle), true, -1);
    // Without a title in the referrer the chat's name stands in.
    row("no title", 0, url, QStringLiteral("no title"), true, -1);
    // The link alone is enough for the original URL, but an instant view needs the normalized one
    // too. Compare "no title", which has both and is asked for.
    row("no normalized url", 0, url, QStringLiteral("no normalized url"), true, 2);
    row("opench", 1, QString(), QStringLiteral("opench"), false, 2);
    row("other scheme", 1, QString(), QStringLiteral("other scheme"), false, 2);
    // The link is read although the chat id "x1" is not a number; only the way back to the chat
    // fails.
    row("chid not a number", 0, url, QStringLiteral("chid not a number"), false, 2);
    // A message referrer without a link still gives result 0, with an empty value, whereas
    // "opench" gives 1. A caller can't take 0 to mean that there is a link.
    row("unknown chid", 0, QString(), QStringLiteral("unknown chid"), false, 2);
    // This name is not in the map, so the test falls back to an id that no chat has. The instant
    // view then answers 1, apart from the 2 used for a chat whose referrer won't do.
    row("unknown chat", 1, QString(), QString(), false, 1);
}

// What each comments chat reads back; ivResult -1: the instant view is asked for.
void TstChatsLinks::readingReferrers() {
    QFETCH(QString, chat);
    QFETCH(int, urlResult);
    QFETCH(QString, originalUrl);
    QFETCH(QString, title);
    QFETCH(bool, refersToSingle);
    QFETCH(int, ivResult);
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    const qint64 chatId = links.comments.value(chat, 424242);

    const CoreApi::StringResult url = rig.controller->getChatIVOriginalUrl(chatId);
    QCOMPARE(url.result, urlResult);
    QCOMPARE(url.value, originalUrl);
    const CoreApi::StringResult name = rig.controller->getChatIVTitle(chatId);
    // The title fails only for a chat that doesn't exist. A referrer without a title, or one that
    // can't be read at all, still gives 0 and the chat's name.
    QCOMPARE(name.result, links.comments.contains(chat) ? 0 : 1);
    QCOMPARE(name.value, title);
    const CoreApi::Int64Result referred = rig.controller->getReferrerChatIdForCommentsChat(chatId);
    QCOMPARE(referred.result, refersToSingle ? 0 : 1);
    // A failed lookup has to leave the value at 0, so no stray chat id comes out beside the error.
    QCOMPARE(referred.value, refersToSingle ? rig.single : 0);

    CommentsChatAnswer answer;
    rig.controller->requestIVForCommentsChat(chatId, answer.delegate());
    if (ivResult < 0) {
        // Nothing answers the recorded request in this test, so a call at this point would mean
        // that the controller had made up an answer.
        QCOMPARE(answer.calls, 0);
        QCOMPARE(rig.transfer->ivRequests.size(), 1);
    } else {
        QCOMPARE(answer.calls, 1);
        QCOMPARE(int(answer.result), ivResult);
        QVERIFY(answer.info.originalUrl.isEmpty());
        QVERIFY(rig.transfer->ivRequests.isEmpty());
    }
}

void TstChatsLinks::answeredAtOnce() {
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    Answer<CoreApi::ProcessUrlResult, CoreApi::ProcessUrlInfo> processed;
    // Only web links can be the service's own.
    const QString url = QStringLiteral("mailto:ann@example.org");
    rig.controller->requestProcessUrl(url, processed.delegate());
    // The answer has come before requestProcessUrl() returns, and the link comes back as its own
    // resolved form with kind 0. No request is recorded for it, as the end of this test checks.
    QCOMPARE(processed.calls, 1);
    QCOMPARE(processed.result, CoreApi::ProcessUrlResult::Success);
    QCOMPARE(processed.info.url, url);
    QCOMPARE(processed.info.resolvedUrl, url);
    QCOMPARE(processed.info.kind, 0);
    QCOMPARE(processed.info.internalUrlType, 0);

    // Both answers go into one list, so a missing, doubled or reordered call changes the list and
    // fails the comparison.
    QList<QPair<int, int>> counts;
    const CoreApi::ChatByUrlCommentsCountResultDelegate count(
        DirectDelivery, [&counts](CoreApi::ChatByUrlCommentsCountResult result, int value) {
            counts << qMakePair(int(result), value);
        });
    rig.controller->requestChatByUrlCommentsCount(QStringLiteral("example.org/x"), count);
    rig.controller->requestChatByUrlCommentsCount(QString(), count);
    QCOMPARE(counts, (QList<QPair<int, int>>{{0, 10}, {0, 10}}));
    QVERIFY(rig.transfer->ivRequests.isEmpty());
}

void TstChatsLinks::webLinksAskTheService_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("urlType");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("internalType");
    // The internal links in these rows spell out their scheme instead of calling scheme(). Types 1
    // and 2 can only be expected for them while the configured scheme is the same one.
    const QString join = QStringLiteral("nuvaro://opench?chid=7&key=9");
    // The mark was the only parameter, so the "?" goes with it: ".../c/7.9?nvr_msg_id=12" is asked
    // as ".../c/7.9".
    QTest::newRow("a chat's link clicked in a message")
        << "https://nuvaro.test/c/7.9?nvr_msg_id=12" << QByteArray("https://nuvaro.test/c/7.9")
        << false << 2 << join << 2 << 1;
    // Only the mark is cut out. "?a=b&nvr_msg_id=3" becomes "?a=b", and the rest of the query
    // reaches the service unchanged.
    QTest::newRow("a message's link")
        << "https://nuvaro.test/m/1?a=b&nvr_msg_id=3" << QByteArray("https://nuvaro.test/m/1?a=b")
        << false << 2 << "nuvaro://message?chid=7&mid=1" << 2 << 2;
    QTest::newRow("another site") << "https://example.org/x" << QByteArray("https://example.org/x")
                                  << false << 1 << "https://example.org/x" << 0 << 0;
    // The refused answer carries type 2 and an internal link on purpose. Neither may be used: the
    // expected kind is 0 and the link stays as clicked.
    QTest::newRow("refused") << "http://example.org/y" << QByteArray("http://example.org/y")
                             << true << 2 << join << 0 << 0;
}

// A web link is classified by the service, asked without the shell's message mark; what the
// service does not call internal stays as clicked for the browser.
void TstChatsLinks::webLinksAskTheService() {
    QFETCH(QString, url);
    QFETCH(QByteArray, asked);
    QFETCH(bool, refused);
    QFETCH(int, urlType);
    QFETCH(QString, resolved);
    QFETCH(int, kind);
    QFETCH(int, internalType);
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    Answer<CoreApi::ProcessUrlResult, CoreApi::ProcessUrlInfo> processed;
    rig.controller->requestProcessUrl(url, processed.delegate());
    QCOMPARE(processed.calls, 0);
    QCOMPARE(rig.transfer->ivRequests.size(), 1);
    QCOMPARE(links.lastIVRequest().url, asked);
    IVUrlInfo info;
    info.url = resolved;
    info.urlType = urlType;
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId,
                                        refused ? Api::IVRefused3 : Api::IVSuccess, info);
    QCOMPARE(processed.calls, 1);
    // Success even when the service refuses, since the caller still gets something to open: the
    // clicked link.
    QCOMPARE(processed.result, CoreApi::ProcessUrlResult::Success);
    QCOMPARE(processed.info.url, url);
    // The service's link is taken over for kind 2 alone. The clicked URL, mark included, is
    // reported in any case.
    QCOMPARE(processed.info.resolvedUrl, kind == 2 ? resolved : url);
    QCOMPARE(processed.info.kind, kind);
    QCOMPARE(processed.info.internalUrlType, internalType);
}

void TstChatsLinks::ivForUrl() {
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    const QString url = QStringLiteral("https://example.org/\u00e4");
    UrlAnswer ok;
    rig.controller->requestIVForUrl(url, ok.delegate());
    QCOMPARE(ok.calls, 0);
    QCOMPARE(links.lastIVRequest().url, url.toUtf8());
    QVERIFY(links.lastIVRequest().normalizedUrl.isEmpty());
    IVUrlInfo info;
    info.url = QStringLiteral("https://iv.example.org/a");
    info.urlType = 1;
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVSuccess, info);
    QCOMPARE(ok.calls, 1);
    QCOMPARE(ok.result, CoreApi::IVForUrlResult::Success);
    // The emitted info leaves originalUrl unset; the controller fills it with the URL it was asked
    // for, on failure too, so a caller can match an answer to its link.
    QCOMPARE(ok.info.originalUrl, url);
    QCOMPARE(ok.info.url, info.url);
    QCOMPARE(ok.info.urlType, 1);

    UrlAnswer failed;
    rig.controller->requestIVForUrl(url, failed.delegate());
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVRefused3, info);
    QCOMPARE(failed.calls, 1);
    QCOMPARE(failed.result, CoreApi::IVForUrlResult::Failed);
    QCOMPARE(failed.info.originalUrl, url);
    // Answered once: a later answer reaches neither.
    UrlAnswer third;
    rig.controller->requestIVForUrl(url, third.delegate());
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVSuccess, info);
    QCOMPARE(ok.calls, 1);
    QCOMPARE(failed.calls, 1);
    QCOMPARE(third.calls, 1);
}

void TstChatsLinks::ivAnswersFindTheirRequests_data() {
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("answered in order") << false << false;
    QTest::newRow("answered in reverse order") << true << false;
    QTest::newRow("the later answered first, the earlier refused") << true << true;
}

// Two requests in flight: each answer goes to the request it answers, whatever the order.
void TstChatsLinks::ivAnswersFindTheirRequests() {
    QFETCH(bool, reversed);
    QFETCH(bool, firstFails);
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    const QString first = QStringLiteral("https://example.org/first");
    const QString second = QStringLiteral("https://example.org/second");
    UrlAnswer one;
    UrlAnswer two;
    rig.controller->requestIVForUrl(first, one.delegate());
    rig.controller->requestIVForUrl(second, two.delegate());
    QCOMPARE(rig.transfer->ivRequests.size(), 2);
    // Both requests are taken by position, because lastIVRequest() would only return the second.
    // Their ids are what ties each answer to its delegate.
    const auto firstRequest = rig.transfer->ivRequests.at(0);
    const auto secondRequest = rig.transfer->ivRequests.at(1);
    QCOMPARE(firstRequest.url, first.toUtf8());
    IVUrlInfo firstInfo;
    firstInfo.url = QStringLiteral("https://iv.example.org/first");
    IVUrlInfo secondInfo;
    secondInfo.url = QStringLiteral("https://iv.example.org/second");
    auto answerFirst = [&] {
        emit rig.transfer->callbackIVResult(
            firstRequest.requestId, firstFails ? Api::IVRefused3 : Api::IVSuccess, firstInfo);
    };
    auto answerSecond = [&] {
        emit rig.transfer->callbackIVResult(secondRequest.requestId, Api::IVSuccess, secondInfo);
    };
    if (reversed) {
        answerSecond();
        // Checked between the two answers: a controller that served the oldest request first,
        // whatever the id, would already have called the other delegate.
        QCOMPARE(one.calls, 0);
        answerFirst();
    } else {
        answerFirst();
        QCOMPARE(two.calls, 0);
        answerSecond();
    }
    QCOMPARE(one.calls, 1);
    QCOMPARE(two.calls, 1);
    QCOMPARE(one.info.originalUrl, first);
    QCOMPARE(one.result,
             firstFails ? CoreApi::IVForUrlResult::Failed : CoreApi::IVForUrlResult::Success);
    // The refused answer does carry firstInfo.url, yet the delegate must get an empty one. Only
    // originalUrl survives a refusal.
    QCOMPARE(one.info.url, firstFails ? QString() : firstInfo.url);
    QCOMPARE(two.info.originalUrl, second);
    QCOMPARE(two.result, CoreApi::IVForUrlResult::Success);
    QCOMPARE(two.info.url, secondInfo.url);
}

void TstChatsLinks::ivForMessage() {
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    IVAnswer none;
    // A message without a preview is answered inside the call, and no request goes out.
    rig.controller->requestIVForMessage(rig.sent(rig.single, QStringLiteral("plain")),
                                        none.delegate());
    QCOMPARE(none.calls, 1);
    QCOMPARE(none.result, IVForMessageResult::NoPreview);
    QVERIFY(rig.transfer->ivRequests.isEmpty());

    const qint64 message = links.linked(preview(kUrl, kNormalized, kTitle), standin_->control());
    QVERIFY(message != 0);
    IVAnswer answer;
    rig.controller->requestIVForMessage(message, answer.delegate());
    QCOMPARE(links.lastIVRequest().url, kUrl);
    // The message's preview supplies the normalized URL as well, unlike requestIVForUrl(), which
    // has none to send.
    QCOMPARE(links.lastIVRequest().normalizedUrl, kNormalized);
    IVUrlInfo info;
    // Set to a wrong value on purpose: the controller has to overwrite it with the link from the
    // message's preview, whatever the service sends.
    info.originalUrl = QStringLiteral("replaced");
    info.url = QStringLiteral("https://iv.example.org/n");
    info.urlType = 3;
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVSuccess, info);
    QCOMPARE(answer.calls, 1);
    QCOMPARE(answer.result, IVForMessageResult::Success);
    QCOMPARE(answer.info.originalUrl, QString::fromUtf8(kUrl));
    QCOMPARE(answer.info.url, info.url);

    IVAnswer failed;
    // The same message may be asked for again. The earlier answer is not reused, so this second
    // request goes out and can fail by itself.
    rig.controller->requestIVForMessage(message, failed.delegate());
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVRefused3, info);
    QCOMPARE(failed.result, IVForMessageResult::RequestFailed);
    QCOMPARE(failed.info.originalUrl, QString::fromUtf8(kUrl));
}

void TstChatsLinks::ivForCommentsChat() {
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    CommentsChatAnswer answer;
    rig.controller->requestIVForCommentsChat(links.comments.value(QStringLiteral("full")),
                                             answer.delegate());
    // Both values come out of the chat's referrer, decoded from Base64 to the exact bytes that
    // addChats() put in.
    QCOMPARE(links.lastIVRequest().url, kUrl);
    QCOMPARE(links.lastIVRequest().normalizedUrl, kNormalized);
    IVUrlInfo info;
    info.url = QStringLiteral("https://iv.example.org/c");
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVSuccess, info);
    QCOMPARE(answer.calls, 1);
    QCOMPARE(answer.result, IVForCommentsChatResult::Success);
    QCOMPARE(answer.info.originalUrl, QString::fromUtf8(kUrl));
    QCOMPARE(answer.info.url, info.url);

    // The link travels whole; the answer shows it up to its zero byte.
    CommentsChatAnswer failed;
    rig.controller->requestIVForCommentsChat(
        links.comments.value(QStringLiteral("url with zero byte")), failed.delegate());
    // The link is 18 bytes, the zero byte and 4 more, 23 in all. The size has to be given, because
    // the constructor would otherwise stop at the zero byte and the comparison would miss a cut
    // link.
    QCOMPARE(links.lastIVRequest().url, QByteArray("https://a.example/\0tail", 23));
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVRefused3, info);
    QCOMPARE(failed.calls, 1);
    QCOMPARE(failed.result, IVForCommentsChatResult::RequestFailed);
    QCOMPARE(failed.info.originalUrl, QStringLiteral("https://a.example/"));
}

void TstChatsLinks::processUrlForMessage() {
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    ProcessAnswer none;
    // An id that belongs to no message gets the same result as a message without a preview.
    rig.controller->requestProcessUrlForMessage(987654, none.delegate());
    QCOMPARE(none.calls, 1);
    QCOMPARE(none.result, CoreApi::ProcessUrlForMessageResult::NoPreview);
    QVERIFY(none.info.url.isEmpty());

    const qint64 message = links.linked(preview(kUrl, kNormalized, kTitle), standin_->control());
    QVERIFY(message != 0);
    struct Row {
        Api::IVResult result;
        int kind;
        QString resolved;
        int expectedResult;
        int internalType;
    };
    const QString internal = scheme() + QStringLiteral("://opench?chid=5&key=9");
    // The internal type is worked out only for kind 2 and only from the resolved link. The first
    // row gives 1, the second has the same link but kind 1 and gives 0, and the third has kind 2
    // but a web link and gives 0.
    const QList<Row> rows = {
        {Api::IVSuccess, 2, internal, 0, 1},
        {Api::IVSuccess, 1, internal, 0, 0},
        {Api::IVSuccess, 2, QStringLiteral("https://example.org/"), 0, 0},
    };
    for (const Row& row : rows) {
        ProcessAnswer answer;
        rig.controller->requestProcessUrlForMessage(message, answer.delegate());
        QCOMPARE(links.lastIVRequest().url, kUrl);
        // Only the URL is sent here, although the preview has a normalized form that
        // requestIVForMessage() would send along.
        QVERIFY(links.lastIVRequest().normalizedUrl.isEmpty());
        IVUrlInfo info;
        info.url = row.resolved;
        info.urlType = row.kind;
        emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, row.result, info);
        QCOMPARE(answer.calls, 1);
        QCOMPARE(int(answer.result), row.expectedResult);
        QCOMPARE(answer.info.url, QString::fromUtf8(kUrl));
        QCOMPARE(answer.info.resolvedUrl, row.resolved);
        // Kind and resolved link are passed on as the service gave them, so kind 1 stays 1.
        // requestProcessUrl() differs: it turns the service's type 1 into kind 0 and keeps the
        // clicked link.
        QCOMPARE(answer.info.kind, row.kind);
        QCOMPARE(answer.info.internalUrlType, row.internalType);
    }
    ProcessAnswer failed;
    rig.controller->requestProcessUrlForMessage(message, failed.delegate());
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVRefused3,
                                        IVUrlInfo());
    QCOMPARE(failed.result, CoreApi::ProcessUrlForMessageResult::RequestFailed);
    QCOMPARE(failed.info.url, QString::fromUtf8(kUrl));
    QVERIFY(failed.info.resolvedUrl.isEmpty());
}

// A facade initialised again does not hand a new answer to a request of its earlier life.
void TstChatsLinks::pendingAnswersEndWithDeinitialisation() {
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    UrlAnswer stale;
    rig.controller->requestIVForUrl(QStringLiteral("https://example.org/old"), stale.delegate());
    // The first request is still open at this point. Were it kept across the restart and its id
    // given out again, the answer below would reach the old delegate.
    rig.controller->deinitialize();
    QVERIFY(rig.controller->initialize());
    UrlAnswer fresh;
    rig.controller->requestIVForUrl(QStringLiteral("https://example.org/new"), fresh.delegate());
    emit rig.transfer->callbackIVResult(links.lastIVRequest().requestId, Api::IVSuccess,
                                        IVUrlInfo());
    QCOMPARE(stale.calls, 0);
    QCOMPARE(fresh.calls, 1);
    QCOMPARE(fresh.info.originalUrl, QStringLiteral("https://example.org/new"));
}

// Two links asked for at once each get their own answer; commentators become contacts, a known
// person keeps their contact and a commentator without a hash is left out.
void TstChatsLinks::commentsInfoWithCommentators() {
    LinksRig links;
    QVERIFY(links.rig.ready);
    SendingRig& rig = links.rig;
    rig.client.loginByCertificate(kLogin, keys_);
    QVERIFY(rig.client.waitForConnectionState(nettest::ConnState::LoggedInByCertificate));

    auto& chats = standin_->server.chats();
    const QByteArray otherHash = nuvaro::standin::StandinControl::loginHash(kOther);
    const qint64 talk = chats.createGroupChat(otherHash, "Talk", {});
    const qint64 quiet = chats.createGroupChat(otherHash, "Quiet", {});
    const QByteArray talkUrl = chats.chatLink(talk)->first;
    const QByteArray quietUrl = chats.chatLink(quiet)->first;
    // Taken from the contacts model, so the commentator listed under this hash is the person the
    // rig already knows.
    const QByteArray peerHash = rig.contacts.model->getHash(rig.peer);
    QVERIFY(!peerHash.isEmpty());
    nuvaro::standin::UrlInfo info;
    // The count is independent of the list below: 7 comments, but only three commentators named.
    info.commentsCount = 7;
    // One case each: a hash no contact has, an empty hash and the hash of a known contact. Only
    // the middle one is to be left out.
    info.lastComments = {{QByteArray(32, '\x5a'), commentatorCard(QStringLiteral("Nora"))},
                         {QByteArray(), commentatorCard(QStringLiteral("Nobody"))},
                         {peerHash, commentatorCard(QStringLiteral("Peer"))}};
    // Set for one link only. The other chat keeps its defaults, which must come back as Ok with
    // count 0 and no commentators, not as an error.
    chats.setUrlInfo(talkUrl, info);

    struct Got {
        int calls = 0;
        CoreApi::ChatCommentsInfoByUrlResult result{};
        // Starts at -1 because 0 is a real answer for the quiet chat.
        int count = -1;
        QList<qint64> ids;
    };
    auto delegate = [](Got& got) {
        // The inner lambda refers to the caller's Got itself, so both objects are declared before
        // the requests and outlive the waits below.
        return CoreApi::ChatCommentsInfoByUrlResultDelegate(
            DirectDelivery, [&got](CoreApi::ChatCommentsInfoByUrlResult result, int count,
                                   const QList<qint64>& ids) {
                ++got.calls;
                got.result = result;
                got.count = count;
                got.ids = ids;
            });
    };
    Got quietGot;
    Got talkGot;
    rig.controller->requestChatCommentsInfoByUrl(QString::fromUtf8(quietUrl), delegate(quietGot));
    rig.controller->requestChatCommentsInfoByUrl(QString::fromUtf8(talkUrl), delegate(talkGot));
    // These answers arrive through the event loop, which QTRY_COMPARE keeps running while it
    // waits. Waiting for each in turn makes no assumption about which comes first.
    QTRY_COMPARE(talkGot.calls, 1);
    QTRY_COMPARE(quietGot.calls, 1);
    QCOMPARE(talkGot.result, CoreApi::ChatCommentsInfoByUrlResult::Ok);
    QCOMPARE(talkGot.count, 7);
    // The ids keep the order of the commentators: a new contact for "Nora", nothing for the one
    // without a hash, then the peer's existing id and not a second contact.
    QCOMPARE(talkGot.ids, (QList<qint64>{-3, rig.peer}));
    QCOMPARE(quietGot.result, CoreApi::ChatCommentsInfoByUrlResult::Ok);
    QCOMPARE(quietGot.count, 0);
    QVERIFY(quietGot.ids.isEmpty());
    QString name;
    // Shows that -3 is a real contact in the model and that its name was read from the
    // commentator's card.
    QCOMPARE(rig.contacts.model->getContactName(-3, name), 0);
    QCOMPARE(name, QStringLiteral("Nora"));
}

// Runs on a QCoreApplication, which supplies the event loop without needing a display.
QTEST_GUILESS_MAIN(TstChatsLinks)
#include "tst_chatslinks.moc"
