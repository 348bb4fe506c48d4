// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/Segments.h"

#include <algorithm>
#include <cmath>

// The priming frame plus enough frames to hold every sample, the last one partly filled: 1024
// samples give (1024 + 2047) / 1024 = 2 frames, 1025 give 3, and 0 gives only the priming frame.
qint64 EncodedFrames(qint64 samples)
{
    return (samples + FrameSamples + FrameSamples - 1) / FrameSamples;
}

bool Segment::complete(qint64 samplesEncoded, qint64 framesWritten) const
{
    // Negative counts never pass.
    if (samplesEncoded < 0 || framesWritten < 0)
        return false;
    // A middle or first part must have encoded exactly the samples it was planned to read and
    // written exactly its kept frames.
    if (!isLast())
        return samplesEncoded == readTo() - readFrom() && framesWritten == keptFrames();
    // The last part must reach past its lead-in: it holds the input's end.
    return samplesEncoded > first - readFrom() && framesWritten == EncodedFrames(samplesEncoded) - droppedFirst();
}

int PartsAllowed(int encoders, qsizetype filesLeft, int encodersRunning)
{
    // Idle encoders shared by the waiting files, but at least one: 8 encoders, 3 files left and 2
    // running give min(8 / 3, 6) = 2. No files left counts as one, and no idle encoder still gives
    // 1.
    return std::max(1, std::min(int(encoders / std::max<qsizetype>(1, filesLeft)), encoders - encodersRunning));
}

QList<Segment> SegmentsOf(qint64 samples, int sampleRate, int parts, const SegmentRule &rule)
{
    if (samples <= 0 || sampleRate <= 0 || parts < 2)
        return {};
    // A part is at least the rule's seconds and at least its lead-in plus one frame: at 44100 Hz
    // the defaults give max(1,323,000, 257 × 1024) = 1,323,000 samples.
    const double shortest = std::max(rule.shortestSeconds * sampleRate, double(rule.leadInFrames + 1) * FrameSamples);
    const qint64 count = std::min<qint64>(parts, qint64(std::floor(samples / shortest)));
    if (count < 2)
        return {};
    const qint64 frames = samples / FrameSamples;
    QList<Segment> segments;
    for (qint64 i = 0; i < count; ++i) {
        Segment segment;
        // The frame index is divided before it is scaled, so every boundary falls on a whole
        // frame. With 1000 frames and 3 parts, the starts are frames 0, 333 and 666. The last part
        // takes the samples past the last whole frame.
        segment.first = frames * i / count * FrameSamples;
        segment.end = i + 1 < count ? frames * (i + 1) / count * FrameSamples : -1;
        segment.leadIn = i > 0 ? rule.leadInFrames : 0;
        segment.runOut = i + 1 < count ? rule.runOutFrames : 0;
        segments << segment;
    }
    return segments;
}
