/*
 * Turns the relay's packets into one mixed frame per pull. An arrival enters the jitter buffer and
 * the due packet leaves it under that buffer's mutex, while doDecode itself takes only
 * sourcesLock_, so decoding and arrivals do not wait for each other there. The decoders in
 * sources_ live on from packet to packet; contributing_ is scratch space filled anew by each
 * decode. The atomic stopped_ is read on both paths without a lock.
 */
#include "core/rtaudio/audioplayeropusgroup.h"

#include <QMutexLocker>
#include <algorithm>
#include <limits>

#include "core/network/directconnectionvoicedecryptor.h"
#include "core/rtaudio/groupsrcdecodercontext.h"
#include "core/rtaudio/msecresolutiontimer.h"

namespace {

// Source id and length.
constexpr int kRecordHeader = 2;
// The length byte of a record covers the counter too: a length of 44 leaves 40 bytes of frame.
constexpr int kCounterSize = 4;

}  // namespace

AudioPlayerOpusGroup::AudioPlayerOpusGroup(QObject* parent)
    : AudioPlayerOpusBase(parent), jitter_(kSlotPayloadBytes) {
    highPriority_ = true;
}

AudioPlayerOpusGroup::~AudioPlayerOpusGroup() {
    stop();
}

void AudioPlayerOpusGroup::start() {
    stopped_.store(false);
    QMutexLocker locker(&sourcesLock_);
    for (const auto& source : sources_) {
        if (source) source->start();
    }
}

void AudioPlayerOpusGroup::stop() {
    // The exchange lets only the first of several stops through to the decoders. The flag is
    // raised before the lock is requested, so a decode that holds the lock sees it at its next
    // record and gives way early.
    if (stopped_.exchange(true)) {
        return;
    }
    QMutexLocker locker(&sourcesLock_);
    for (const auto& source : sources_) {
        if (source) source->stop();
    }
}

bool AudioPlayerOpusGroup::isStopped() const {
    return stopped_.load();
}

void AudioPlayerOpusGroup::setMinDelay(bool) {}

int AudioPlayerOpusGroup::getCurrentDelay() {
    return 0;
}

int AudioPlayerOpusGroup::getDesiredDelay() {
    return 0;
}

int AudioPlayerOpusGroup::getLostCount() {
    return 0;
}

bool AudioPlayerOpusGroup::setupVoiceDecryptor(const QByteArray& key, const QByteArray& iv) {
    // doDecode holds this lock for a whole packet, so a key never changes between two records of
    // one packet.
    QMutexLocker locker(&sourcesLock_);
    if (!decryptor_) {
        decryptor_ = std::make_unique<DirectConnectionVoiceDecryptor>();
    }
    return decryptor_->setup(key, iv);
}

int AudioPlayerOpusGroup::currentTimeMs() {
    return MsecResolutionTimer::now();
}

void AudioPlayerOpusGroup::addDataToBuffer(const char* data, int size, unsigned,
                                           unsigned sequence) {
    if (stopped_.load()) {
        return;
    }
    const int now = currentTimeMs();
    QMutexLocker locker(&jitter_.mutex());
    jitter_.arrive(data, data != nullptr ? size : 0, sequence, now);
}

bool AudioPlayerOpusGroup::getFromBuffer(QByteArray& payload) {
    if (stopped_.load()) {
        return false;
    }
    QMutexLocker locker(&jitter_.mutex());
    // Every outcome other than Found is reported alike, as false.
    return jitter_.pull(payload) == VoiceJitterBuffer::Pull::Found;
}

bool AudioPlayerOpusGroup::doDecode(const char* data, int size, short* out, int maxSamples) {
    QMutexLocker locker(&sourcesLock_);
    // Without a packet the whole output is zeroed and reported as a decoded frame.
    if (data == nullptr || size <= 0) {
        std::fill_n(out, maxSamples, short(0));
        for (const auto& source : sources_) {
            if (source) source->flush();
        }
        return true;
    }
    const auto* bytes = reinterpret_cast<const quint8*>(data);
    int listed = 0;
    int at = 0;
    QByteArray frame;
    while (size - at >= kRecordHeader) {
        const quint8 id = bytes[at];
        const int length = bytes[at + 1];
        at += kRecordHeader;
        if (length <= kCounterSize) {
            continue;
        }
        if (size - at < length) {
            // The record runs past the packet: nothing more is read.
            break;
        }
        if (stopped_.load()) {
            return false;
        }
        // Big-endian: the bytes 00 00 01 02 give 258.
        const quint32 counter = (quint32(bytes[at]) << 24) | (quint32(bytes[at + 1]) << 16) |
                                (quint32(bytes[at + 2]) << 8) | quint32(bytes[at + 3]);
        const char* body = data + at + kCounterSize;
        const int bodySize = length - kCounterSize;
        at += length;
        if (decryptor_) {
            // fromRawData makes a view, not a copy; it holds because data outlives the loop.
            frame = decryptor_->decryptPacket(QByteArray::fromRawData(body, bodySize), counter);
        } else {
            frame = QByteArray::fromRawData(body, bodySize);
        }
        // Tested before sources_[id] is touched, so a record that deciphers to nothing creates no
        // decoder and only leaves its speaker out of this mix.
        if (frame.isEmpty()) {
            continue;
        }
        std::unique_ptr<GroupSrcDecoderContext>& source = sources_[id];
        if (!source) {
            source = std::make_unique<GroupSrcDecoderContext>();
        }
        source->decode(frame.constData(), frame.size());
        // A speaker twice in one packet counts once, with its later frame.
        if (std::find(contributing_.begin(), contributing_.begin() + listed, source.get()) ==
            contributing_.begin() + listed) {
            contributing_[size_t(listed++)] = source.get();
        }
    }
    // Drops the speakers whose decode failed by moving the others forward. qualifying never
    // exceeds i, so no entry is overwritten before it is read.
    int qualifying = 0;
    int produced = 0;
    for (int i = 0; i < listed; ++i) {
        GroupSrcDecoderContext* source = contributing_[size_t(i)];
        if (source->lastCount() >= 0) {
            contributing_[size_t(qualifying++)] = source;
            produced = std::max(produced, source->lastCount());
        }
    }
    if (qualifying == 0) {
        return false;
    }
    // Only the samples the decoders produced are summed: the device plays the first 320.
    const int samples = std::min(maxSamples, produced);
    // A lone speaker is already within 16 bits and needs neither summing nor clipping.
    if (qualifying == 1) {
        std::copy_n(contributing_[0]->output(), samples, out);
        return true;
    }
    // An int has ample room: 256 speakers at full scale reach about 8.4 million.
    int sums[GroupSrcDecoderContext::kOutputSamples];
    std::copy_n(contributing_[0]->output(), samples, sums);
    for (int s = 1; s < qualifying; ++s) {
        const short* samplesOf = contributing_[size_t(s)]->output();
        for (int i = 0; i < samples; ++i) {
            sums[i] += samplesOf[i];
        }
    }
    for (int i = 0; i < samples; ++i) {
        // 20000 + 20000 = 40000 becomes 32767; a bare cast would turn it into -25536.
        out[i] = short(std::clamp(sums[i], int(std::numeric_limits<short>::min()),
                                  int(std::numeric_limits<short>::max())));
    }
    return true;
}
