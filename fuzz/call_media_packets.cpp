// Packets reaching a one-to-one call context from any of its media paths, 0 to 1472 bytes each:
// voice words go to its player, the rest to its reliable signal transport. The input is a script
// of records, each an op byte and its arguments:
//   0 u16 n bytes[n % 1473]   one packet
//   1                         the speaker pulls a frame of the player
//   2 t                       the clock moves on t * 10 ms (acknowledgements and resends)
//
// Properties: no packet ends the call; every pull returns a whole frame.

#include <QCoreApplication>
#include <QtEndian>

#include "core/api/calls/callcontext.h"
#include "core/network/directconnectionvoicedecryptor.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/utils/shareddeletelater.h"
#include "fuzzsupport.h"
#include "manualcalltimersource.h"

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "fuzz_call_media_packets";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

void deliver(CallContext& context, const QByteArray& packet) {
    QMetaObject::invokeMethod(&context, "processIncomingPacket", Qt::DirectConnection,
                              Q_ARG(QByteArray, packet));
}

}  // namespace

namespace {

void runScript(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    auto clock = std::make_shared<ManualCallTimerSource>();
    auto context = make_shared_delete_later<CallContext>(
        CallEndPoint(QByteArray(20, '\x11')), nullptr, nullptr, CallContextType::Caller, clock);
    context->initialize();
    context->markInitialState(true);
    auto player = std::dynamic_pointer_cast<AudioPlayerOpusDirect>(context->audioPlayer());
    FUZZ_CHECK(player, "no player");
    player->voiceDecryptor()->setup(QByteArray(32, '\x42'), QByteArray(16, '\x24'));
    for (int steps = 0; !in.atEnd() && steps < 2048; ++steps) {
        switch (in.byte() % 3) {
            case 0: {
                const int length = int(((in.byte() << 8) | in.byte()) % 1473);
                deliver(*context, in.take(size_t(length)));
                break;
            }
            case 1: {
                bool idle = false;
                FUZZ_CHECK(player->needSamples(320, &idle) != nullptr, "a pull without a frame");
                break;
            }
            default:
                clock->advance(qint64(in.byte()) * 10);
                break;
        }
        FUZZ_CHECK(context->alive(), "a packet ended the call");
    }
    context->deInitialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    ensureApplication();
    runScript(data, size);
    // The context and its parts are deleted later; nothing runs the event loop here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const auto packet = [](const QByteArray& bytes) {
        QByteArray out(3, '\0');
        qToBigEndian<quint16>(quint16(bytes.size()), out.data() + 1);
        return out + bytes;
    };
    QByteArray transport(6, '\0');
    qToBigEndian<quint16>(1, transport.data());
    return {
        packet(QByteArray("\x80\x05", 2) + QByteArray(60, 'v')) + "\x01\x01",
        packet(transport + "payload") + "\x02\x05" + packet(transport + "payload"),
        packet(QByteArray()) + packet(QByteArray(1, '\x80')) + packet(QByteArray(1472, '\xff')) +
            "\x01",
    };
}
