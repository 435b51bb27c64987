// The front-end connection's readers of account answers: sign-up, login-name check, captcha,
// confirmation code, certificates, password, two-factor, service token, horizons and devices.
// The first input byte picks the answer id, the rest is its payload (at most one frame's worth).
//
// Properties: every answer gives exactly one result signal; a device list or a certificate list
// never holds more entries than the payload has bytes for; a confirmation answer never carries
// both a captcha and a card.

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>

#include "core/network/frontendconnection.h"
#include "fuzzsupport.h"

namespace {

// The first input byte indexes this table, so its order is part of the input format: moving an
// entry makes saved inputs reach a different reader. The seeds look their index up and follow a
// reordering by themselves.
const quint16 kAnswers[] = {0x88B3, 0x88B8, 0x8806, 0x88C5, 0x88B9, 0x8819, 0x8818,
                            0x8820, 0x8821, 0x8B31, 0x8864, 0x8866, 0x8869, 0x8B55,
                            0x8825, 0x8826, 0x8824};
// With 17 entries, input byte 18 wraps to index 1, which is 0x88B8.
constexpr int kAnswerCount = int(sizeof(kAnswers) / sizeof(kAnswers[0]));
constexpr int kMaxPayload = 0xFFFF;

// The connection without a socket, handed one frame at a time.
class AnswerProbe : public FrontendConnection {
public:
    // Each connect has no separate receiver, so Qt runs the functor directly inside the emit and
    // the count is complete when feed returns. A result signal that is not connected here stays
    // uncounted, and its answer then fails the check for exactly one signal.
    AnswerProbe() : FrontendConnection(nullptr, nullptr, nullptr, nullptr) {
        // The parameter pack lets one functor serve signals with different argument lists.
        auto count = [this](auto...) { ++signals_; };
        connect(this, &FrontendConnectionInterface::callbackCheckLoginResult, count);
        connect(this, &FrontendConnectionInterface::callbackContinueSessionResult, count);
        connect(this, &FrontendConnectionInterface::callbackNewUserResult, count);
        connect(this, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult, count);
        connect(this, &FrontendConnectionInterface::callbackNewUserVerifyResult,
                [this](qulonglong, qulonglong, QByteArray captcha, QByteArray card) {
                    ++signals_;
                    // Both may be empty, as in an answer that reports an error or ends early; only
                    // the pair together is refused.
                    FUZZ_CHECK(captcha.isEmpty() || card.isEmpty(),
                               "a confirmation answer carries both captcha and card");
                });
        connect(this, &FrontendConnectionInterface::callbackCodeResent, count);
        connect(this, &FrontendConnectionInterface::callbackNewCaptcha, count);
        connect(this, &FrontendConnectionInterface::callbackCertReq, count);
        connect(this, &FrontendConnectionInterface::callbackCertMakeResult,
                [this](qulonglong, qulonglong, CertMakeResultParams params) {
                    ++signals_;
                    // One total covers both lists, since their entries are paid for by the same
                    // payload bytes. It is assigned, not added to, so it describes the latest
                    // signal.
                    certificates_ = params.encCerts.size() + params.loginCerts.size();
                });
        connect(this, &FrontendConnectionInterface::callbackChangeLoginPasswordResult, count);
        connect(this, &FrontendConnectionInterface::callbackSet2FAKeyResultReceived, count);
        connect(this, &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived, count);
        connect(this, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult, count);
        connect(this, &FrontendConnectionInterface::callbackSMAPIRenewTokenResult, count);
        connect(this, &FrontendConnectionInterface::callbackDeviceList, count);
        connect(this, &FrontendConnectionInterface::callbackDeviceRemoved, count);
        connect(this, &FrontendConnectionInterface::callbackCurrentDeviceNameUpdatedWithResult,
                count);
    }

