/*
 * Tests how a PendingUpload is stored as bytes and restored, how it is built from message
 * attributes, and how it is turned into a FileInfo. The tests start from the record made by
 * filled(). Current bytes come from toByteArray(), while olderForm() writes the layouts of earlier
 * versions by hand, so that the reader's defaults for absent fields can be checked. Damaged input
 * must still yield a usable object, as the results are dereferenced without a null check.
 */
#include <QDataStream>
#include <QRandomGenerator>
#include <QtTest>

#include "core/api/messages/types/messageservicetypes.h"
#include "core/api/messages/types/pendingupload.h"

using namespace CoreApi::ApiV2;

namespace {

// Gives the persisted fields recognisable values, so that one which is lost or swapped with its
// neighbour shows up in roundTrip().
PendingUpload filled() {
    PendingUpload u;
    u.attributes.fileName = "report.pdf";
    u.attributes.mimeType = "application/pdf";
    u.attributes.senderDisplayName = "Rhea";
    u.attributes.thumbnail = QByteArray(5, 't');
    // The explicit length 9 (4 + 1 + 4) keeps the zero byte and what follows; without it the array
    // would end after "text".
    u.attributes.data = QByteArray("text\0tail", 9);
    u.attributes.attributes = 1;
    u.attributes.chatIdOnServer = 9001;
    u.attributes.groupChat = true;
    u.attributes.senderMessageId = 4242;
    u.attributes.chatId = 7;
    u.attributes.previewId = "p1";
    u.attributes.previewData = "pd";
    u.attributes.previewUrl = "https://x.example";
    u.attributes.encrypted = false;
    u.destination.senderHash = QByteArray(32, 's');
    u.destination.receivers = {QByteArray(32, 'r'), QByteArray(32, 'q')};
    u.destination.publicHeaderHash = QByteArray(32, 'h');
    u.destination.targetDeviceId = 55;
    u.destination.noPush = true;
    u.sourcePath = QStringLiteral("/.chats/7/report.pdf");
    u.blockDir = QStringLiteral("/tmp/uploads/4242/0");
    u.blocksMac = QByteArray(16, 'm');
    u.size.size = 300;
    u.size.fileSize = 12345;
    u.size.blocksCount = 3;
    u.uploadedBytes = 4096;
    u.fileHash = QByteArray(32, 'f');
    u.editMessageId = 77;
    u.inOrder = true;
    u.totalSize = 99999;
    u.uploadedBefore = 2048;
    u.mentions = {QByteArray(32, 'M')};
    // Not persisted.
    u.state = 3;
    u.sendAttempts = 2;
    u.serverMessageId = 8;
    u.uploadUrl = "u";
    u.downloadUrl = "d";
    u.fileId = "i";
    u.certificatesInfo.chatId = 7;
    u.certificatesInfo.key = QByteArray(32, 'k');
    return u;
}

// The byte form as an older writer made it: the fields of that version only.
QByteArray olderForm(const PendingUpload& u, qint8 version) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixes how Qt types are encoded, independent of the Qt the test is built with. Reader and
    // writer must agree on it.
    out.setVersion(QDataStream::Qt_5_4);
    // The version goes first because the stream has no field names: the reader needs it to know
    // which fields follow and in what order.
    out << version << u.attributes << u.destination << u.sourcePath << u.blockDir;
    // Present from version 3 on, and placed between blockDir and size, not appended at the end.
    if (version > 2)
        out << u.blocksMac;
    out << u.size << u.uploadedBytes << u.fileHash << u.editMessageId;
    if (version > 3)
        out << u.inOrder;
    // Present from version 5 on. The mentions are not written for any version here.
    if (version > 4)
        out << u.totalSize << u.uploadedBefore;
    return bytes;
}

}  // namespace

class TestPendingUpload : public QObject {
    Q_OBJECT
private slots:
    void roundTrip();
    void olderForms();
    void blocksMacFromDirectoryName();
    void damagedBytes();
    void fromAttributes();
    void fileInfo();
};

