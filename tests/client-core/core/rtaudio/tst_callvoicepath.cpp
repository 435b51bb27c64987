/*
 * Follows call audio from the encoder through the cipher and a loopback sender to the player,
 * without a network. An encoder numbers each 20 ms frame, encrypts the packet with that number and
 * offers it to the sender, which records both the attempts and the accepted packets. The tests
 * decipher these packets themselves or hand them to a player, and judge the sound by its peak or
 * strongest frequency. Numbers are the thread that ties the parts together: a packet deciphers
 * only with the number it was encrypted under, while just the low 15 bits travel to the player.
 */
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <atomic>

#include "callvoicetestobjects.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/opusdecoderstate.h"
#include "seamaudiodevice.h"
#include "tonedetector.h"

using namespace callvoice;

namespace {

// Candidates offered to the detector. The tests that use this list send 1000 Hz, so the others
// have to lose.
const QList<double> kFrequencies{250, 500, 1000, 2000, 3000};

// Encodes the given number of 320-sample frames. firstIndex lets a later call go on where the
// earlier one stopped: 3 frames from index 0 and then 2 from index 3 give frames 0 to 4 of one
// tone.
void feed(AudioInputProcessorOpusDirect& encoder, int frames, int firstIndex = 0,
          double frequency = 1000) {
    for (int i = 0; i < frames; ++i) {
        QVector<short> frame = toneFrame(frequency, firstIndex + i);
        encoder.processFrame(frame.data(), 320);
    }
}

// A tone with a little noise, so that the encoder has something to spend bits on.
QVector<short> busyFrame(int index) {
    QVector<short> frame = toneFrame(700, index, 6000);
    // The noise depends only on the frame index, so each run and each encoder gets the same input.
    quint32 state = 12345u + quint32(index);
    for (short& sample : frame) {
        state = state * 1664525u + 1013904223u;
        // The shift keeps the top 12 bits, 0 to 4095, so the noise lies between -2048 and 2047.
        sample = short(sample + int(state >> 20) - 2048);
    }
    return frame;
}

QVector<short> decode(OpusDecoderState& decoder, const QByteArray& packet) {
    // Room for 60 ms at 16 kHz, three times the 320 samples a packet holds here.
    QVector<short> samples(960);
    const int count = decoder.decode(reinterpret_cast<const unsigned char*>(packet.constData()),
                                     packet.size(), samples.data(), samples.size());
    // The decoder reports an error as a negative count. It becomes an empty vector, which a size
    // check in the caller then catches.
    samples.resize(qMax(count, 0));
    return samples;
}

// Uses a new decryptor for each packet, so packets can be deciphered in any order and on their
// own. The number must be the full one the sender used, not its low 15 bits.
QByteArray decipher(const QByteArray& packet, uint number, const QByteArray& key) {
    DirectConnectionVoiceDecryptor decryptor;
    decryptor.setup(key, voiceIv());
    return decryptor.decryptPacket(packet, number);
}

// Averages the bitrate over the second half of the frames, after the encoder has settled. With 200
// frames, 100 to 199 are added up and the sum is divided by 100. At least one frame is needed, as
// zero would leave nothing to divide by.
double averageBitrate(AudioInputProcessorOpusDirect& encoder, int frames) {
    double total = 0;
    for (int i = 0; i < frames; ++i) {
        QVector<short> frame = busyFrame(i);
        encoder.processFrame(frame.data(), 320);
        if (i >= frames / 2) total += encoder.getEncodingBitrate();
    }
    return total / (frames - frames / 2);
}

}  // namespace

// Each test builds its own encoders, senders and players, so the functions share no state and can
// run in any order.
class TestCallVoicePath : public QObject {
    Q_OBJECT
private slots:
    void packetNumbersAdvanceEveryFrame();
    void framesAreAlways320Samples();
    void dropLevelDecidesSending_data();
    void dropLevelDecidesSending();
    void bitrateFollowsTheSetting();
    void cipherReplacedBetweenFrames();
    void toneCrossesEncoderAndPlayerOnADevice();
    void reorderedFramesAtTheWrapDecipher();
};

