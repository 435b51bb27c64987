/*
 * Checks that the smapi records fill their static field tables exactly once, even when two threads
 * create clients at the same moment. The first test starts from empty tables, releases both
 * threads together, and has them create a client and decode three JSON texts that build nested
 * records. It then compares the tables with the expected names. The second test creates one more
 * client and compares again, so it relies on the first having run before it; Qt Test runs slots in
 * the order they are declared.
 */
#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "codec.h"
#include "smapi/encryptheaderdata.h"
#include "smapi/getchatmessagesbyoffsetdata.h"
#include "smapi/getchatservicemessagesdata.h"
#include "smapi/getencryptheaderdata.h"
#include "smapi/smapiclient.h"

// Runs alone in its process: the first constructions of the records happen here.

using namespace Messenger;
using Messenger::smapi::client::SMAPIClient;

namespace {

// A reply whose reading builds the nested records for the first time.
const QByteArray kServiceReply =
    R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
    R"("messagesByChat":{"count":1,"0":{"__data_version__":1,"chatId":3,"messages":{"count":1,)"
    R"("0":{"__data_version__":1,"messageId":{"t":1,"c":2},"textMessageId":0,"senderId":"u",)"
    R"("senderMessageId":0,"created":5,"message":"m","encrypted":false,"fileList":{"count":1,)"
    R"("0":{"__data_version__":1,"fileId":"f","url":"u","size":1,"metaData":{"count":0}}}}}}}})";
// The nested message has data version 2, which adds "changed" to the older fields, and its
// fileList is null instead of a counted list.
const QByteArray kHistoryReply =
    R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
    R"("serializedMessages":{"count":1,"0":{"__data_version__":2,"messageId":1,)"
    R"("senderMessageId":2,"senderId":"u","created":3,"message":"m","encrypted":true,)"
    R"("fileList":null,"changed":4}},"haveMore":0})";
// This is a request body, not a reply. Decoding it builds the nested encrypt header, which the two
// replies above do not contain.
const QByteArray kEncryptedBody =
    R"({"__data_version__":3,"chatId":1,"senderMessageId":2,"encryptedData":"e",)"
    R"("certificateListHash":0,"encryptHeader":{"__data_version__":1,"hash":"h","data":null},)"
    R"("fileList":null,"editMessageId":null,"mentionList":{"count":0}})";

// Lists the field names of T in the order they were registered. It goes through the static table
// and creates no T, so calling it cannot itself cause a registration. A field registered twice
// would appear twice here and make the comparison fail.
template <class T>
QList<QByteArray> names() {
    QList<QByteArray> result;
    for (const SerializedDataInfo& info : T::__fields__()) {
        result.append(info.name);
    }
    return result;
}

using Names = QList<QByteArray>;

}  // namespace

class TestSmapiRegistration : public QObject {
    Q_OBJECT
private slots:
    // Has to stay the first slot, because it expects tables that nothing has filled yet.
    void clientsOnTwoThreadsRegisterOnce();
    void laterClientRegistersNothing();

private:
    // Not declared under slots, so Qt Test does not run it as a test of its own.
    void checkTables();
};