void TestPendingUpload::roundTrip() {
    const PendingUpload u = filled();
    // The id is handed in beside the bytes; filled() sets none, so 31 can only come from this
    // argument.
    const auto r = PendingUpload::fromByteArray(31, u.toByteArray());
    QCOMPARE(r->id, 31);
    QCOMPARE(r->attributes.fileName, u.attributes.fileName);
    QCOMPARE(r->attributes.mimeType, u.attributes.mimeType);
    QCOMPARE(r->attributes.senderDisplayName, u.attributes.senderDisplayName);
    QCOMPARE(r->attributes.thumbnail, u.attributes.thumbnail);
    QCOMPARE(r->attributes.data, u.attributes.data);
    QCOMPARE(r->attributes.attributes, u.attributes.attributes);
    QCOMPARE(r->attributes.chatIdOnServer, u.attributes.chatIdOnServer);
    QCOMPARE(r->attributes.groupChat, true);
    QCOMPARE(r->attributes.senderMessageId, u.attributes.senderMessageId);
    QCOMPARE(r->attributes.chatId, u.attributes.chatId);
    QCOMPARE(r->attributes.previewId, u.attributes.previewId);
    QCOMPARE(r->attributes.previewData, u.attributes.previewData);
    QCOMPARE(r->attributes.previewUrl, u.attributes.previewUrl);
    QCOMPARE(r->attributes.encrypted, false);
    QCOMPARE(r->destination.senderHash, u.destination.senderHash);
    QCOMPARE(r->destination.receivers, u.destination.receivers);
    QCOMPARE(r->destination.publicHeaderHash, u.destination.publicHeaderHash);
    QCOMPARE(r->destination.targetDeviceId, u.destination.targetDeviceId);
    QCOMPARE(r->destination.noPush, true);
    QCOMPARE(r->sourcePath, u.sourcePath);
    QCOMPARE(r->blockDir, u.blockDir);
    QCOMPARE(r->blocksMac, u.blocksMac);
    QCOMPARE(r->size.size, u.size.size);
    QCOMPARE(r->size.fileSize, u.size.fileSize);
    QCOMPARE(r->size.blocksCount, u.size.blocksCount);
    QCOMPARE(r->uploadedBytes, u.uploadedBytes);
    QCOMPARE(r->fileHash, u.fileHash);
    QCOMPARE(r->editMessageId, u.editMessageId);
    QCOMPARE(r->inOrder, true);
    QCOMPARE(r->totalSize, u.totalSize);
    QCOMPARE(r->uploadedBefore, u.uploadedBefore);
    QCOMPARE(r->mentions, u.mentions);
    // What is not persisted comes back at its default.
    QCOMPARE(r->state, 0);
    // The cast matches the field's type, as QCOMPARE needs both sides to have the same one.
    QCOMPARE(r->sendAttempts, quint16(0));
    QCOMPARE(r->serverMessageId, 0);
    QVERIFY(r->uploadUrl.isEmpty() && r->downloadUrl.isEmpty() && r->fileId.isEmpty());
    QCOMPARE(r->certificatesInfo.chatId, -1);
    QVERIFY(r->certificatesInfo.key.isEmpty());
    QCOMPARE(r->attributes.editMessageId, 0);
}

void TestPendingUpload::olderForms() {
    const PendingUpload u = filled();
    const auto v3 = PendingUpload::fromByteArray(1, olderForm(u, 3));
    QCOMPARE(v3->blocksMac, u.blocksMac);
    QCOMPARE(v3->editMessageId, u.editMessageId);
    // The source has true here, so false shows the default for a field that version 3 lacks.
    QCOMPARE(v3->inOrder, false);
    QCOMPARE(v3->totalSize, 0);

    const auto v4 = PendingUpload::fromByteArray(1, olderForm(u, 4));
    QCOMPARE(v4->inOrder, true);
    QCOMPARE(v4->totalSize, 0);
    QCOMPARE(v4->uploadedBefore, 0);

    const auto v5 = PendingUpload::fromByteArray(1, olderForm(u, 5));
    QCOMPARE(v5->totalSize, u.totalSize);
    QCOMPARE(v5->uploadedBefore, u.uploadedBefore);
    QVERIFY(v5->mentions.isEmpty());
}

void TestPendingUpload::blocksMacFromDirectoryName() {
    PendingUpload u = filled();
    // 16 bytes, which become a directory name of 32 hex digits.
    const QByteArray mac = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    u.blockDir = QStringLiteral("/tmp/uploads/") + QString::fromLatin1(mac.toHex());
    // Version 2 has no blocksMac field, so the value has to be recovered from the last part of
    // blockDir.
    QCOMPARE(PendingUpload::fromByteArray(1, olderForm(u, 2))->blocksMac, mac);
    // A directory named after the message holds no check value.
    u.blockDir = QStringLiteral("/tmp/uploads/4242/0");
    QVERIFY(PendingUpload::fromByteArray(1, olderForm(u, 2))->blocksMac.isEmpty());
}