// Numbers go on through frames that are not sent: before the cipher, refused, dropped.
void TestCallVoicePath::packetNumbersAdvanceEveryFrame() {
    AudioInputProcessorOpusDirect encoder;
    QVERIFY(encoder.isHighPriority());
    auto sender = std::make_shared<LoopbackSender>();
    encoder.setSender(sender);
    // Frames 0 to 2 come before any cipher. They are encoded and counted, as the bitrate shows,
    // but the sender is not even asked.
    feed(encoder, 3);
    QVERIFY(sender->attempts().isEmpty());
    QCOMPARE(encoder.packetNumber(), 3u);
    QVERIFY(encoder.getEncodingBitrate() > 0);

    encoder.setVoiceEncryptor(keyedEncryptor());
    feed(encoder, 2, 3);
    // A refused packet counts as an attempt but not as a packet. Its number is used up and not
    // given to the next frame, which would otherwise be encrypted under the same number again.
    sender->refuse = true;
    feed(encoder, 2, 5);
    sender->refuse = false;
    encoder.setMicMute(true);
    feed(encoder, 3, 7);
    encoder.setMicMute(false);
    encoder.setDebugPacketsSendDropLevel(100);
    feed(encoder, 2, 10);
    encoder.setDebugPacketsSendDropLevel(0);
    feed(encoder, 1, 12);
    // Frames 3 and 4 are sent, 5 and 6 refused, 7 to 9 sent muted, 10 and 11 dropped before the
    // sender, and 12 sent. Hence 5 and 6 are missing only from the accepted packets, while 10 and
    // 11 are missing from both lists.
    QCOMPARE(sender->attempts(), (QVector<uint>{3, 4, 5, 6, 7, 8, 9, 12}));
    QCOMPARE(sender->packets().keys(), (QList<uint>{3, 4, 7, 8, 9, 12}));

    // Muted frames are packets of encoded silence (the first still ends the tone: the encoder
    // looks ahead); the others carry the tone.
    OpusDecoderState decoder(16000, 1);
    for (uint number : {7u, 8u, 9u}) {
        const QVector<short> samples =
            decode(decoder, decipher(sender->packets().value(number), number, voiceKey()));
        QCOMPARE(samples.size(), 320);
        if (number > 7) {
            QVERIFY2(ToneDetector::peak(samples) < 100, qPrintable(QString::number(number)));
        }
    }
    const QVector<short> tone =
        decode(decoder, decipher(sender->packets().value(12), 12, voiceKey()));
    QVERIFY(ToneDetector::peak(tone) > 1000);

    // Mute is switched on just before the reset to show that the reset clears it: the packet below
    // carries the tone. The sender and the cipher outlast the reset, since the next frame goes out
    // without setting them again. Numbering restarts at 0.
    encoder.setMicMute(true);
    encoder.reset();
    QCOMPARE(encoder.packetNumber(), 0u);
    QCOMPARE(encoder.getEncodingBitrate(), 0);
    feed(encoder, 1);
    QCOMPARE(sender->attempts().last(), 0u);
    QVERIFY(ToneDetector::peak(
                decode(decoder, decipher(sender->packets().value(0), 0, voiceKey()))) > 1000);
}

