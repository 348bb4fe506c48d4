// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Music-like signals made with sox, and the differences between a result
// encoded in parts and one encoded whole, decoded by Debian's ffmpeg.
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

enum class TestSignal {
    PinkBursts, // pink noise switched on and off three times a second: sharp onsets
    Sweep,      // a sine from 50 Hz to 15 kHz
    Click,      // silence, then one click of 2 ms where `clickAt` says
};

// Writes the signal with sox; the file's ending chooses its format.
inline bool MakeSignal(const QString &path, TestSignal signal, qint64 samples, int rate, int channels, qint64 clickAt = 0)
{
    // -R: the same noise and dither on every run, so a test run is repeatable.
    QStringList arguments{QStringLiteral("-R"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QString::number(channels),
                          QStringLiteral("-n"), QStringLiteral("-b"),      QStringLiteral("16"), path,
                          QStringLiteral("synth")};
    const QString length = QString::number(samples) + QLatin1Char('s');
    switch (signal) {
    case TestSignal::PinkBursts:
        arguments << length << QStringLiteral("pinknoise") << QStringLiteral("synth") << length << QStringLiteral("square")
                  << QStringLiteral("amod") << QStringLiteral("3") << QStringLiteral("vol") << QStringLiteral("0.5");
        break;
    case TestSignal::Sweep:
        arguments << length << QStringLiteral("sine") << QStringLiteral("50-15000") << QStringLiteral("vol")
                  << QStringLiteral("0.7");
        break;
    case TestSignal::Click:
        arguments << QStringLiteral("88s") << QStringLiteral("square") << QStringLiteral("500") << QStringLiteral("vol")
                  << QStringLiteral("0.9") << QStringLiteral("pad") << QString::number(clickAt) + QLatin1Char('s')
                  << QString::number(samples - clickAt - 88) + QLatin1Char('s');
        break;
    }
    return QProcess::execute(QStringLiteral("sox"), arguments) == 0;
}

// Audio as Debian's ffmpeg decodes it: 32-bit floats, channels interleaved.
struct DecodedAudio {
    int channels = 1;
    std::vector<float> samples;
    qint64 frames() const { return qint64(samples.size()) / channels; }
};

inline DecodedAudio Decode(const QString &path, int channels)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                            QStringLiteral("file:") + path, QStringLiteral("-f"), QStringLiteral("f32le"),
                                            QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-")});
    ffmpeg.waitForFinished(600000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    DecodedAudio audio;
    audio.channels = channels;
    audio.samples.resize(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(audio.samples.data(), bytes.constData(), audio.samples.size() * sizeof(float));
    return audio;
}

// The largest difference between two decodings over the frames [from, to).
inline double LargestDifference(const DecodedAudio &a, const DecodedAudio &b, qint64 from, qint64 to)
{
    to = std::min({to, a.frames(), b.frames()});
    double largest = 0;
    for (qint64 i = std::max<qint64>(0, from) * a.channels; i < to * a.channels; ++i)
        largest = std::max(largest, double(std::abs(a.samples[std::size_t(i)] - b.samples[std::size_t(i)])));
    return largest;
}

// What a seam does, in the largest absolute sample values found within a
// window of frames around it.
struct SeamFigures {
    double difference = 0;  // the joined result against one encoder's result of the same input
    double joinedError = 0; // the joined result against the input
    double wholeError = 0;  // one encoder's result against the input
};

struct JoinFigures {
    QList<SeamFigures> seams;
    double differenceBefore = 0;    // before the first seam: the first part is one encoder's own
    double differenceElsewhere = 0; // after the first seam, away from every seam
};

// After the first seam each part's encoder makes choices of its own, as good
// as one encoder's but not the same, so the joined result differs from one
// encoder's by about the coding noise everywhere (differenceElsewhere); near
// a seam that difference says nothing of the seam. What a seam could add is
// error: a part cut on the wrong sample, or frames whose windows do not
// match, give many times one encoder's error there.
inline JoinFigures MeasureJoin(const DecodedAudio &joined, const DecodedAudio &whole, const DecodedAudio &input,
                               const QList<qint64> &seams, qint64 window = 4096)
{
    JoinFigures figures;
    if (seams.isEmpty())
        return figures;
    figures.differenceBefore = LargestDifference(joined, whole, 0, seams.first());
    qint64 from = seams.first() + window;
    for (qsizetype i = 0; i < seams.size(); ++i) {
        const qint64 start = seams[i] - window, end = seams[i] + window;
        figures.seams << SeamFigures{LargestDifference(joined, whole, start, end), LargestDifference(joined, input, start, end),
                                     LargestDifference(whole, input, start, end)};
        if (i > 0)
            figures.differenceElsewhere = std::max(figures.differenceElsewhere, LargestDifference(joined, whole, from, start));
        from = end;
    }
    figures.differenceElsewhere = std::max(figures.differenceElsewhere,
                                           LargestDifference(joined, whole, from, std::max(joined.frames(), whole.frames())));
    return figures;
}

// The limit a seam is held to: its error no more than twice one encoder's
// error at the same place (or -60 dBFS where that is nearly silent). Two
// equally good encodings of noise differ in their largest error over a
// window by up to about 1.5 times; the faults above give 7 to 40 times.
inline bool StandsOut(const SeamFigures &seam)
{
    return seam.joinedError > std::max(2 * seam.wholeError, 0.001);
}
