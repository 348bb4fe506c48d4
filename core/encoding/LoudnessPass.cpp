// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/LoudnessPass.h"

#include "core/encoding/ChildProcess.h"
#include "core/encoding/EncoderArguments.h"

#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<LoudnessPass> LoudnessPass::Start(const QString &decoder, const ConversionJob &job, const QString &input,
                                                  int inputDescriptor)
{
    if (decoder.isEmpty())
        return nullptr;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    std::unique_ptr<LoudnessPass> pass(new LoudnessPass);
    pass->reading_.fd = ends[0];
    const Descriptor writing(ends[1]);
    // A second of audio in the pipe: neither side waits on the other's pace.
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    LoudnessPass &self = *pass;
    self.measured_ = std::async(std::launch::async, [&self] {
        std::unique_ptr<LoudnessMeter> meter = MeasureAuStream(self.reading_.fd, self.stop_);
        // A measure that ended early leaves no decoder waiting on a full pipe.
        ::close(self.reading_.fd);
        self.reading_.fd = -1;
        return meter;
    });
    self.decoder_ = std::make_unique<ChildProcess>();
    QObject::connect(self.decoder_.get(), &ChildProcess::finished, self.decoder_.get(), [&self](int result) {
        self.exitCode_ = result;
        self.ended_ = true;
    });
    self.decoder_->start(decoder, LoudnessArguments(job, input, ends[1]), {inputDescriptor, ends[1]});
    // The decoder holds the pipe's other end now: its end is the stream's.
    return pass;
}

LoudnessPass::~LoudnessPass()
{
    stop_ = true;
    if (decoder_) {
        decoder_->disconnect();
        decoder_.reset(); // kills it and waits until it is gone
    }
    if (measured_.valid())
        measured_.wait();
}

std::shared_ptr<const LoudnessMeter> LoudnessPass::take()
{
    if (!measured_.valid())
        return nullptr;
    if (!ended_)
        decoder_->waitForEnd();
    std::unique_ptr<LoudnessMeter> meter = measured_.get();
    if (!ended_ || exitCode_ != 0)
        return nullptr;
    return meter;
}

void LoudnessPass::whenEnded(QObject *context, std::function<void()> then)
{
    QObject::connect(decoder_.get(), &ChildProcess::finished, context, [then = std::move(then)](int) { then(); });
}

void LoudnessPass::signal(int signalNumber)
{
    if (decoder_)
        decoder_->signalGroup(signalNumber);
}