    void feed(quint16 command, const QByteArray& payload) {
        // The probe outlives a single input, so counts from the frame before must go first, or the
        // second input would already show two signals.
        signals_ = 0;
        certificates_ = 0;
        // dispatchFrame also wants a device; the whole payload is passed as bytes, so it gets an
        // empty, unopened buffer.
        QBuffer none;
        dispatchFrame(command, payload, none);
    }
    int signalCount() const { return signals_; }
    int certificates() const { return certificates_; }

private:
    int signals_ = 0;
    int certificates_ = 0;
};

// Streams the fields in argument order with nothing between them, so types decide the layout:
// write(opaque, quint64(2)) gives 16 bytes. An untyped literal would be written as a 4-byte int,
// hence the explicit casts in the seeds.
template <typename... Fields>
QByteArray write(const Fields&... fields) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    (out << ... << fields);
    return bytes;
}

// Turns an answer id into its table index, the reverse of the lookup in the fuzz entry: 0x8806
// becomes a leading byte 2. An id that is not in the table gives an empty seed.
QByteArray seed(quint16 command, const QByteArray& payload) {
    for (int i = 0; i < kAnswerCount; ++i) {
        if (kAnswers[i] == command) {
            return QByteArray(1, char(i)) + payload;
        }
    }
    return QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    // Built once and kept for later inputs, so state inside the connection carries over. That is
    // why the device bound below applies to 0x8825 alone: for another answer the list may stem
    // from an earlier payload.
    static AnswerProbe probe;
    fuzz::Input input(data, size);
    const quint16 command = kAnswers[input.byte() % kAnswerCount];
    const QByteArray payload = input.take(kMaxPayload);
    probe.feed(command, payload);
    // This holds for cut and empty payloads too: a reader that returns silently on a short answer
    // fails here.
    FUZZ_CHECK(probe.signalCount() == 1, "an answer gave other than one result signal");
    // A device record takes at least 29 bytes, a certificate at least 4.
    FUZZ_CHECK(probe.getDeviceList().size() <= payload.size() / 29 || command != 0x8825,
               "more devices than the answer has room for");
    // No test of the command is needed, because feed zeroes the count and an answer without
    // certificates compares 0. A payload of 7 bytes allows one certificate.
    FUZZ_CHECK(probe.certificates() <= payload.size() / 4,
               "more certificates than the answer has room for");
    return 0;
}

// The payloads are well formed, so that mutation starts from inputs which get past the first
// fields of a reader.
QList<QByteArray> fuzzSeeds() {
    DeviceInfo device;
    device.serverValue = 1;
    device.deviceHash = 0x1234;
    device.name = "Desk";
    device.registered = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    device.ip = "10.0.0.1";
    device.os = 1;
    // The top bit is set, so a reader that passes this through a signed type sees a negative
    // number.
    const quint64 opaque = 0x8000000000000001ULL;
    return {
        seed(0x88B3, write(opaque, quint64(2))),
        seed(0x88B8, write(opaque, quint64(0), qint32(3))),
        seed(0x8806, write(QByteArray("lead"), opaque, quint64(0), QByteArray("captcha"),
                           qint32(60), QByteArray("session"), qint32(600))),
        seed(0x88B9, write(opaque, quint64(0), QByteArray("captcha"), QByteArray("card"))),
        seed(0x8819, write(opaque)),
        seed(0x8818, write(opaque, QByteArray("picture"))),
        seed(0x8820, write(opaque, quint64(0), quint64(77))),
        seed(0x8821, write(opaque, quint64(0), quint64(3), QList<QByteArray>{"enc"},
                           QList<QByteArray>{"login"})),
        seed(0x8866, write(opaque, quint64(0), true)),
        seed(0x8B55, write(opaque, quint64(0), QByteArray("token"))),
        seed(0x8869, write(opaque, quint64(0))),
        seed(0x8825, write(opaque, quint64(0), QList<DeviceInfo>{device, device})),
        seed(0x8826, write(opaque, quint64(0))),
    };
}
