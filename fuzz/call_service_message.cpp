// The body of a call service message: JSON, Base64 and the QDataStream record inside.
//
// Properties: a body that reads has a non-empty id and writes back to a body that reads the
// same; the id read alone agrees with the whole read; nothing reads from fewer bytes than a
// record needs.

#include "core/api/calls/types/cachecallinfo.h"
#include "core/controllers/callservicemessage.h"
#include "fuzzsupport.h"

namespace {

// Julian day, milliseconds, time spec, duration and result.
constexpr int kShortestRecord = 8 + 4 + 1 + 4 + 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString body = QString::fromUtf8(fuzz::bytes(data, size));
    const utility::optional<callservicemessage::Record> record = callservicemessage::decode(body);
    if (!record) {
        return 0;
    }
    FUZZ_CHECK(!record->id.isEmpty(), "a record without an id");
    FUZZ_CHECK(callservicemessage::readId(body) == record->id, "the id read alone differs");
    FUZZ_CHECK(size_t(body.size()) >= size_t(kShortestRecord), "a record from too few bytes");
    CacheCallInfo info;
    info.callId = record->id;
    info.dateTime = record->dateTime;
    info.duration = record->duration;
    info.callResult = record->callResult;
    const utility::optional<callservicemessage::Record> again =
        callservicemessage::decode(callservicemessage::encode(info));
    FUZZ_CHECK(again && again->id == record->id && again->duration == record->duration &&
                   again->callResult == record->callResult &&
                   again->dateTime.isValid() == record->dateTime.isValid() &&
                   (!record->dateTime.isValid() || again->dateTime == record->dateTime),
               "a written record reads differently");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    CacheCallInfo info;
    info.callId = QStringLiteral("5f3a9c01d2e4b877");
    info.dateTime = QDateTime(QDate(2026, 3, 1), QTime(12, 30), Qt::UTC);
    info.duration = 61000;
    info.callResult = 1;
    seeds << callservicemessage::encode(info).toUtf8();
    info.dateTime = QDateTime(QDate(2026, 3, 1), QTime(12, 30), Qt::OffsetFromUTC, 3600);
    info.callResult = 3;
    seeds << callservicemessage::encode(info).toUtf8();
    info.dateTime = QDateTime();
    seeds << callservicemessage::encode(info).toUtf8();
    seeds << QByteArray("{\"id\":\"x\",\"data\":\"AAAA\"}") << QByteArray("{\"data\":\"AAAA\"}")
          << QByteArray("not json") << QByteArray("[1,2]");
    return seeds;
}
