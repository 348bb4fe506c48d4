// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// ReplayGain 2.0 aims every track at this loudness (EBU R128 measured).
inline constexpr double ReplayGainReference = -18.0;

struct LoudnessFigures;

// One track's loudness as libebur128 measures it: its integrated loudness
// and true peak, and the state itself, which an album's figure needs. The
// histogram keeps the state one size whatever the track's length: a few
// hundred kilobytes, most of them the last 400 ms of audio.
class LoudnessMeter {
public:
    // Throws std::bad_alloc when libebur128 cannot take these channels or rate.
    LoudnessMeter(unsigned channels, unsigned long sampleRate);
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    // Interleaved samples, `frames` of them per channel; false when refused.
    bool add(const float *samples, std::size_t frames);
    // LUFS; -inf for silence or audio shorter than one gating block.
    double integrated() const;
    // The highest true peak of any channel, as a linear ratio of full scale.
    double truePeak() const;
    ~LoudnessMeter();

private:
    // libebur128's state, whose type its header alone can name.
    struct State;
    std::unique_ptr<State> state_;
    unsigned channels_;

    friend LoudnessFigures AlbumFigures(const std::vector<const LoudnessMeter *> &tracks);
};

// What a track or album is given: its ReplayGain and its peak.
struct LoudnessFigures {
    double gain = 0; // dB
    double peak = 0; // linear
    // Silence (or audio too short to gate) has no loudness: nothing to write.
    bool usable() const;
};

// The figures a result is given; none where unknown or unusable.
struct ResultLoudness {
    std::optional<LoudnessFigures> track;
    std::optional<LoudnessFigures> album;
};

// A track's figures from its meter.
LoudnessFigures TrackFigures(const LoudnessMeter &meter);
// An album's, from all its tracks' meters at once (as loudgain computes
// them: gated over all their blocks together); its peak is the highest
// track's. Nothing usable for no meters.
LoudnessFigures AlbumFigures(const std::vector<const LoudnessMeter *> &tracks);

// "-6.52 dB", as ReplayGain tags spell a gain.
QString ReplayGainText(double gain);
// "0.305640": the peak as ReplayGain tags spell it.
QString PeakText(double peak);

// iTunes' Sound Check note: ten fields of eight hex digits, as commonly
// documented. Fields 1-2 are 1000 times the power ratio 10^(-gain/10) for
// the left and right channel alike, 3-4 the same at 2500 times, each kept
// within 1..65534 as iTunes keeps them; 7-8 the peak in 1/32768 of full
// scale; 5-6 and 9-10 (where iTunes keeps positions in its own scan) zero.
QString SoundCheckNote(const LoudnessFigures &figures);

// Measures the decoder's stream on `descriptor`: Sun AU of 32-bit float
// samples (its header names the channels and rate) until its end. Stops
// early, with nothing, when `stop` is set. Nothing when the stream is not
// that or holds no audio.
std::unique_ptr<LoudnessMeter> MeasureAuStream(int descriptor, const std::atomic<bool> &stop);