// The float variant scales to 16 bits (truncating); any count still encodes 320 samples.
void TestCallVoicePath::framesAreAlways320Samples() {
    AudioInputProcessorOpusDirect floats;
    AudioInputProcessorOpusDirect shorts;
    AudioInputProcessorOpusDirect shortCount;
    auto floatSender = std::make_shared<LoopbackSender>();
    auto shortSender = std::make_shared<LoopbackSender>();
    auto countSender = std::make_shared<LoopbackSender>();
    floats.setSender(floatSender);
    shorts.setSender(shortSender);
    shortCount.setSender(countSender);
    // All three get the same key, so with equal numbers the encrypted packets can be compared
    // directly.
    for (auto* encoder : {&floats, &shorts, &shortCount}) {
        encoder->setVoiceEncryptor(keyedEncryptor());
    }
    for (int index = 0; index < 10; ++index) {
        QVector<float> samples(320);
        QVector<short> truncated(320);
        for (int i = 0; i < 320; ++i) {
            samples[i] = float(0.6 * std::sin(2.0 * M_PI * 440 * (index * 320 + i) / 16000));
            // The conversion drops the fraction: 0.5 * 32767 = 16383.5 becomes 16383. Rounding to
            // 16384 could give a different packet and break the comparison with the float encoder.
            truncated[i] = short(samples[i] * 32767.0f);
        }
        floats.processFrame(samples.data(), 320);
        shorts.processFrame(truncated.data(), 320);
        // The buffer still holds 320 samples although the count says 100. The encoder reads a full
        // frame whatever the count, so a caller must always supply that many.
        shortCount.processFrame(truncated.data(), 100);
    }
    QCOMPARE(floatSender->packets().size(), 10);
    QCOMPARE(floatSender->packets(), shortSender->packets());
    QCOMPARE(countSender->packets(), shortSender->packets());
}

void TestCallVoicePath::dropLevelDecidesSending_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("fewest");
    QTest::addColumn<int>("most");
    QTest::newRow("0 sends every packet") << 0 << 200 << 200;
    QTest::newRow("100 sends none") << 100 << 0 << 0;
    // If each of 200 packets is dropped with an even chance, 100 are expected with a standard
    // deviation of about 7. The limits lie 60 away from that, so chance should not fail the test.
    QTest::newRow("50 drops about half") << 50 << 40 << 160;
}

void TestCallVoicePath::dropLevelDecidesSending() {
    QFETCH(int, level);
    QFETCH(int, fewest);
    QFETCH(int, most);
    AudioInputProcessorOpusDirect encoder;
    auto sender = std::make_shared<LoopbackSender>();
    encoder.setSender(sender);
    encoder.setVoiceEncryptor(keyedEncryptor());
    encoder.setDebugPacketsSendDropLevel(level);
    feed(encoder, 200);
    const int sent = sender->attempts().size();
    QVERIFY2(sent >= fewest && sent <= most, qPrintable(QString::number(sent)));
    // Dropped frames still use up their numbers, at every level.
    QCOMPARE(encoder.packetNumber(), 200u);
}

void TestCallVoicePath::bitrateFollowsTheSetting() {
    AudioInputProcessorOpusDirect full;
    const double atFull = averageBitrate(full, 200);
    AudioInputProcessorOpusDirect group;
    // These frames give the encoder a bitrate above 0, so that the check after setOpusBitrate()
    // can see it being cleared.
    feed(group, 5);
    group.setOpusBitrate(20000);
    QCOMPARE(group.getEncodingBitrate(), 0);
    const double atGroup = averageBitrate(group, 200);
    qInfo("average encoding bitrate %.0f bit/s at 40000, %.0f bit/s at 20000", atFull, atGroup);
    // The two ranges do not overlap, so an encoder that ignored the setting could not pass both
    // checks.
    QVERIFY(atFull > 30000 && atFull < 50000);
    QVERIFY(atGroup > 14000 && atGroup < 26000);

    // Changing the VBR mode clears the measured bitrate just as changing the bitrate does. The
    // frames fed afterwards show that encoding goes on under the new settings.
    group.setOpusVBR(false);
    QCOMPARE(group.getEncodingBitrate(), 0);
    group.setOpusComplexity(0);
    feed(group, 5);
    QVERIFY(group.getEncodingBitrate() > 0);
}

