// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/system/Descriptor.h"
#include "core/media/Loudness.h"
#include "core/encoding/ConversionJob.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class ChildProcess;

// An input's loudness, measured while its encoder runs: a decoder of its
// own reads the same file (the pages the encoder reads) and hands its
// samples through a pipe to a thread that measures them. One decoder over
// the whole input, however many parts its encoders make. The bundled
// encoder writes AAC only, so the decoder is another FFmpeg.
class LoudnessPass {
public:
    // Null when it cannot start (no pipe, no decoder): the job goes on
    // unmeasured.
    static std::unique_ptr<LoudnessPass> Start(const QString &decoder, const ConversionJob &job, const QString &input,
                                               int inputDescriptor);
    // The decoder is killed and the thread stopped.
    ~LoudnessPass();
    LoudnessPass(const LoudnessPass &) = delete;
    LoudnessPass &operator=(const LoudnessPass &) = delete;

    // Waits for the decoder to end: the measure of all its audio, or nothing
    // when it failed.
    std::shared_ptr<const LoudnessMeter> take();
    bool ended() const { return ended_; }
    // `then` runs, in context's thread, once the decoder has ended.
    void whenEnded(QObject *context, std::function<void()> then);
    // Ctrl+Z stops it with the encoders.
    void signal(int signalNumber);

private:
    LoudnessPass() = default;

    Descriptor reading_;
    std::atomic<bool> stop_{false};
    std::future<std::unique_ptr<LoudnessMeter>> measured_;
    std::unique_ptr<ChildProcess> decoder_;
    int exitCode_ = -1;
    bool ended_ = false;
};
