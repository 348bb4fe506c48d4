// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QtGlobal>

// AAC frames hold 1024 samples; a part starts and ends on a frame.
inline constexpr qint64 FrameSamples = 1024;

// When and how a long input is encoded in parts by encoders at once.
struct SegmentRule {
    double shortestSeconds = 30; // no part is shorter: a start and a join cost a little each
    // Frames encoded before a part's first one and dropped: the encoder's
    // rate control and its window choices settle on the music before the
    // frames that are kept. After 32, a dithered sine sweep showed seams of
    // -36 dBFS; after 128, a burst of noise starting on a seam had twice one
    // encoder's error; after 256, neither stood out. Six seconds cost little.
    int leadInFrames = 256;
    // Frames encoded after its last one and dropped: the last kept frame
    // overlaps the next, and the encoder looks one ahead.
    int runOutFrames = 3;
};

// One part of an input, counted in the input's samples from its start. Its
// encoder reads [readFrom, readTo) and keeps the frames that stand for
// [first, end): with the encoder's priming frame in front of the first
// part. The last part runs to the input's end.
struct Segment {
    qint64 first = 0;
    qint64 end = -1; // -1: the input's end
    int leadIn = 0;  // frames read before `first`; none for the first part
    int runOut = 0;  // frames read after `end`; none for the last part

    bool isFirst() const { return first == 0; }
    bool isLast() const { return end < 0; }
    qint64 readFrom() const { return first - leadIn * FrameSamples; }
    qint64 readTo() const { return isLast() ? -1 : end + runOut * FrameSamples; }
    // Frames of its encoder's output that are dropped before the kept ones.
    int droppedFirst() const { return isFirst() ? 0 : leadIn + 1; }
    // Frames kept, where known before the encoder ends (not the last part).
    qint64 keptFrames() const { return (end - first) / FrameSamples + (isFirst() ? 1 : 0); }

    // Whether an encoder that ended well wrote what this part needs, from its
    // own count of the samples it encoded and the frames it wrote (after the
    // drop). Less means the input ended early or was read otherwise than planned.
    bool complete(qint64 samplesEncoded, qint64 framesWritten) const;
    // The input's length in samples, from the last part's count.
    qint64 inputSamples(qint64 samplesEncoded) const { return readFrom() + samplesEncoded; }
};

// The frames an encoder writes for `samples`: its priming frame and as many
// as hold them, the last filled up.
qint64 EncodedFrames(qint64 samples);

// How many parts a file about to start may be cut into: the encoders idle
// now, shared with the files still waiting (this one among them). Never
// more than are idle: a part that waited for a busy encoder would end after
// the file it waited for, later than the whole file beside it.
int PartsAllowed(int encoders, qsizetype filesLeft, int encodersRunning);

// The parts of an input of about `samples` at `sampleRate`, for at most
// `parts` encoders: as equal as whole frames allow, none shorter than the
// rule's shortest. Empty when it is not worth cutting: encoded whole.
QList<Segment> SegmentsOf(qint64 samples, int sampleRate, int parts, const SegmentRule &rule = {});
