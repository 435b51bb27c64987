#pragma once

// Keys, tones, a sender and a player probe for the call voice tests.

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "core/network/directconnectionsenderinterface.h"
#include "core/network/directconnectionvoicedecryptor.h"
#include "core/network/directconnectionvoiceencryptor.h"
#include "core/rtaudio/audioplayeropusdirect.h"

namespace callvoice {

inline QByteArray voiceKey() {
    QByteArray key(32, '\0');
    for (int i = 0; i < key.size(); ++i) key[i] = char(0x40 + i * 7);
    return key;
}

inline QByteArray voiceIv() {
    QByteArray iv(16, '\0');
    for (int i = 0; i < iv.size(); ++i) iv[i] = char(0xA0 ^ (i * 13));
    return iv;
}

inline std::unique_ptr<DirectConnectionVoiceEncryptor> keyedEncryptor() {
    auto encryptor = std::make_unique<DirectConnectionVoiceEncryptor>();
    encryptor->setup(voiceKey(), voiceIv());
    return encryptor;
}

// One 20 ms frame of a sine at `frequency`, frame `index` of a continuous tone.
inline QVector<short> toneFrame(double frequency, int index, double amplitude = 8000) {
    QVector<short> frame(320);
    for (int i = 0; i < 320; ++i) {
        const int n = index * 320 + i;
        frame[i] = short(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * n / 16000)));
    }
    return frame;
}

inline QByteArray tonePcm(double frequency, int frames) {
    QByteArray pcm;
    for (int f = 0; f < frames; ++f) {
        const QVector<short> frame = toneFrame(frequency, f);
        pcm.append(reinterpret_cast<const char*>(frame.constData()), frame.size() * 2);
    }
    return pcm;
}

// The call's sender as the encoder sees it: keeps every attempt, refuses on request, and hands
// what it accepts on (to a player, in the tests that join the two).
class LoopbackSender : public DirectConnectionSenderInterface {
public:
    bool sendVoicePacket(QByteArray packet, uint packetNumber) override {
        std::function<void(const QByteArray&, uint)> forward;
        {
            QMutexLocker locker(&lock_);
            attempts_.append(packetNumber);
            if (refuse) return false;
            packets_.insert(packetNumber, packet);
            forward = onPacket;
        }
        if (forward) forward(packet, packetNumber);
        return true;
    }
    bool sendSignalPacket(QByteArray) override { return false; }

    QVector<uint> attempts() const {
        QMutexLocker locker(&lock_);
        return attempts_;
    }
    QMap<uint, QByteArray> packets() const {
        QMutexLocker locker(&lock_);
        return packets_;
    }

    bool refuse = false;
    std::function<void(const QByteArray&, uint)> onPacket;

private:
    mutable QMutex lock_;
    QVector<uint> attempts_;
    QMap<uint, QByteArray> packets_;
};

// A one-to-one player with its key set, an arrival clock the test drives, and a record of what
// it decodes. In the fake-decode mode a payload is not Opus: the probe reports which frame each
// pull decoded (the first 4 bytes of the payload) and fills the frame with 1000s.
class ProbePlayer : public AudioPlayerOpusDirect {
public:
    static constexpr int kConcealed = -1;
    static constexpr int kNotDecoded = -2;

    explicit ProbePlayer(bool fakeDecode) : fakeDecode_(fakeDecode) {
        voiceDecryptor()->setup(voiceKey(), voiceIv());
    }

    // The frame decoded by one pull, kConcealed, or kNotDecoded (silence).
    int pull(QVector<short>* samples = nullptr) {
        lastDecoded = kNotDecoded;
        const short* out = needSamples(320, nullptr);
        if (samples) *samples = QVector<short>(out, out + 320);
        return lastDecoded;
    }

    int clockMs = 0;
    int lastDecoded = kNotDecoded;
    // Every payload fails to decode, as a corrupt frame would.
    bool failDecode = false;
    // Every non-empty payload handed to the decoder, in order; the frame numbers arrived.
    QVector<QByteArray> decodedPayloads;
    QVector<unsigned> arrivedNumbers;

protected:
    int currentTimeMs() override { return clockMs; }
    void storeFrame(const QByteArray& payload, unsigned sequence) override {
        arrivedNumbers.append(sequence);
        AudioPlayerOpusDirect::storeFrame(payload, sequence);
    }
    bool doDecode(const char* data, int size, short* out, int maxSamples) override {
        if (data == nullptr || size == 0) {
            lastDecoded = kConcealed;
        } else {
            decodedPayloads.append(QByteArray(data, size));
        }
        if (failDecode && data != nullptr) return false;
        if (!fakeDecode_) return AudioPlayerOpusDirect::doDecode(data, size, out, maxSamples);
        if (data != nullptr && size >= 5) {
            qint32 frame = 0;
            std::memcpy(&frame, data + 1, 4);
            lastDecoded = frame;
        }
        std::fill_n(out, 320, short(1000));
        return true;
    }

private:
    const bool fakeDecode_;
};

// One 20 ms wideband frame's table of contents byte, as the call encoder begins its packets.
constexpr char kOpusToc = 0x48;

// A payload opening as an Opus frame of the call's encoder and naming its frame in the next 4
// bytes, `size` bytes long.
inline QByteArray framePayload(qint32 frame, int size = 40) {
    QByteArray plain(size, '\0');
    plain[0] = kOpusToc;
    std::memcpy(plain.data() + 1, &frame, 4);
    for (int i = 5; i < size; ++i) plain[i] = char(frame * 31 + i);
    return plain;
}

inline QByteArray enciphered(const QByteArray& plain, uint number) {
    static const std::unique_ptr<DirectConnectionVoiceEncryptor> encryptor = keyedEncryptor();
    return encryptor->encryptPacket(plain, number);
}

}  // namespace callvoice
