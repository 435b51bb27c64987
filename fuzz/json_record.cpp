// The reader of the JSON document encoding (see recordtarget.h).

#include "recordtarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzRecord(Messenger::DataSerializer::Json, data, size);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return fuzz::recordSeeds(Messenger::DataSerializer::Json);
}
