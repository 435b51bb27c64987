// The stored push payload of a message: its framing around the encrypted block.
//
// Properties: a read payload holds no more bytes than the input; its written form is no longer
// than what was read and reads back the same.

#include "core/api/messages/pushpayload.h"
#include "fuzzsupport.h"

namespace {

using CoreApi::ApiV2::PushPayload;

PushPayload sample(int blockSize) {
    PushPayload p;
    p.leading = QByteArray("push-id");
    p.value = 0x0102030405060708LL;
    p.flag = true;
    p.encryptedBlock = QByteArray(32, 'h') + QByteArray(blockSize, 'x');
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray bytes = fuzz::bytes(data, size);
    PushPayload payload;
    if (!CoreApi::ApiV2::readPushPayload(bytes, payload)) {
        return 0;
    }
    FUZZ_CHECK(payload.leading.size() + payload.encryptedBlock.size() <= bytes.size(),
               "a payload holds more than the input");
    const QByteArray written = CoreApi::ApiV2::writePushPayload(payload);
    FUZZ_CHECK(written.size() <= bytes.size(), "a payload wrote more than it read");
    PushPayload again;
    FUZZ_CHECK(CoreApi::ApiV2::readPushPayload(written, again), "a written payload did not read");
    FUZZ_CHECK(again.leading == payload.leading && again.value == payload.value &&
                   again.unused == payload.unused && again.flag == payload.flag &&
                   again.encryptedBlock == payload.encryptedBlock,
               "a payload changed on its way round");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    for (int blockSize : {0, 40, 300}) {
        const QByteArray written = CoreApi::ApiV2::writePushPayload(sample(blockSize));
        seeds << written << written.left(written.size() - 1) << written + "tail";
    }
    return seeds;
}
