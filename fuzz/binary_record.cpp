// The reader of the binary stream encoding (see recordtarget.h).

#include "recordtarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzRecord(Messenger::DataSerializer::QDataStream, data, size);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return fuzz::recordSeeds(Messenger::DataSerializer::QDataStream);
}
