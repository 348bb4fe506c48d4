// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/Loudness.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include <ebur128.h>
#include <poll.h>
#include <unistd.h>

// Owns the libebur128 state so that it is destroyed exactly once; copying is deleted so two owners
// can never both destroy the same state.
struct LoudnessMeter::State {
    ebur128_state *state;
    explicit State(ebur128_state *made) : state(made) {}
    ~State() { ebur128_destroy(&state); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

LoudnessMeter::LoudnessMeter(unsigned channels, unsigned long sampleRate)
    : channels_(channels)
{
    // Histogram mode keeps the state one size whatever the track's length. Init returns null when
    // it cannot take these channels or this rate, and that becomes the bad_alloc the header
    // promises.
    ebur128_state *made = ebur128_init(channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    if (!made)
        throw std::bad_alloc();
    state_ = std::make_unique<State>(made);
}

// Defaulted here, where State is a complete type, so that unique_ptr<State> can destroy it.
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::add(const float *samples, std::size_t frames)
{
    return ebur128_add_frames_float(state_->state, samples, frames) == EBUR128_SUCCESS;
}

double LoudnessMeter::integrated() const
{
    double loudness = -HUGE_VAL;
    // A failed query gives -inf, the same as silence, so callers see one unusable case.
    if (ebur128_loudness_global(state_->state, &loudness) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return loudness;
}

double LoudnessMeter::truePeak() const
{
    // Starts at 0 and skips channels whose peak cannot be read, so silence yields a peak of 0.
    double highest = 0;
    for (unsigned channel = 0; channel < channels_; ++channel) {
        double peak = 0;
        if (ebur128_true_peak(state_->state, channel, &peak) == EBUR128_SUCCESS)
            highest = std::max(highest, peak);
    }
    return highest;
}

bool LoudnessFigures::usable() const
{
    // Silence measures -inf LUFS, so its gain is -18 - (-inf) = +inf, which is not finite and is
    // refused.
    return std::isfinite(gain) && std::isfinite(peak) && peak >= 0;
}

LoudnessFigures TrackFigures(const LoudnessMeter &meter)
{
    // For example, a track at -23 LUFS gets a gain of -18 - (-23) = +5 dB.
    return {ReplayGainReference - meter.integrated(), meter.truePeak()};
}

LoudnessFigures AlbumFigures(const std::vector<const LoudnessMeter *> &tracks)
{
    // No meters gives an infinite gain, which usable() rejects.
    if (tracks.empty())
        return {HUGE_VAL, 0};
    // The friend access reaches each meter's raw state, so the album is gated over all blocks
    // together rather than by averaging track figures.
    std::vector<ebur128_state *> states;
    double peak = 0;
    for (const LoudnessMeter *track : tracks) {
        states.push_back(track->state_->state);
        peak = std::max(peak, track->truePeak());
    }
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &loudness) != EBUR128_SUCCESS)
        return {HUGE_VAL, peak};
    return {ReplayGainReference - loudness, peak};
}

QString ReplayGainText(double gain)
{
    return QString::asprintf("%.2f dB", gain);
}

QString PeakText(double peak)
{
    return QString::asprintf("%.6f", peak);
}

namespace {
quint32 soundCheckField(double gain, double scale)
{
    // For example, a gain of -6 dB gives 10^0.6 ≈ 3.981, so 3981 (0F8D) at 1000. A gain of +inf
    // gives 0, and the clamp raises it to 1.
    return quint32(std::clamp(std::round(scale * std::pow(10.0, -gain / 10.0)), 1.0, 65534.0));
}
}

QString SoundCheckNote(const LoudnessFigures &figures)
{
    const quint32 at1000 = soundCheckField(figures.gain, 1000);
    const quint32 at2500 = soundCheckField(figures.gain, 2500);
    // For example, a peak of 0.5 becomes 16384, which is 00004000.
    const auto peak = quint32(std::clamp(std::round(figures.peak * 32768), 0.0, 4294967295.0));
    QString note;
    for (const quint32 field : {at1000, at1000, at2500, at2500, 0U, 0U, peak, peak, 0U, 0U})
        note += QStringLiteral(" %1").arg(field, 8, 16, QLatin1Char('0')).toUpper();
    return note;
}

namespace {
// Waits for the decoder's next bytes, looking at `stop` now and then;
// false at the stream's end, at an error or when stopped.
bool readSome(int descriptor, const std::atomic<bool> &stop, char *into, std::size_t size, std::size_t &got)
{
    while (!stop) {
        pollfd ready{descriptor, POLLIN, 0};
        // The 100 ms timeout makes the loop look at `stop` at least that often while the decoder
        // is silent.
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR)
            return false;
        // A timeout or an interrupted poll loops back to check `stop` again.
        if (polled <= 0)
            continue;
        const ssize_t read = ::read(descriptor, into, size);
        if (read < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of 0 bytes is the stream's end.
        if (read <= 0)
            return false;
        got = std::size_t(read);
        return true;
    }
    return false;
}

bool readExactly(int descriptor, const std::atomic<bool> &stop, char *into, std::size_t size)
{
    // Any failure discards the bytes already read into `into`.
    for (std::size_t done = 0; done < size;) {
        std::size_t got = 0;
        if (!readSome(descriptor, stop, into + done, size - done, got))
            return false;
        done += got;
    }
    return true;
}
}

std::unique_ptr<LoudnessMeter> MeasureAuStream(int descriptor, const std::atomic<bool> &stop)
{
    // The AU header: ".snd", the data's offset, its size, its encoding (6:
    // 32-bit float), the rate and the channels, all big-endian; then any
    // annotation up to the offset.
    char header[24];
    // The 24 bytes are six big-endian 32-bit fields.
    if (!readExactly(descriptor, stop, header, sizeof header) || std::memcmp(header, ".snd", 4) != 0)
        return nullptr;
    const auto field = [&header](int index) { return qFromBigEndian<quint32>(header + 4 * index); };
    const quint32 offset = field(1), encoding = field(3), rate = field(4), channels = field(5);
    // An offset of at most 64 KiB bounds the annotation buffer below. Absurd rates and channel
    // counts are refused before libebur128 sees them.
    if (encoding != 6 || offset < sizeof header || offset > 65536 || rate == 0 || rate > 768000 || channels == 0
        || channels > 64)
        return nullptr;
    // Read and dropped only to reach the sample data.
    std::vector<char> annotation(offset - sizeof header);
    if (!readExactly(descriptor, stop, annotation.data(), annotation.size()))
        return nullptr;
    std::unique_ptr<LoudnessMeter> meter;
    try {
        meter = std::make_unique<LoudnessMeter>(channels, rate);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    // Each frame is one 4-byte float per channel. For stereo, that is 8 bytes per frame and a
    // 131072-byte buffer.
    const std::size_t frameBytes = 4 * std::size_t(channels);
    std::vector<char> bytes(frameBytes * 16384);
    std::vector<float> samples;
    std::size_t pending = 0;
    std::uint64_t frames = 0;
    for (;;) {
        std::size_t got = 0;
        if (!readSome(descriptor, stop, bytes.data() + pending, bytes.size() - pending, got))
            break;
        pending += got;
        // Only whole frames are measured. For example, with stereo and 13 bytes pending, 1 frame
        // is measured and 5 bytes are moved to the front, where the next read completes them.
        const std::size_t whole = pending / frameBytes;
        samples.resize(whole * channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = qFromBigEndian<float>(bytes.data() + 4 * i);
        if (whole > 0 && !meter->add(samples.data(), whole))
            return nullptr;
        frames += whole;
        pending -= whole * frameBytes;
        std::memmove(bytes.data(), bytes.data() + whole * frameBytes, pending);
    }
    // The loop ends at the stream's end, at an error or on stop. A stop, or a stream with no
    // frames, yields nothing.
    if (stop || frames == 0)
        return nullptr;
    return meter;
}
