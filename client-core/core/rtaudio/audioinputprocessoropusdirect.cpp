/*
 * Turns captured 20 ms frames into numbered, enciphered Opus packets. The float overload of
 * processFrame only converts and forwards; the short overload numbers, encodes and enciphers under
 * encoderLock_, then sends after releasing it. The setters take the same lock, so a change lands
 * between two frames, while the reported bitrate and the drop level are atomics read without it. A
 * frame leaves only when both a cipher and a sender are installed.
 */
#include "core/rtaudio/audioinputprocessoropusdirect.h"

#include <opus.h>

#include <QByteArray>
#include <QDebug>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <algorithm>

#include "core/network/directconnectionsenderinterface.h"
#include "core/network/directconnectionvoiceencryptor.h"
#include "core/rtaudio/opusencoderstate.h"

namespace {

constexpr int kSampleRate = 16000;
constexpr int kInitialBitrate = 40000;
constexpr int kComplexity = 3;
constexpr int kLsbDepth = 16;
// Bytes of one 20 ms packet to bits per second.
constexpr int kBytesToBitrate = 400;

}  // namespace

AudioInputProcessorOpusDirect::AudioInputProcessorOpusDirect()
    : encoder_(new OpusEncoderState(kSampleRate, 1, OPUS_APPLICATION_VOIP)) {
    highPriority_ = true;
    if (!encoder_->isValid()) {
        qCritical("AudioInputProcessorOpusDirect: the Opus encoder could not be created: %s",
                  opus_strerror(encoder_->creationError()));
        // The object stays usable: each frame still takes its number, then stops at the isValid()
        // check.
        return;
    }
    encoder_->set(OPUS_SET_BITRATE_REQUEST, kInitialBitrate);
    encoder_->set(OPUS_SET_BANDWIDTH_REQUEST, OPUS_AUTO);
    encoder_->set(OPUS_SET_COMPLEXITY_REQUEST, kComplexity);
    encoder_->set(OPUS_SET_LSB_DEPTH_REQUEST, kLsbDepth);
    encoder_->set(OPUS_SET_VBR_REQUEST, 1);
    encoder_->set(OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE);
    // Has to agree with kFrameSamples: 20 ms at 16000 Hz is 320 samples.
    encoder_->set(OPUS_SET_EXPERT_FRAME_DURATION_REQUEST, OPUS_FRAMESIZE_20_MS);
}

AudioInputProcessorOpusDirect::~AudioInputProcessorOpusDirect() = default;

