#pragma once

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "testhelperprocess.h"

// A private PulseAudio server for one test process, in a temporary folder of its own, so tests
// can run side by side. Each speaker/microphone pair is a null sink for playback and a null sink
// fed with a sine tone through a loopback, captured from its monitor: a sine source captured
// directly comes in chunks of seconds.
class PulseTestDaemon {
public:
    struct Pair {
        QString speaker;
        QString microphone;
        int toneHz;
    };

    // `channels` is the server's default channel count, which the speakers follow too.
    explicit PulseTestDaemon(int channels = 1, QList<Pair> pairs = {{"spk", "mic", 440}});
    ~PulseTestDaemon();
    PulseTestDaemon(const PulseTestDaemon&) = delete;
    PulseTestDaemon& operator=(const PulseTestDaemon&) = delete;

    // False, with the reason and the server's own output in errorString(), when the program is
    // missing or its socket does not appear within 5 s.
    bool start();
    QString errorString() const { return error_; }
    // Everything the server has written so far.
    QString serverOutput() const;

    QString server() const;
    QString socketPath() const;
    // PULSE_SERVER, PULSE_SINK and PULSE_SOURCE for a client of the given pair.
    QList<QPair<QByteArray, QByteArray>> clientEnvironment(int pair = 0) const;
    // Sets them in this process: before anything here talks to the server.
    void applyToThisProcess(int pair = 0) const;
    // Waits until the pair's microphone carries sound: the loopback needs a while to fill.
    bool waitForMicrophone(int pair = 0, int timeoutMs = 30000);
    // A hard kill, as if the server crashed.
    void kill();

    // `pactl list <what>` as JSON (what: "sink-inputs", "source-outputs", "sinks", ...).
    QJsonArray list(const QString& what) const;
    // The objects of a list whose property "application.name" is `application`.
    QJsonArray listOf(const QString& what, const QString& application) const;

private:
    int channels_;
    QList<Pair> pairs_;
    QTemporaryDir dir_;
    TestHelperProcess process_;
    QString error_;
};