// Compares whole lists, so a missing, repeated or reordered field fails. QCOMPARE returns only
// from this helper when it fails; both callers therefore call it as their last step, with nothing
// after it that could run on bad tables.
void TestSmapiRegistration::checkTables() {
    QCOMPARE(names<PostChatMessageData_v1>(), (Names{"chatId", "senderMessageId", "data",
                                                     "fileList", "editMessageId", "mentionList"}));
    QCOMPARE(names<PostChatMessageResponseData_v1>(),
             (Names{"result", "senderMessageId", "messageId", "created"}));
    QCOMPARE(names<PostEncryptedChatMessageData_v1>(),
             (Names{"chatId", "senderMessageId", "encryptedData", "certificateListHash",
                    "encryptHeader", "fileList", "editMessageId", "mentionList"}));
    QCOMPARE(names<EncryptHeaderData_v1>(), (Names{"hash", "data"}));
    QCOMPARE(names<PostEncryptedChatMessageResponseData_v2>(),
             (Names{"result", "senderMessageId", "messageId", "certificates", "created"}));
    QCOMPARE(names<GetEncryptHeaderData_v1>(), (Names{"chatId", "hash"}));
    QCOMPARE(names<GetEncryptHeaderResponseData_v1>(), (Names{"result", "encryptHeader"}));
    QCOMPARE(names<GetChatMessagesByOffsetData_v1>(),
             (Names{"chatId", "fromMessageId", "offset", "count", "horizon"}));
    QCOMPARE(names<GetChatMessagesByOffsetResponseData_v1>(),
             (Names{"result", "serializedMessages", "haveMore"}));
    QCOMPARE(names<PostChatServiceMessageData_v1>(),
             (Names{"chatId", "senderMessageId", "encrypted", "message", "serviceData", "silent",
                    "fileList", "mentionList"}));
    QCOMPARE(names<PostChatServiceMessageResponseData_v1>(),
             (Names{"result", "senderMessageId", "messageId", "serviceMessageId", "haveMore"}));
    QCOMPARE(names<GetChatServiceMessagesItemData_v1>(), (Names{"chatId", "fromMessageId"}));
    QCOMPARE(names<GetChatServiceMessagesData_v1>(), (Names{"chatParameters", "count"}));
    QCOMPARE(names<GetChatServiceMessagesResponseData_v1>(), (Names{"result", "messagesByChat"}));
    QCOMPARE(names<SerializedChatServiceMessagesByChatData_v1>(), (Names{"chatId", "messages"}));
    QCOMPARE(names<SerializedChatServiceMessageData_v1>(),
             (Names{"messageId", "textMessageId", "senderId", "senderMessageId", "created",
                    "message", "encrypted", "fileList"}));
    QCOMPARE(names<PostPrepareFileUploadData_v1>(),
             (Names{"hash", "hashType", "contentType", "size"}));
    QCOMPARE(names<PostPrepareFileUploadResponseData_v1>(),
             (Names{"result", "fileId", "uploadUrl", "downloadUrl", "httpHeaders", "startFrom",
                    "chunkSize", "uploadExpire"}));
    QCOMPARE(names<PostAmplitudeStatisticsEventData_v1>(), (Names{"jsonString"}));
    QCOMPARE(names<PostAmplitudeStatisticsEventDataResponse_v1>(), (Names{"result"}));
    QCOMPARE(names<FileData_v1>(), (Names{"fileId", "url", "size", "metaData"}));
    QCOMPARE(names<SerializedChatMessageData_v1>(),
             (Names{"messageId", "senderMessageId", "senderId", "created", "message", "encrypted",
                    "fileList", "changed"}));
    // The index must agree with the field list: 6 names for the first record and 8 for the second,
    // as in the lists above.
    QCOMPARE(PostChatMessageData_v1::__index__().size(), 6);
    QCOMPARE(SerializedChatServiceMessageData_v1::__index__().size(), 8);
}

void TestSmapiRegistration::clientsOnTwoThreadsRegisterOnce() {
    // Proves that nothing in this process, static initialisation included, has filled these tables
    // before the threads start. Without this the race below could pass without testing a first
    // registration.
    QVERIFY(PostChatMessageData_v1::__fields__().isEmpty());
    QVERIFY(SerializedChatServiceMessageData_v1::__fields__().isEmpty());

    std::mutex mutex;
    std::condition_variable go;
    // Guarded by mutex. It counts the threads that have reached the starting point.
    int waiting = 0;
    // Both threads may add to it at once, outside the mutex, so it is atomic.
    std::atomic<int> readOk{0};
    auto work = [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The first thread raises the count to 1 and sleeps, giving up the lock. The second
            // raises it to 2, wakes the first and passes its own wait at once, as the condition
            // already holds. Both then go on at nearly the same time.
            ++waiting;
            go.notify_all();
            go.wait(lock, [&] { return waiting == 2; });
        }
        {
            // Created after the lock is released; holding it would make the threads construct
            // their clients one after the other and hide a race.
            SMAPIClient client;
            GetChatServiceMessagesResponseData_v1 service;
            GetChatMessagesByOffsetResponseData_v1 history;
            PostEncryptedChatMessageData_v3 encrypted;
            // A thread counts only if all three texts decode. The result is checked on the main
            // thread after the joins.
            if (codec::decode(DataSerializer::JsonStream, kServiceReply, &service) &&
                codec::decode(DataSerializer::JsonStream, kHistoryReply, &history) &&
                codec::decode(DataSerializer::JsonStream, kEncryptedBody, &encrypted)) {
                ++readOk;
            }
        }
    };
    std::thread first(work);
    std::thread second(work);
    // Both threads must have ended before the counter and the tables are read, since checkTables
    // takes no lock.
    first.join();
    second.join();
    QCOMPARE(readOk.load(), 2);
    checkTables();
}

// If construction registered again, the lists would be longer, for example 12 names instead of 6
// for the first record.
void TestSmapiRegistration::laterClientRegistersNothing() {
    SMAPIClient again;
    checkTables();
}

QTEST_GUILESS_MAIN(TestSmapiRegistration)
#include "tst_smapiregistration.moc"