// A cipher replaced from another thread while frames are encoded: every packet deciphers with
// the old or the new key to exactly what an encoder given the same frames makes.
void TestCallVoicePath::cipherReplacedBetweenFrames() {
    constexpr int kFrames = 300;
    AudioInputProcessorOpusDirect reference;
    auto referenceSender = std::make_shared<LoopbackSender>();
    reference.setSender(referenceSender);
    reference.setVoiceEncryptor(keyedEncryptor());
    // The same frames under a single key give the expected content for each packet number.
    feed(reference, kFrames);

    QByteArray otherKey = voiceKey();
    // Changing one byte is enough for a different key.
    otherKey[0] = char(otherKey[0] ^ 0x5A);
    AudioInputProcessorOpusDirect encoder;
    auto sender = std::make_shared<LoopbackSender>();
    encoder.setSender(sender);
    encoder.setVoiceEncryptor(keyedEncryptor());
    // Written by the audio thread and read by the loop below. It has to be atomic, since a plain
    // bool shared this way would be a data race.
    std::atomic<bool> done{false};
    QScopedPointer<QThread> audio(QThread::create([&] {
        feed(encoder, kFrames);
        done = true;
    }));
    audio->start();
    // Replaces the cipher again and again until the last frame is encoded, starting with the other
    // key and alternating with the first. Each round hands over a new encryptor that is fully set
    // up beforehand.
    for (int round = 0; !done; ++round) {
        auto encryptor = std::make_unique<DirectConnectionVoiceEncryptor>();
        encryptor->setup(round % 2 ? voiceKey() : otherKey, voiceIv());
        encoder.setVoiceEncryptor(std::move(encryptor));
        QThread::yieldCurrentThread();
    }
    // The thread has to be finished before the packets are read and before the locals it uses by
    // reference go away.
    QVERIFY(audio->wait(30000));

    const QMap<uint, QByteArray> packets = sender->packets();
    QCOMPARE(packets.size(), kFrames);
    for (auto it = packets.cbegin(); it != packets.cend(); ++it) {
        const QByteArray plain =
            decipher(referenceSender->packets().value(it.key()), it.key(), voiceKey());
        // Which key was in force for a frame depends on timing, so either is accepted. A packet
        // made while the cipher was half replaced would match with neither.
        QVERIFY2(decipher(it.value(), it.key(), voiceKey()) == plain ||
                     decipher(it.value(), it.key(), otherKey) == plain,
                 qPrintable(QString::number(it.key())));
    }
}

// 3 s of a 1 kHz tone through the encoder, the sender and the player on one device.
void TestCallVoicePath::toneCrossesEncoderAndPlayerOnADevice() {
    SeamAudioDevice device(tonePcm(1000, 150));
    auto encoder = std::make_shared<AudioInputProcessorOpusDirect>();
    auto player = std::make_shared<AudioPlayerOpusDirect>();
    auto sender = std::make_shared<LoopbackSender>();
    player->voiceDecryptor()->setup(voiceKey(), voiceIv());
    // As the one-to-one context carries it: the number's low 15 bits.
    sender->onPacket = [player](const QByteArray& packet, uint number) {
        // Numbers 0 to 149 pass through the mask unchanged; 32768 would become 0.
        player->addFrameToBuffer(packet.constData(), packet.size(), quint16(number & 0x7FFF));
    };
    encoder->setSender(sender);
    encoder->setVoiceEncryptor(keyedEncryptor());
    // Both ends are attached before activation, so the first captured frame already has an encoder
    // to go to.
    QVERIFY(device.setInputProcessorAndPlayer(encoder, {}, player, {}));
    device.setActive(true, true);
    QTRY_VERIFY_WITH_TIMEOUT(device.inputFinished(), 30000);
    device.setActive(false, true);

    const QVector<uint> numbers = sender->attempts();
    QCOMPARE(numbers.size(), 150);
    // The sender saw every frame once and in order, so any gap in the sound would have to come
    // from the player.
    for (int i = 0; i < numbers.size(); ++i) QCOMPARE(numbers[i], uint(i));

    // Past the fill (32 frames) and the delay, the tone plays.
    const QVector<qint16> played = device.played();
    QVERIFY(played.size() >= 150 * 320);
    // Skips the first 50 frames and takes the next 90, 1.8 s. That ends at frame 140, inside the
    // 150 frames the line above makes sure of.
    const QVector<qint16> voice = played.mid(50 * 320, 90 * 320);
    const ToneDetector::Result tone = ToneDetector::strongest(voice, kFrequencies);
    QCOMPARE(tone.frequency, 1000.0);
    QVERIFY2(tone.margin > 100, qPrintable(QString::number(tone.margin)));
    QVERIFY(player->getBitrate() > 0);
}

