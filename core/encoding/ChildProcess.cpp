// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/ChildProcess.h"

#include "core/Failure.h"
#include "core/SystemErrors.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
constexpr int KeptErrorLines = 8;

// A start takes a handful of descriptors at once (pipes, the child's end).
bool fewDescriptorsLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    DIR *open = ::opendir("/proc/self/fd");
    if (!open)
        return errno == EMFILE || errno == ENFILE;
    rlim_t used = 0;
    while (::readdir(open))
        ++used;
    ::closedir(open);
    return used + 16 > limit.rlim_cur; // "." and ".." and the one just read count too: close enough
}

// Splits what has come so far into lines; FFmpeg ends its progress lines
// with CR, so both count as line ends. The rest waits for more.
template <class Line>
void takeLines(QByteArray &pending, bool atEnd, Line &&line)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (pending[i] != '\n' && pending[i] != '\r')
            continue;
        line(pending.mid(start, i - start));
        start = i + 1;
    }
    pending.remove(0, start);
    if (atEnd && !pending.isEmpty()) {
        line(pending);
        pending.clear();
    }
}

// FFmpeg's progress reports ("out_time_us=1200", "bitrate= 128.0kbits/s")
// say nothing about a failure; its own lines never start with a bare key.
bool isProgressReport(const QByteArray &line)
{
    qsizetype i = 0;
    while (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= '0' && line[i] <= '9') || line[i] == '_'))
        ++i;
    return i > 0 && i < line.size() && line[i] == '=';
}
}

ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
{
    killTimer_.setSingleShot(true);
    connect(&killTimer_, &QTimer::timeout, this, [this] { process_.kill(); });
    connect(&process_, &QProcess::started, this, [this] { report_.started = true; });
    connect(&process_, &QProcess::readyReadStandardError, this, [this] { drainErrors(false); });
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        drainErrors(true);
        report_.crashed = status == QProcess::CrashExit;
        end(report_.crashed ? -1 : exitCode);
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || ended_)
            return;
        // Qt gives the system's words for the pipe or fork that failed, and
        // may have changed errno since: the words tell a shortage.
        const int lastError = errno;
        const QString words = process_.errorString();
        for (int shortage : {EMFILE, ENFILE, EAGAIN, ENOMEM})
            if (words.contains(QString::fromLocal8Bit(std::strerror(shortage))))
                report_.startError = shortage;
        if (!report_.startError && IsShortage(lastError))
            report_.startError = lastError;
        // Qt's words for a pipe it could not make are no help at all.
        if (!report_.startError && fewDescriptorsLeft())
            report_.startError = EMFILE;
        const bool present = QFileInfo::exists(program_);
        end(StartFailureBase + (present ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound));
    });
}

ChildProcess::~ChildProcess()
{
    ended_ = true; // no signal from a child that is going away with us
    kill();
}

void ChildProcess::start(const QString &program, const QStringList &arguments, const QList<int> &openFiles)
{
    report_ = RunReport{};
    pendingErrors_.clear();
    program_ = program;
    ended_ = false;
    // The child gets no input: it can never sit waiting for an answer.
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    // A group of its own: Ctrl+C in a terminal reaches the program, which
    // stops its children itself and cleans up after them. And a child never
    // outlives the program, however that ends.
    process_.setChildProcessModifier([parent = ::getpid(), openFiles] {
        ::setpgid(0, 0);
        // The program ignores SIGPIPE for itself; an encoder gets the usual.
        ::signal(SIGPIPE, SIG_DFL);
        for (int fd : openFiles)
            ::fcntl(fd, F_SETFD, 0); // this child's copy only
        // The data limit, not the address space: thread arenas reserve far
        // more than they use.
        if (rlimit data{}; ::getrlimit(RLIMIT_DATA, &data) == 0
            && (data.rlim_cur == RLIM_INFINITY || data.rlim_cur > rlim_t(EncoderMemoryBytes))) {
            data.rlim_cur = rlim_t(EncoderMemoryBytes);
            ::setrlimit(RLIMIT_DATA, &data);
        }

        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // gone before the line above
            ::_exit(127);
    });
    process_.start(program, arguments, QIODevice::ReadOnly);
}

void ChildProcess::stop(int graceMs)
{
    if (!isRunning())
        return;
    process_.terminate();
    killTimer_.start(graceMs);
}

void ChildProcess::kill()
{
    killTimer_.stop();
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(-1);
}

void ChildProcess::waitForEnd()
{
    if (process_.state() != QProcess::NotRunning)
        process_.waitForFinished(-1);
}

void ChildProcess::signalGroup(int signalNumber)
{
    if (const qint64 id = process_.processId(); id > 0 && isRunning())
        ::kill(-pid_t(id), signalNumber);
}

void ChildProcess::drainErrors(bool atEnd)
{
    pendingErrors_ += process_.readAllStandardError();
    takeLines(pendingErrors_, atEnd, [this](const QByteArray &bytes) {
        if (bytes.trimmed().isEmpty())
            return;
        Q_EMIT errorLine(bytes);
        if (isProgressReport(bytes))
            return;
        const QString line = QString::fromLocal8Bit(bytes).trimmed();
        report_.lastErrorLines.append(line);
        if (report_.lastErrorLines.size() > KeptErrorLines)
            report_.lastErrorLines.removeFirst();
    });
}

void ChildProcess::end(int result)
{
    if (ended_)
        return;
    ended_ = true;
    killTimer_.stop();
    Q_EMIT finished(result);
}
