#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../coretesthelpers.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/audioinputoutputpulse.h"
#include "core/rtaudio/rtaudiobackend.h"

// No server where the environment points: the process's connection fails once, and every
// activation after it fails too, leaving the device inactive.
class TestAudioPulseNoServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void activationFailsAndSaysWhy();

private:
    QTemporaryDir dir_;
};

void TestAudioPulseNoServer::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("PULSE_SERVER", ("unix:" + dir_.filePath(QStringLiteral("native"))).toUtf8());
    qputenv("PULSE_SINK", "spk");
    qputenv("PULSE_SOURCE", "mic.monitor");
    qputenv("PULSE_COOKIE", dir_.filePath(QStringLiteral("cookie")).toUtf8());
}

void TestAudioPulseNoServer::activationFailsAndSaysWhy() {
    coretest::LogCapture log(coretest::LogCapture::AllLines);
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        device->setActive(true, false);
        QVERIFY(!device->getActive());
    }
    const QString lines = log.all();
    QVERIFY2(lines.contains(QStringLiteral("PULSE\tPulseContext: failed to connect to the server")),
             qPrintable(lines));
    QCOMPARE(lines.count(QStringLiteral("PULSE\topen: failed to open input/output: no context")),
             2);
    // Nothing to list either.
    auto* pulse = static_cast<AudioInputOutputPulse*>(device.get());
    QVERIFY(pulse->getDeviceNames(AudioInputOutputPulse::Playback).isEmpty());
    QVERIFY(!pulse->containsDeviceName(QStringLiteral("spk"), AudioInputOutputPulse::Playback));
    // No server was started for it.
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("native"))));
}

QTEST_GUILESS_MAIN(TestAudioPulseNoServer)
#include "tst_audiopulsenoserver.moc"