// The sender's counter passes 32767 with 32767 and 32768 swapped on the wire: the player rebuilds
// every number and deciphers every frame.
void TestCallVoicePath::reorderedFramesAtTheWrapDecipher() {
    constexpr uint kFirst = 32700;
    constexpr uint kEnd = 32800;
    AudioInputProcessorOpusDirect encoder;
    // The lowest complexity keeps the work down, as close to 32800 frames have to be encoded to
    // reach the wrap.
    encoder.setOpusComplexity(0);
    auto sender = std::make_shared<LoopbackSender>();
    encoder.setSender(sender);
    // Without a cipher these frames are counted but not sent, which moves the counter to 32699
    // without filling the sender.
    feed(encoder, int(kFirst) - 1);
    encoder.setVoiceEncryptor(keyedEncryptor());
    // 32800 - 32700 + 1 = 101 frames, numbered 32699 to 32799. The first of them is encrypted and
    // sent but not given to the player below.
    feed(encoder, int(kEnd - kFirst) + 1, int(kFirst) - 1);
    const QMap<uint, QByteArray> packets = sender->packets();
    QCOMPARE(packets.firstKey(), kFirst - 1);
    QCOMPARE(packets.lastKey(), kEnd - 1);

    QVector<uint> order;
    for (uint number = kFirst; number < kEnd; ++number) order.append(number);
    // Positions 67 and 68 change places. After masking, the player gets 32766, 0, 32767, 1, 2 and
    // so on.
    std::swap(order[int(32767 - kFirst)], order[int(32768 - kFirst)]);

    ProbePlayer player(false);
    QVector<short> samples;
    QVector<qint16> played;
    for (uint number : order) {
        // The player's clock moves by one frame length for each packet, so arrival looks regular
        // and does not depend on how fast the test runs.
        player.clockMs += 20;
        const QByteArray packet = packets.value(number);
        player.addFrameToBuffer(packet.constData(), packet.size(), quint16(number & 0x7FFF));
        player.pull(&samples);
        played += samples;
    }
    // Every frame is stored under its own number; the first of the next zone waits for two more
    // to agree on it, so it goes in after the last of this zone.
    QVector<uint> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Compares full numbers although only 15 bits were passed in, so the 0 on the wire has to be
    // stored as 32768 and come after 32767.
    QCOMPARE(player.arrivedNumbers, sorted);

    // What the player decoded are the sender's frames deciphered, in order, the two swapped
    // ones among them.
    QVector<QByteArray> plain;
    // Deciphered here with the full numbers. A player that took the masked value 0 for 32768 would
    // get other bytes and fail the search below.
    for (uint number = kFirst; number < kEnd; ++number) {
        plain.append(decipher(packets.value(number), number, voiceKey()));
    }
    // Some frames may remain in the player's buffer or be passed over, so more than half of the
    // 100 is enough.
    QVERIFY(player.decodedPayloads.size() > 50);
    int previous = -1;
    for (const QByteArray& payload : player.decodedPayloads) {
        // The search starts after the previous match, so a repeated or late payload is not found.
        // indexOf() then gives -1, which is not greater than previous even on the first pass.
        const int at = plain.indexOf(payload, previous + 1);
        QVERIFY2(at > previous, "a payload that is no frame of the sender, or out of order");
        previous = at;
    }
    QVERIFY(player.decodedPayloads.contains(plain[int(32767 - kFirst)]));
    QVERIFY(player.decodedPayloads.contains(plain[int(32768 - kFirst)]));
    // The last 40 frames, 0.8 s, lie well past the player's filling phase and after the wrap.
    const ToneDetector::Result tone = ToneDetector::strongest(played.mid(played.size() - 40 * 320),
                                                              kFrequencies);
    QCOMPARE(tone.frequency, 1000.0);
}

QTEST_GUILESS_MAIN(TestCallVoicePath)
#include "tst_callvoicepath.moc"