void AudioInputProcessorOpusDirect::processFrame(float* samples, int) {
    short frame[kFrameSamples];
    for (int i = 0; i < kFrameSamples; ++i) {
        // Truncated toward zero, as the conversion does; clamped so that no value overflows.
        frame[i] = short(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    }
    processFrame(frame, kFrameSamples);
}

void AudioInputProcessorOpusDirect::processFrame(short* samples, int) {
    QByteArray packet;
    unsigned number = 0;
    std::shared_ptr<DirectConnectionSenderInterface> sender;
    {
        QMutexLocker locker(&encoderLock_);
        number = packetNumber_++;
        if (!encoder_->isValid()) {
            return;
        }
        unsigned char encoded[kMaxPacketBytes];
        // Muting encodes zeros instead of skipping the frame, so packets keep flowing while the
        // microphone is muted.
        const int size =
            encoder_->encode(micMute_ ? silence_ : samples, kFrameSamples, encoded, kMaxPacketBytes);
        if (size < 0) {
            if (!encodeFailing_) {
                qWarning("AudioInputProcessorOpusDirect: Opus could not encode a frame: %s",
                         opus_strerror(size));
            }
            encodeFailing_ = true;
            return;
        }
        encodeFailing_ = false;
        // A 100-byte packet gives 100 * 400 = 40000 bit/s, that is 8 bits times 50 packets a
        // second.
        encodingBitrate_.store(size * kBytesToBitrate, std::memory_order_relaxed);
        if (!encryptor_ || size == 0) {
            return;
        }
        // fromRawData does not copy: the input bytes live in this block's stack array and are gone
        // once the block ends.
        packet = encryptor_->encryptPacket(
            QByteArray::fromRawData(reinterpret_cast<const char*>(encoded), size), number);
        // The copied pointer keeps the sender alive through the send below, even if setSender
        // replaces it after the unlock.
        sender = sender_;
    }
    // An empty result means a cipher without its key: voice never leaves unenciphered.
    if (!packet.isEmpty() && sender && packetNeedSend()) {
        sender->sendVoicePacket(packet, number);
    }
}

void AudioInputProcessorOpusDirect::setMicMute(bool mute) {
    QMutexLocker locker(&encoderLock_);
    micMute_ = mute;
}

// Cipher, sender, drop level and Opus settings survive; a mute does not.
void AudioInputProcessorOpusDirect::reset() {
    QMutexLocker locker(&encoderLock_);
    packetNumber_ = firstPacketNumber_;
    encodingBitrate_.store(0, std::memory_order_relaxed);
    micMute_ = false;
}

int AudioInputProcessorOpusDirect::getEncodingBitrate() {
    return encodingBitrate_.load(std::memory_order_relaxed);
}

void AudioInputProcessorOpusDirect::setDebugPacketsSendDropLevel(int percent) {
    dropLevel_.store(percent, std::memory_order_relaxed);
}

void AudioInputProcessorOpusDirect::setOpusBitrate(int bitrate) {
    {
        QMutexLocker locker(&encoderLock_);
        encoder_->set(OPUS_SET_BITRATE_REQUEST, bitrate);
    }
    // Reports 0 until another frame has been encoded.
    encodingBitrate_.store(0, std::memory_order_relaxed);
}

void AudioInputProcessorOpusDirect::setOpusComplexity(int complexity) {
    QMutexLocker locker(&encoderLock_);
    encoder_->set(OPUS_SET_COMPLEXITY_REQUEST, complexity);
}

void AudioInputProcessorOpusDirect::setOpusVBR(bool on) {
    {
        QMutexLocker locker(&encoderLock_);
        encoder_->set(OPUS_SET_VBR_REQUEST, on ? 1 : 0);
    }
    encodingBitrate_.store(0, std::memory_order_relaxed);
}

bool AudioInputProcessorOpusDirect::packetNeedSend() {
    const int level = dropLevel_.load(std::memory_order_relaxed);
    if (level == 0) {
        return true;
    }
    // A whole number from 0 to 99.
    const quint64 draw = (quint64(QRandomGenerator::global()->generate()) * 25) >> 30;
    // At level 30 the draws 0 to 29 are dropped and 30 to 99 sent; at 100 nothing passes.
    return int(draw) >= level;
}

void AudioInputProcessorOpusDirect::setVoiceEncryptor(
    std::unique_ptr<DirectConnectionVoiceEncryptor> encryptor) {
    // Declared before the locker, so the old cipher is destroyed after the lock is released and
    // frames don't wait for it.
    std::unique_ptr<DirectConnectionVoiceEncryptor> previous;
    QMutexLocker locker(&encoderLock_);
    previous = std::move(encryptor_);
    encryptor_ = std::move(encryptor);
}

bool AudioInputProcessorOpusDirect::hasVoiceEncryptor() {
    QMutexLocker locker(&encoderLock_);
    return encryptor_ != nullptr;
}

void AudioInputProcessorOpusDirect::setSender(
    std::shared_ptr<DirectConnectionSenderInterface> sender) {
    QMutexLocker locker(&encoderLock_);
    // The former sender moves into the parameter, which outlives the locker, so it too is released
    // outside the lock.
    sender_.swap(sender);
}

unsigned AudioInputProcessorOpusDirect::packetNumber() {
    QMutexLocker locker(&encoderLock_);
    return packetNumber_;
}

void AudioInputProcessorOpusDirect::setFirstPacketNumber(unsigned number) {
    QMutexLocker locker(&encoderLock_);
    // Both are set, so the number applies to the next frame and again after reset().
    firstPacketNumber_ = number;
    packetNumber_ = number;
}
