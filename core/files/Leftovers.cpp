// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/Leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The start time of a process in clock ticks since boot, from
// /proc/<pid>/stat; with the pid it names one process, never a later one
// that got the same number. Empty when there is no such process.
QByteArray startTimeOf(const QByteArray &pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The name in brackets may hold spaces; the fields after it do not.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(19); // field 22 of the whole line
}

QByteArray selfName()
{
    const QByteArray pid = QByteArray::number(::getpid());
    return pid + '-' + startTimeOf(pid);
}

bool isOurs(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!name.startsWith(QLatin1String(".tunemill-")) && !name.startsWith(QLatin1String("tunemill-")))
        return false;
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid();
}

// Our temporary folders hold files only.
bool removeFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (DIR *dir = ::fdopendir(fd)) {
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_type != DT_DIR)
                ::unlinkat(fd, entry->d_name, 0);
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    return ::rmdir(QFile::encodeName(path).constData()) == 0;
}
}

LeftoverLedger::LeftoverLedger(QString folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    file_ = folder + QLatin1Char('/') + QString::fromLatin1(selfName());
    fd_ = ::open(QFile::encodeName(file_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

LeftoverLedger::~LeftoverLedger()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(QFile::encodeName(file_).constData());
}

void LeftoverLedger::add(const QString &path)
{
    paths_.insert(path);
    write();
}

void LeftoverLedger::forget(const QString &path)
{
    if (paths_.remove(path))
        write();
}

void LeftoverLedger::write()
{
    if (fd_ < 0)
        return;
    // Rewritten whole: it lists only what exists now, a few lines at most.
    QByteArray text;
    for (const QString &path : std::as_const(paths_))
        text += QFile::encodeName(path) + '\n';
    if (::ftruncate(fd_, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, text.constData(), size_t(text.size()), 0);
}

QString DefaultLedgerFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        state = home + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/tunemill/runs");
}

int RemoveLeftovers(const QString &ledgerFolder)
{
    if (ledgerFolder.isEmpty())
        return 0;
    int removed = 0;
    const QStringList ledgers = QDir(ledgerFolder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : ledgers) {
        const qsizetype dash = name.indexOf(QLatin1Char('-'));
        if (dash <= 0)
            continue;
        const QByteArray pid = name.left(dash).toLatin1();
        if (startTimeOf(pid) == name.mid(dash + 1).toLatin1())
            continue; // still running
        const QString path = ledgerFolder + QLatin1Char('/') + name;
        QFile ledger(path);
        if (!ledger.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = ledger.readAll().split('\n');
        ledger.close();
        for (const QByteArray &line : lines) {
            const QString folder = QFile::decodeName(line);
            if (!line.isEmpty() && isOurs(folder) && removeFolder(folder))
                ++removed;
        }
        QFile::remove(path);
    }
    return removed;
}
