// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/system/Contained.h"

#include "core/system/Descriptor.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::atomic<pid_t> busy{0};

// What the child says before its answer.
enum : char { Answer = 'A', OutOfMemory = 'M', Short = 'S' };

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

qint64 mappedBytes()
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * ::sysconf(_SC_PAGESIZE);
}

void setLimit(int resource, rlim_t value)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0)
        return;
    if (limit.rlim_max != RLIM_INFINITY && value > limit.rlim_max)
        value = limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || value < limit.rlim_cur)
        limit.rlim_cur = value;
    ::setrlimit(resource, &limit);
}

[[noreturn]] void runChild(int out, const std::function<QByteArray()> &work, const ContainedLimits &limits,
                           qint64 mapped)
{
    // Dies with the program; Ctrl+C and Ctrl+Z are the program's to act on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGPIPE})
        std::signal(number, SIG_IGN);
    // A crash ends the child quietly: the program's own crash handling is
    // for the program.
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(number, SIG_DFL);
    setLimit(RLIMIT_CORE, 0);
    setLimit(RLIMIT_CPU, rlim_t(limits.cpuSeconds));
    setLimit(RLIMIT_AS, rlim_t(mapped + limits.memoryBytes));
    // What a parser says of a damaged file (libpng, Qt's image readers)
    // would land among the program's own lines: the child says nothing
    // but its answer.
    if (const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC); quiet >= 0) {
        ::dup2(quiet, STDERR_FILENO);
        ::close(quiet);
    }
    char kind = Answer;
    QByteArray answer;
    try {
        answer = work();
    } catch (const std::bad_alloc &) {
        kind = OutOfMemory;
    } catch (const ContainedShortage &shortage) {
        kind = Short;
        answer = QByteArray::number(shortage.error);
    } catch (...) {
        ::_exit(2);
    }
    const bool sent = writeAll(out, &kind, 1) && writeAll(out, answer.constData(), answer.size());
    // No destructor of the program's may run here: they belong to the parent.
    ::_exit(sent ? 0 : 2);
}

}

ContainedResult RunContained(const std::function<QByteArray()> &work, const ContainedLimits &limits)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {ContainedEnd::Shortage, {}, errno};
    Descriptor in{ends[0]}, out{ends[1]};
    const qint64 mapped = mappedBytes();
    const pid_t child = ::fork();
    if (child < 0)
        return {ContainedEnd::Shortage, {}, errno};
    if (child == 0) {
        ::close(in.fd);
        runChild(out.fd, work, limits, mapped);
    }
    busy.store(child);
    ::close(out.fd);
    out.fd = -1;
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    bool tooSlow = false;
    for (;;) {
        const qint64 left = qint64(limits.wallSeconds) * 1000 - clock.elapsed();
        if (left <= 0) {
            tooSlow = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd wait{in.fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(buffer, got);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool interrupted = busy.exchange(0) != child;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !received.isEmpty()) {
        const char kind = received.at(0);
        received.remove(0, 1);
        if (kind == Answer)
            return {ContainedEnd::Answered, received, 0};
        if (kind == OutOfMemory)
            return {ContainedEnd::OutOfMemory, {}, 0};
        return {ContainedEnd::Shortage, {}, received.toInt()};
    }
    if (interrupted)
        return {ContainedEnd::Interrupted, {}, 0};
    if (tooSlow || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)))
        return {ContainedEnd::TooSlow, {}, 0};
    // An allocation refused inside a library that does not let it be
    // caught ends in abort(): the limit is what the child met.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
        return {ContainedEnd::OutOfMemory, {}, 0};
    return {ContainedEnd::Crashed, {}, 0};
}

QString ContainedFailureReason(ContainedEnd end)
{
    switch (end) {
    case ContainedEnd::Answered: return {};
    case ContainedEnd::TooSlow: return QStringLiteral("the file could not be read: reading it took too long");
    case ContainedEnd::OutOfMemory: return QStringLiteral("the file could not be read: reading it took too much memory");
    case ContainedEnd::Interrupted: return QStringLiteral("stopped");
    case ContainedEnd::Shortage: return QStringLiteral("the file could not be read: too many files are open");
    case ContainedEnd::Crashed: break;
    }
    return QStringLiteral("the file could not be read: its reader crashed on it");
}

void KillContainedWork()
{
    // Taken, so that the waiting side knows the end was Ctrl+C's.
    if (const pid_t child = busy.exchange(0); child > 0)
        ::kill(child, SIGKILL);
}