void TestPendingUpload::damagedBytes() {
    const QByteArray whole = filled().toByteArray();
    // Tries every cut from zero bytes to one short of the whole, including cuts inside the mention
    // list, where a partly read list must not remain.
    for (int n = 0; n < whole.size(); ++n) {
        const auto r = PendingUpload::fromByteArray(2, whole.left(n));
        QCOMPARE(r->id, 2);
        QVERIFY(r->mentions.isEmpty());
    }
    // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
    QRandomGenerator random(34);
    for (int i = 0; i < 10000; ++i) {
        QByteArray bytes = whole;
        // One to six bytes are overwritten. The same position may be hit twice, or receive the
        // value it already had.
        const int flips = 1 + int(random.bounded(6));
        for (int f = 0; f < flips; ++f)
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
        const auto r = PendingUpload::fromByteArray(3, bytes);
        // Whatever was read fits in the input.
        QVERIFY(r->attributes.data.size() <= bytes.size());
        // A serialised byte array takes at least 4 bytes for its length, so n elements need 4n
        // bytes of input. A damaged count must not produce a longer list than that.
        QVERIFY(r->destination.receivers.size() <= bytes.size() / 4);
        QVERIFY(r->mentions.size() <= bytes.size() / 4);
    }
}

void TestPendingUpload::fromAttributes() {
    const PendingUpload source = filled();
    MessageDestinationInfo destination = source.destination;
    // filled() leaves auxId and the destination's mentions unset, so they get values here to show
    // that they are carried over.
    destination.auxId = 12;
    destination.mentions = {"m"};
    MessageUploadAttributes attributes = source.attributes;
    attributes.editMessageId = 66;
    const auto u = PendingUpload::fromAttributes(attributes, destination, "/up", 2);
    // The directory is built from the base path, the sender's message id 4242 and the last
    // argument, 2.
    QCOMPARE(u->blockDir, QStringLiteral("/up/4242/2"));
    // Taken from the attributes' own editMessageId, not from the 77 in source.
    QCOMPARE(u->editMessageId, 66);
    QCOMPARE(u->mentions, destination.mentions);
    QCOMPARE(u->destination.auxId, 12);
    QCOMPARE(u->certificatesInfo.chatId, -1);
    QCOMPARE(u->state, 0);
}

void TestPendingUpload::fileInfo() {
    PendingUpload u = filled();
    u.attributes.groupChat = false;
    u.destination.auxId = 3;
    u.certificatesInfo.devicesInfo.peerDeviceIds = {5, 6};
    u.certificatesInfo.devicesInfo.deviceIds = {1};
    u.certificatesInfo.setCertificates({"A", "B"});
    const QList<QByteArray> own{"C"};
    const FileInfo info = u.getFileInfo(own);
    // The server's chat id is used, not the local chatId 7.
    QCOMPARE(info.chatId, 9001);
    QCOMPARE(info.senderMessageId, 4242);
    // The hash covers the upload's certificates A and B together with the caller's own C.
    QCOMPARE(info.certificateListHash, CachedCertificatesInfo::calcCertificatesHash({"A", "B", "C"}));
    // Comes from size.fileSize; size.size holds 300.
    QCOMPARE(info.size, 12345);
    QCOMPARE(info.blocksCount, qint16(3));
    // Two receivers are set, yet one entry results: the first receiver, paired with all the peer
    // device ids.
    QCOMPARE(info.receiverDevices.size(), 1);
    QCOMPARE(info.receiverDevices.first().first, u.destination.receivers.first());
    QCOMPARE(info.receiverDevices.first().second, (QList<quint64>{5, 6}));
    QCOMPARE(info.deviceIds, QList<quint64>{1});
    QCOMPARE(info.downloadUrl, QByteArray("d"));
    QCOMPARE(info.editMessageId, 77);
    QCOMPARE(info.mentionList, u.mentions);

    // Without a receiver there is nobody to pair the device ids with, so the list stays empty
    // although the ids are still set.
    u.destination.receivers.clear();
    QVERIFY(u.getFileInfo(own).receiverDevices.isEmpty());
}

QTEST_APPLESS_MAIN(TestPendingUpload)
#include "tst_pendingupload.moc"
