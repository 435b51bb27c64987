// The machine-id file the desktop platform takes the device's base identifier from.
//
// Properties: the base is the start of the file's bytes without surrounding white space, read as
// Latin-1 and cut at the first zero byte; it never holds a zero or starts with white space.

#include "fuzzsupport.h"
#include "platform/platforminterfacelinux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString base = PlatformInterfaceLinux::baseIdentifierFromMachineId(bytes);
    const QByteArray trimmed = bytes.trimmed();
    FUZZ_CHECK(base.size() <= trimmed.size(), "the base is longer than the file");
    FUZZ_CHECK(!base.contains(QChar(0)), "the base holds a zero");
    FUZZ_CHECK(trimmed.startsWith(base.toLatin1()), "the base is not the file's start");
    FUZZ_CHECK(base.isEmpty() || !base.at(0).isSpace() || base.at(0).unicode() > 0x7f,
               "the base starts with white space");
    const int zero = trimmed.indexOf('\0');
    FUZZ_CHECK(base.size() == (zero < 0 ? trimmed.size() : zero), "the base was cut elsewhere");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return {QByteArray("4f1c0e8a9b2d47c6a3e5f60718293a4b\n"),
            QByteArray(" \t id \r\n"),
            QByteArray("ab\0cd", 5),
            QByteArray("\0", 1),
            QByteArray(),
            QByteArray("caf\xe9")};
}
