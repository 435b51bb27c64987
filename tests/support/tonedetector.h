#pragma once

#include <QList>
#include <QVector>

// Which of a few frequencies a stretch of 16-bit samples carries most, by the Goertzel power of
// each, and by how much it leads the next one.
struct ToneDetector {
    struct Result {
        double frequency = 0;
        // Power of the strongest over that of the runner-up (infinite when the rest is silent).
        double margin = 0;
        double power = 0;
    };

    static double power(const QVector<qint16>& samples, double frequency, int rate = 16000);
    static Result strongest(const QVector<qint16>& samples, const QList<double>& frequencies,
                            int rate = 16000);
    // Largest absolute sample.
    static int peak(const QVector<qint16>& samples);
    // Every `stride`-th sample from `offset` on: one channel of interleaved audio.
    static QVector<qint16> channel(const QVector<qint16>& interleaved, int offset, int stride);
    // The newest second of mono samples, or all of them when there are fewer.
    static QVector<qint16> lastSecond(const QVector<qint16>& samples, int rate = 16000);
    // Over the newest full second the tone leads each other candidate by at least 10 dB.
    static bool leads(const QVector<qint16>& samples, double tone, const QList<double>& candidates,
                      int rate = 16000);
    // Over the newest full second the tone has fallen 20 dB below the power it was heard at.
    static bool fadedFrom(const QVector<qint16>& samples, double tone, double heard,
                          int rate = 16000);
};
