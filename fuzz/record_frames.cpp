// The readers that take records out of binary front-end frames: the file list (a count and
// that many byte arrays, each one file record) and the optional chat-info list (one byte array
// holding the list in the binary encoding). The first input byte picks the reader.
//
// Properties: a list never holds more items than the frame has bytes for; a frame that ends
// early leaves the file list empty; an accepted chat-info list reads the same after a round
// trip through the writer.

#include <QDataStream>
#include <experimental/optional>

#include "recordtarget.h"
#include "serialization/filedata.h"
#include "serialization/qdatastreamserializer.h"

namespace {

using ChatInfoList = std::experimental::optional<QList<Messenger::ChatUserInfoData_v2>>;
using Messenger::FileData_v1;

QByteArray infoFrame(const ChatInfoList& list) {
    Messenger::QDataStreamSerializer writer;
    writer.initialize();
    Messenger::serialize_wrapper(&writer, nullptr, list);
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << QByteArray(reinterpret_cast<const char*>(writer.data()), int(writer.size()));
    return frame;
}

QByteArray fileFrame(const QList<FileData_v1>& files) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(files.size());
    for (const FileData_v1& file : files) {
        out << fuzz::writeRecord(Messenger::DataSerializer::QDataStream, file);
    }
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const bool files = input.byte() & 1;
    const QByteArray frame = input.rest();
    QDataStream stream(frame);
    if (files) {
        QList<FileData_v1> list;
        stream >> list;
        FUZZ_CHECK(list.size() <= frame.size() / 4, "more files than the frame has room for");
        FUZZ_CHECK(stream.status() == QDataStream::Ok || list.isEmpty(),
                   "a damaged frame left files behind");
        return 0;
    }
    ChatInfoList list;
    stream >> list;
    if (stream.status() != QDataStream::Ok || !list) {
        return 0;
    }
    // The optional list's own read is not reported: only a list that reads back whole from
    // what the writer makes of it is compared.
    const QByteArray written = infoFrame(list);
    ChatInfoList again;
    QDataStream reread(written);
    reread >> again;
    FUZZ_CHECK(reread.status() == QDataStream::Ok && again, "a written list does not read back");
    FUZZ_CHECK(infoFrame(again) == written, "a chat-info list changed on its way round");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    const QList<QByteArray> records = fuzz::recordSeeds(Messenger::DataSerializer::QDataStream);
    QList<Messenger::ChatUserInfoData_v2> infos;
    for (const QByteArray& record : records) {
        Messenger::ChatUserInfoData_v2 info;
        bool error = false;
        fuzz::readRecord(Messenger::DataSerializer::QDataStream, record, &info, &error);
        infos << info;
    }
    seeds << QByteArray(1, '\0') + infoFrame(ChatInfoList());
    seeds << QByteArray(1, '\0') + infoFrame(ChatInfoList(infos));

    FileData_v1 file;
    file.fileId = "F";
    file.url = "https://files.example/F";
    file.size = 99;
    file.metaData->append(Messenger::MetaDataItem{"w", "int", "640"});
    seeds << QByteArray(1, '\1') + fileFrame({});
    seeds << QByteArray(1, '\1') + fileFrame({file, FileData_v1(), file});
    return seeds;
}
