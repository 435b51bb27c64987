#pragma once

// Voice-message files for the tests: Opus packets of a tone or of fixed sizes, files written by
// OggOpusFile into a real encrypted container, hand-built Ogg streams for damaged files, and
// opus-tools run on a copy of a file.

#include <ogg/ogg.h>
#include <opus.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "../cryptocontainer/filesystemtesthelpers.h"
#include "core/components/statedispatcher.h"
#include "core/rtaudio/oggopusfile.h"

namespace voicetest {

constexpr int kRate = 16000;
constexpr int kFrame = 320;  // 20 ms at 16 kHz

// 20 ms frames of a sine tone, encoded as a voice recorder would.
inline QList<QByteArray> tonePackets(int count, double frequency) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (encoder == nullptr) {
        return {};
    }
    QList<QByteArray> packets;
    QVector<opus_int16> frame(kFrame);
    unsigned char out[4000];
    for (int n = 0; n < count; ++n) {
        for (int i = 0; i < kFrame; ++i) {
            const double t = double(n * kFrame + i) / kRate;
            frame[i] = opus_int16(8000 * std::sin(2 * M_PI * frequency * t));
        }
        const int size = opus_encode(encoder, frame.constData(), kFrame, out, sizeof(out));
        if (size <= 0) {
            break;
        }
        packets << QByteArray(reinterpret_cast<const char*>(out), size);
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// Packets of one 20 ms frame each (their first byte says so) of the given size, each with
// different bytes.
inline QList<QByteArray> sizedPackets(int count, int size) {
    QList<QByteArray> packets;
    for (int n = 0; n < count; ++n) {
        QByteArray packet(size, char(n));
        packet[0] = char(0x48);  // SILK wideband, one 20 ms frame
        if (size > 1) {
            packet[1] = char(n >> 8);
        }
        packets << packet;
    }
    return packets;
}

inline QByteArray zeroMeter() {
    return QByteArray(60, '\0');
}

// Levels with zeros among them.
inline QByteArray sampleMeter() {
    QByteArray levels(60, '\0');
    for (int i = 0; i < 60; ++i) {
        levels[i] = char(i % 3 == 0 ? 0 : (i * 7) % 128);
    }
    return levels;
}

// A real container in a temporary directory.
class Container {
public:
    Container() {
        const QString path = dir_.filePath("voice.bin");
        state_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
        container_ = std::make_shared<CoreApi::CryptoContainer>(nullptr, state_, path);
        created_ = containertest::create(*container_, path, "pw") ==
                   CoreApi::ContainerCreationResult::Success;
    }
    bool isCreated() const { return created_; }
    std::shared_ptr<CoreApi::FileGeneratedInterface> file(const QString& path) {
        return std::shared_ptr<CoreApi::FileGeneratedInterface>(
            container_->getFileDescriptor(path).release());
    }
    // For the owners that take a file of their own.
    std::unique_ptr<CoreApi::FileGeneratedInterface> ownFile(const QString& path) {
        return container_->getFileDescriptor(path);
    }
    QByteArray bytes(const QString& path) { return containertest::readFile(*container_, path); }
    bool put(const QString& path, const QByteArray& data) {
        return containertest::writeFile(*container_, path, data);
    }
    QString tempPath(const QString& name) const { return dir_.filePath(name); }
    // The container as the file system its users are given.
    std::shared_ptr<CoreApi::CryptoContainer> fileSystem() const { return container_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<CoreApi::StateDispatcher> state_;
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    bool created_ = false;
};

using Comments = QList<QPair<QByteArray, QByteArray>>;

// The comments a recorder starts with.
inline Comments recorderComments() {
    return {{"METER", zeroMeter()}, {"DURATION", "0000000000"}};
}

// Writes a voice message as the recorder does: mono 16 kHz, its vendor and comments;
// `whileOpen` runs after the packets, before the close.
inline bool writeMessage(const std::shared_ptr<CoreApi::FileGeneratedInterface>& file,
                         const QList<QByteArray>& packets,
                         const std::function<void(OggOpusFile&)>& whileOpen = {},
                         const Comments& comments = recorderComments()) {
    OggOpusFile writer(file);
    writer.initOpusLogicalStream(kRate, 1);
    writer.setVendor("Nuvaro");
    for (const auto& comment : comments) {
        writer.addComment(comment.first, comment.second);
    }
    if (writer.open(CoreApi::FileOpenMode::Write) != 0) {
        return false;
    }
    for (const QByteArray& packet : packets) {
        writer.writePacket(packet, kFrame);
    }
    if (whileOpen) {
        whileOpen(writer);
    }
    writer.close();
    return true;
}

inline QByteArray opusHead(quint8 channels = 1, quint8 family = 0) {
    QByteArray head("OpusHead");
    head.append(char(1)).append(char(channels));
    head.append(QByteArray::fromHex("0000"));      // pre-skip
    head.append(QByteArray::fromHex("803e0000"));  // 16000 Hz
    head.append(QByteArray::fromHex("0000"));      // gain
    head.append(char(family));
    if (family != 0) {
        head.append(char(1)).append(char(0)).append(QByteArray(channels, '\0'));
    }
    return head;
}

inline QByteArray opusTags(const QList<QByteArray>& comments) {
    QByteArray tags("OpusTags");
    const auto le32 = [&tags](quint32 v) {
        for (int s = 0; s < 32; s += 8) {
            tags.append(char((v >> s) & 0xff));
        }
    };
    le32(6);
    tags.append("Nuvaro");
    le32(quint32(comments.size()));
    for (const QByteArray& c : comments) {
        le32(quint32(c.size()));
        tags.append(c);
    }
    return tags;
}

// Hand-built Ogg bytes, made with libogg alone: each call adds packets to a stream and a flush
// ends the page they are on.
class OggBuilder {
public:
    OggBuilder() = default;
    OggBuilder(const OggBuilder&) = delete;
    OggBuilder& operator=(const OggBuilder&) = delete;
    ~OggBuilder() {
        for (auto& s : streams_) {
            ogg_stream_clear(&s.second);
        }
    }
    OggBuilder& packet(int serial, const QByteArray& data, qint64 granule = 0) {
        ogg_stream_state& s = stream(serial);
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(data.constData()));
        p.bytes = data.size();
        p.granulepos = granule;
        p.packetno = packetNumbers_[serial]++;
        ogg_stream_packetin(&s, &p);
        return *this;
    }
    OggBuilder& flush(int serial) {
        ogg_page page;
        while (ogg_stream_flush(&stream(serial), &page) != 0) {
            bytes_.append(reinterpret_cast<const char*>(page.header), int(page.header_len));
            bytes_.append(reinterpret_cast<const char*>(page.body), int(page.body_len));
        }
        return *this;
    }
    // A stream of the given serial number started again, its first page flagged anew.
    OggBuilder& restart(int serial) {
        ogg_stream_reset(&stream(serial));
        packetNumbers_[serial] = 0;
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    ogg_stream_state& stream(int serial) {
        auto it = streams_.find(serial);
        if (it == streams_.end()) {
            it = streams_.emplace(serial, ogg_stream_state{}).first;
            ogg_stream_init(&it->second, serial);
        }
        return it->second;
    }
    std::map<int, ogg_stream_state> streams_;
    std::map<int, qint64> packetNumbers_;
    QByteArray bytes_;
};

// Offsets of the pages of Ogg bytes, found by their capture pattern.
struct PageInfo {
    int offset = 0;
    quint8 flags = 0;
    qint64 granule = 0;
    int sequence = 0;
};

inline QList<PageInfo> pagesOf(const QByteArray& bytes) {
    QList<PageInfo> pages;
    int at = 0;
    while ((at = bytes.indexOf("OggS", at)) >= 0 && at + 27 <= bytes.size()) {
        PageInfo info;
        info.offset = at;
        info.flags = quint8(bytes[at + 5]);
        for (int i = 7; i >= 0; --i) {
            info.granule = (info.granule << 8) | quint8(bytes[at + 6 + i]);
        }
        for (int i = 3; i >= 0; --i) {
            info.sequence = (info.sequence << 8) | quint8(bytes[at + 18 + i]);
        }
        const int segments = quint8(bytes[at + 26]);
        int body = 0;
        for (int i = 0; i < segments; ++i) {
            body += quint8(bytes[at + 27 + i]);
        }
        pages << info;
        at += 27 + segments + body;
    }
    return pages;
}

// Runs an opus-tools program; a missing program fails the test that needs it.
struct ToolRun {
    bool found = false;
    int exitCode = -1;
    QString output;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments) {
    ToolRun run;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        return run;
    }
    run.found = true;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(60000)) {
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// The frequency from 50 Hz to 4000 Hz, in steps of 10 Hz, at which the samples are strongest.
inline int strongestFrequency(const QList<short>& samples, int rate) {
    int best = 0;
    double bestPower = -1;
    for (int f = 50; f <= 4000; f += 10) {
        const double w = 2 * M_PI * f / rate;
        const double c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (short x : samples) {
            const double s0 = x + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

}  // namespace voicetest
