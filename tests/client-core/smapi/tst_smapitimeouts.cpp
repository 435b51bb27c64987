#include <QElapsedTimer>
#include <QtTest>

#include "smapi/smapiclient.h"
#include "standin/messageservice/messageservice.h"

// The engine's own inactivity timeout at its default of 10000 ms. The three slow answers run
// side by side, so the whole test takes about 15 s.

using namespace Messenger;
using Messenger::smapi::client::SMAPIClient;
using Messenger::smapi::client::SMAPIClientError;
using nuvaro::standin::MessageService;

class TestSmapiTimeouts : public QObject {
    Q_OBJECT
private slots:
    void defaultTimeout();
};

void TestSmapiTimeouts::defaultTimeout() {
    MessageService service;
    QVERIFY(service.start());
    const QByteArray token = service.mintToken("alice");
    service.addChat(1, {"alice"});
    service.addChat(2, {"alice"});
    service.addChat(3, {"alice"});

    // One endpoint per behaviour: a server silent past the timeout, a 15 s drip with a length,
    // the same without one.
    MessageService::Knobs stall;
    // 12000 ms lies past the 10000 ms timeout, so an error that comes before 12000 ms was caused
    // by the timeout and not by the late answer.
    stall.stallMs = 12000;
    service.setKnobs("/amplitude_statistics_event", stall);
    MessageService::Knobs withLength;
    withLength.dripMs = 15000;
    withLength.dripWithLength = true;
    service.setKnobs("/chat_message_v2", withLength);
    // Copied from withLength, so the two drips differ only in whether a length is sent.
    MessageService::Knobs withoutLength = withLength;
    withoutLength.dripWithLength = false;
    service.setKnobs("/chat_service_message", withoutLength);

    SMAPIClient client;
    client.setHosts({service.baseUrl()});
    client.setAccessToken(token);
    client.setSerializerType(DataSerializer::JsonStream);

    QElapsedTimer clock;
    // Zero means no answer yet; the wait below ends when all three times are above zero.
    qint64 stalledAt = 0;
    qint64 withLengthAt = 0;
    qint64 withoutLengthAt = 0;
    Error stalled;
    Error dripped;
    Error chunked;
    PostChatMessageResponseData reply;
    // The handlers are connected before any request is sent, so no answer can be missed.
    connect(&client, &SMAPIClient::postAmplitudeStatisticsEventResponse, this,
            [&](qint64, Error error) {
                stalled = error;
                stalledAt = clock.elapsed();
            });
    connect(&client, &SMAPIClient::postChatMessageResponse, this,
            [&](qint64, Error error, const PostChatMessageResponseData& response) {
                dripped = error;
                reply = response;
                withLengthAt = clock.elapsed();
            });
    connect(&client, &SMAPIClient::postChatServiceMessageResponse, this, [&](qint64, Error error) {
        chunked = error;
        withoutLengthAt = clock.elapsed();
    });

    // Started before the first request, so the measured times include sending and the lower bounds
    // hold for all three.
    clock.start();
    PostAmplitudeStatisticsEventData_v1 event;
    event.jsonString = "{}";
    QVERIFY(client.postAmplitudeStatisticsEvent(event) > 0);
    PostChatMessageData_v3 message;
    message.chatId = 2;
    message.senderMessageId = 8;
    message.data = "slow";
    QVERIFY(client.postChatMessage(message) > 0);
    PostChatServiceMessageData_v2 service_message;
    service_message.chatId = 3;
    service_message.message = "slow";
    QVERIFY(client.postChatServiceMessage(service_message) > 0);

    // Runs the event loop while it waits. The 25000 ms limit leaves about 10 s beyond the longest
    // answer.
    QTRY_VERIFY_WITH_TIMEOUT(stalledAt > 0 && withLengthAt > 0 && withoutLengthAt > 0, 25000);
    QVERIFY2(stalled == SMAPIClientError::NetworkError, stalled.errorString().constData());
    // At least the full timeout, yet before the server would have answered.
    QVERIFY(stalledAt >= 10000 && stalledAt < 12000);
    QVERIFY2(chunked == SMAPIClientError::NetworkError, chunked.errorString().constData());
    // The error must arrive before the 15000 ms drip could have ended, so the data trickling in
    // did not keep this request alive.
    QVERIFY(withoutLengthAt >= 10000 && withoutLengthAt < 15000);
    QVERIFY2(dripped == CommonError::Success, dripped.errorString().constData());
    // Success well after 10000 ms shows that the timeout did not cut this answer off. The bound is
    // 1000 ms below the drip time to allow for timing differences.
    QVERIFY(withLengthAt >= 14000);
    // The body arrived whole: it returns the sender's id 8 sent above, and the chat's first
    // message has id 1.
    QCOMPARE(long(reply.senderMessageId), 8l);
    QCOMPARE(*reply.messageId.value, 1l);
}

QTEST_GUILESS_MAIN(TestSmapiTimeouts)
#include "tst_smapitimeouts.moc"
