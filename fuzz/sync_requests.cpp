// The stored forms of the requests that keep the server in step: chat read pointers,
// service-message read pointer sets and message deletions, as the transfer layer reads them back
// from the cached requests. The first input byte picks the reader.
//
// Properties: a set or deletion never holds more items than the bytes allow; what a reader
// accepts, written again and read back, reads the same (the written form is a fixed point).

#include "core/api/messages/cacheddeletion.h"
#include "core/api/messages/cachedreadpointer.h"
#include "core/api/messages/cachedservicereadpointers.h"
#include "fuzzsupport.h"

using CoreApi::ApiV2::CachedDeletion;
using CoreApi::ApiV2::CachedReadPointer;
using CoreApi::ApiV2::CachedServiceReadPointers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const int kind = input.byte() % 3;
    const QByteArray bytes = input.rest();
    if (kind == 0) {
        const auto pointer = CachedReadPointer::fromByteArray(bytes);
        FUZZ_CHECK(pointer || bytes.size() < 16, "sixteen bytes did not read as a read pointer");
        if (pointer) {
            const QByteArray written = pointer->toByteArray();
            FUZZ_CHECK(written == bytes.left(16), "a read pointer changed on its way round");
        }
    } else if (kind == 1) {
        const auto set = CachedServiceReadPointers::fromByteArray(bytes);
        if (set) {
            FUZZ_CHECK(set->pointers.size() <= bytes.size() / 12, "more pointers than bytes");
            const QByteArray written = set->toByteArray();
            const auto again = CachedServiceReadPointers::fromByteArray(written);
            FUZZ_CHECK(again && again->pointers == set->pointers,
                       "a read pointer set changed on its way round");
            FUZZ_CHECK(again->toByteArray() == written, "the written set is no fixed point");
        }
    } else {
        const auto deletion = CachedDeletion::fromByteArray(bytes);
        if (deletion) {
            FUZZ_CHECK(deletion->messages.size() <= bytes.size() / 12, "more messages than bytes");
            const QByteArray written = deletion->toByteArray();
            const auto again = CachedDeletion::fromByteArray(written);
            FUZZ_CHECK(again && again->messages == deletion->messages &&
                           again->deleteEverywhere == deletion->deleteEverywhere,
                       "a deletion changed on its way round");
            FUZZ_CHECK(again->toByteArray() == written, "the written deletion is no fixed point");
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    CachedReadPointer pointer;
    pointer.chatId = 0x8000000000000001ull;
    pointer.lastReadMessageId = 42;
    seeds << QByteArray(1, 0) + pointer.toByteArray();

    CachedServiceReadPointers set;
    seeds << QByteArray(1, 1) + set.toByteArray();
    set.pointers << qMakePair(qint64(7), QByteArray("00000000-0000-1000-8000-000000000001"))
                 << qMakePair(qint64(-3), QByteArray()) << qMakePair(qint64(9), QByteArray(""));
    seeds << QByteArray(1, 1) + set.toByteArray();

    CachedDeletion deletion;
    seeds << QByteArray(1, 2) + deletion.toByteArray();
    deletion.deleteEverywhere = true;
    deletion.messages << DeletedMessage{QByteArray(32, 'h'), 5} << DeletedMessage{QByteArray(), -1};
    seeds << QByteArray(1, 2) + deletion.toByteArray();
    return seeds;
}
