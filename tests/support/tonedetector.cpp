/*
 * Measures how strongly given frequencies sound in 16-bit samples. The comparisons all rest on
 * power(), whose result is divided by the squared sample count, so stretches of different length
 * can be compared. The checks over time look at the last second alone and fail when there is less.
 */
#include "tonedetector.h"

#include <cmath>
#include <limits>

double ToneDetector::power(const QVector<qint16>& samples, double frequency, int rate) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double previous = 0;
    double beforePrevious = 0;
    for (qint16 sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // A sine of amplitude A over whole periods gives about A * A / 4, so 1000 gives 250000. At
    // least 1, so that no samples give 0 and not a division by zero.
    const double n = qMax(1, samples.size());
    return (previous * previous + beforePrevious * beforePrevious -
            coefficient * previous * beforePrevious) /
           (n * n);
}

ToneDetector::Result ToneDetector::strongest(const QVector<qint16>& samples,
                                             const QList<double>& frequencies, int rate) {
    Result result;
    double runnerUp = 0;
    for (double frequency : frequencies) {
        const double p = power(samples, frequency, rate);
        if (p > result.power) {
            // The old leader becomes the runner-up: powers 4, 9, 6 end with 9 leading, 6 behind
            // and a margin of 1.5.
            runnerUp = result.power;
            result.power = p;
            result.frequency = frequency;
        } else if (p > runnerUp) {
            runnerUp = p;
        }
    }
    result.margin = runnerUp > 0 ? result.power / runnerUp
                                 : (result.power > 0 ? std::numeric_limits<double>::infinity() : 0);
    return result;
}

int ToneDetector::peak(const QVector<qint16>& samples) {
    int peak = 0;
    // Widened to int first, as the absolute value of -32768 does not fit in 16 bits.
    for (qint16 sample : samples) peak = qMax(peak, qAbs(int(sample)));
    return peak;
}

QVector<qint16> ToneDetector::channel(const QVector<qint16>& interleaved, int offset, int stride) {
    QVector<qint16> result;
    // Stride must be above zero. The extra one covers the rounding: 5 samples with stride 2 from
    // offset 0 give 3.
    result.reserve(interleaved.size() / stride + 1);
    for (int i = offset; i < interleaved.size(); i += stride) result.append(interleaved[i]);
    return result;
}

QVector<qint16> ToneDetector::lastSecond(const QVector<qint16>& samples, int rate) {
    return samples.size() <= rate ? samples : samples.mid(samples.size() - rate);
}

bool ToneDetector::leads(const QVector<qint16>& samples, double tone,
                         const QList<double>& candidates, int rate) {
    if (samples.size() < rate) return false;
    const QVector<qint16> tail = lastSecond(samples, rate);
    const double mine = power(tail, tone, rate);
    for (double other : candidates)
        if (other != tone && mine < 10 * power(tail, other, rate)) return false;
    // In silence each power is 0 and the loop finds no rival, so this is what refuses it.
    return mine > 0;
}

bool ToneDetector::fadedFrom(const QVector<qint16>& samples, double tone, double heard, int rate) {
    return samples.size() >= rate && power(lastSecond(samples, rate), tone, rate) < heard / 100;
}
