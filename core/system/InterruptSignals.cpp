// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/system/InterruptSignals.h"

#include "core/system/Contained.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Both ends of one socket pair, shared by the handler and every instance: the handler writes into
// end 1 and the notifier reads end 0 on the event loop; -1 while none is open.
int pipeEnds[2] = {-1, -1};
constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
// The dispositions found before installing, in the order of Handled, which the destructor puts
// back.
struct sigaction previous[std::size(Handled)];
// Kept outside the constructor so that suspendHere can install it again once the program is
// continued.
struct sigaction handler;

void onSignal(int number)
{
    // write may change errno, and the code this signal interrupted must find errno as it left it.
    const int saved = errno;
    // A parser busy on one file keeps the event loop from hearing this.
    if (number != SIGTSTP)
        KillContainedWork();
    const unsigned char byte = static_cast<unsigned char>(number);
    // The end is nonblocking, so a full buffer drops the byte rather than blocking inside the
    // handler.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}
}

InterruptSignals::InterruptSignals(QObject *parent)
    : QObject(parent)
{
    // Nonblocking ends let the handler's write never block and the drain loop below stop once
    // empty; CLOEXEC keeps them out of programs started by exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return; // then the signals keep their default effect
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Several signals may arrive before one activation, so every pending byte is read; read
        // fails with EAGAIN once the socket is empty.
        while (::read(pipeEnds[0], &byte, 1) == 1) {
            if (byte == SIGTSTP)
                suspendHere();
            else
                Q_EMIT interrupted(byte);
        }
    });
    handler = {};
    handler.sa_handler = onSignal;
    sigemptyset(&handler.sa_mask);
    // A system call that the signal interrupts resumes instead of failing with EINTR.
    handler.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Handled); ++i) {
        ::sigaction(Handled[i], nullptr, &previous[i]);
        // Whoever started us with Ctrl+Z ignored (a job-control-less shell) meant it.
        if (Handled[i] == SIGTSTP && previous[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(Handled[i], &handler, nullptr);
    }
}

void InterruptSignals::suspendHere()
{
    Q_EMIT suspending();
    struct sigaction stop {};
    // SIGTSTP goes back to its default action so that the raise below stops the process rather
    // than reaching onSignal again.
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
    // Stops here until SIGCONT; an orphaned process group discards it.
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &handler, nullptr);
    Q_EMIT resumed();
}

InterruptSignals::~InterruptSignals()
{
    // The socket pair failed and no handler was installed, so there is nothing to restore or
    // close.
    if (!notifier_)
        return;
    // Dispositions go back before the ends close, so no handler writes to a closed descriptor.
    for (std::size_t i = 0; i < std::size(Handled); ++i)
        ::sigaction(Handled[i], &previous[i], nullptr);
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}
