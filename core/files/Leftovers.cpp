// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/Leftovers.h"

#include "core/SystemErrors.h"
#include "core/files/PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every entry of a ledger ends in a NUL, the one byte no name holds; the
// fields of the run come first and an empty entry ends them. A last entry
// without its NUL was cut short and is not read.
constexpr char ledgerTitle[] = "tunemill ledger 2";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray firstLineOf(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readLine(256).trimmed() : QByteArray();
}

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

struct Ledger {
    RunIdentity run;
    QByteArray pid;
    QByteArray start;
    QByteArray mark;
    QList<QByteArray> paths;
};

// Empty marks where the text is no whole ledger of this program's.
Ledger parsed(const QByteArray &text)
{
    QList<QByteArray> entries = text.split('\0');
    entries.removeLast(); // after the last NUL: nothing, or an entry cut short
    if (entries.value(0) != ledgerTitle)
        return {};
    Ledger ledger;
    qsizetype at = 1;
    for (; at < entries.size() && !entries[at].isEmpty(); ++at) {
        const QByteArray &entry = entries[at];
        const qsizetype equals = entry.indexOf('=');
        const QByteArray key = entry.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : entry.mid(equals + 1);
        if (key == "machine")
            ledger.run.machine = value;
        else if (key == "boot")
            ledger.run.boot = value;
        else if (key == "pid-namespace")
            ledger.run.pidNamespace = value;
        else if (key == "pid")
            ledger.pid = value;
        else if (key == "start")
            ledger.start = value;
        else if (key == "mark")
            ledger.mark = value;
    }
    if (at == entries.size() || ledger.pid.isEmpty() || ledger.mark.isEmpty())
        return {};
    ledger.paths = entries.mid(at + 1);
    return ledger;
}

// Whether nothing of the run can be running: only a run of this boot and
// pid namespace can be looked up by its pid, and only this machine's other
// boots are over. A run of another machine sharing the folder is alive as
// far as this one can know.
bool isOver(const Ledger &ledger, const RunIdentity &self)
{
    if (self.boot.isEmpty() || ledger.run.boot.isEmpty())
        return false;
    if (ledger.run.boot == self.boot)
        return !self.pidNamespace.isEmpty() && ledger.run.pidNamespace == self.pidNamespace
            && startTimeOf(ledger.pid) != ledger.start;
    return !self.machine.isEmpty() && ledger.run.machine == self.machine;
}

// Exactly a name PrivateFolderName gives.
bool isPrivateName(const QByteArray &name)
{
    bool hex = false;
    const quint64 random = name.mid(name.indexOf('-') + 1).toULongLong(&hex, 16);
    return hex && name == encoded(PrivateFolderName(random));
}

bool holdsMark(int folderFd, const QByteArray &mark)
{
    const int fd = ::openat(folderFd, LeftoverMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info{};
    char text[128];
    const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    const ssize_t size = plain ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    return size == mark.size() && QByteArray(text, size) == mark;
}

// Only a private folder of this user's holding the mark of the run that
// listed it: a folder of anyone else's, a link, or a folder named or marked
// otherwise stays. Its files go; a folder in it would keep it.
bool removeLeftover(const QByteArray &path, const QByteArray &mark)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (slash < 0 || !path.startsWith('/') || !isPrivateName(name))
        return false;
    const int parentFd = ::open(slash == 0 ? "/" : path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    bool removed = false;
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info{};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && holdsMark(fd, mark)) {
        const int listFd = ::dup(fd);
        if (DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
            while (const dirent *entry = ::readdir(dir))
                if (entry->d_type != DT_DIR)
                    ::unlinkat(fd, entry->d_name, 0);
            ::closedir(dir);
        } else if (listFd >= 0) {
            ::close(listFd);
        }
        removed = ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    ::close(parentFd);
    return removed;
}

QString quoted(const QString &path)
{
    return QuotedIfUnprintable(path);
}

// Makes what is missing of the folder, each new level for this user only.
// Empty when it stands; else why not.
QString made(const QString &folder)
{
    QString path;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = encoded(path);
        struct stat info{};
        if (::lstat(name.constData(), &info) != 0) {
            if (errno != ENOENT)
                return QStringLiteral("%1: %2").arg(quoted(path), ReasonForError(errno));
            if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
                return QStringLiteral("%1 cannot be made: %2").arg(quoted(path), ReasonForError(errno));
            continue;
        }
        if (S_ISLNK(info.st_mode) && ::stat(name.constData(), &info) != 0)
            return QStringLiteral("%1 is a link to nothing").arg(quoted(path));
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("%1 is not a folder").arg(quoted(path));
    }
    return {};
}

// Why the folder must not hold ledgers: someone else could plant one, or
// swap a folder above it. Empty when it may. Walks the real path, up to the
// home folder where it lies in it, as ssh does for ~/.ssh.
QString doubtAbout(const QString &folder, const QString &home)
{
    const QString stop = QFileInfo(home).canonicalFilePath();
    QString path = folder;
    for (bool own = true;; own = false) {
        struct stat info{};
        if (::lstat(encoded(path).constData(), &info) != 0)
            return QStringLiteral("%1: %2").arg(quoted(path), ReasonForError(errno));
        if (info.st_uid != ::geteuid() && (own || info.st_uid != 0))
            return QStringLiteral("%1 belongs to another user").arg(quoted(path));
        // A sticky folder such as /tmp lets no one else move what is in it.
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && (own || !(info.st_mode & S_ISVTX)))
            return QStringLiteral("%1 can be changed by other users").arg(quoted(path));
        if (path == stop || path == QLatin1String("/"))
            return {};
        path = QFileInfo(path).path();
    }
}

// Empty when the folder may keep ledgers; else why not.
QString usable(const QString &folder, const QString &home, QString &real)
{
    if (QString reason = made(folder); !reason.isEmpty())
        return reason;
    real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return QStringLiteral("%1 cannot be read").arg(quoted(folder));
    if (QString reason = doubtAbout(real, home); !reason.isEmpty())
        return reason;
    if (::access(encoded(real).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1 cannot be written: %2").arg(quoted(real), ReasonForError(errno));
    return {};
}
}

RunIdentity RunIdentityOfThisProcess()
{
    RunIdentity self{firstLineOf("/etc/machine-id"), firstLineOf("/proc/sys/kernel/random/boot_id"), {}};
    struct stat info{};
    if (::stat("/proc/self/ns/pid", &info) == 0)
        self.pidNamespace = QByteArray::number(quint64(info.st_ino));
    return self;
}

QString PrivateFolderName(quint64 random)
{
    return QStringLiteral(".tunemill-%1").arg(random & 0xffffffffffff, 12, 16, QLatin1Char('0'));
}

LeftoverLedger::LeftoverLedger(const QString &folder, const RunIdentity &self)
{
    if (folder.isEmpty())
        return;
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random);
    mark_ = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    // Named by its mark, not its pid: runs of other machines sharing the
    // folder have pids of their own.
    file_ = folder + QStringLiteral("/run-") + QString::fromLatin1(mark_);
    fd_ = ::open(encoded(file_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        mark_.clear();
        return;
    }
    const QByteArray pid = QByteArray::number(::getpid());
    QByteArray header;
    for (const QByteArray &entry : std::initializer_list<QByteArray>{
             QByteArray(ledgerTitle), "machine=" + self.machine, "boot=" + self.boot,
             "pid-namespace=" + self.pidNamespace, "pid=" + pid, "start=" + startTimeOf(pid), "mark=" + mark_,
             QByteArray()})
        header += entry + '\0';
    headerSize_ = header.size();
    if (::pwrite(fd_, header.constData(), size_t(header.size()), 0) != header.size()) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(encoded(file_).constData());
        mark_.clear();
    }
}

LeftoverLedger::~LeftoverLedger()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(encoded(file_).constData());
}

namespace {
// A run's paths are absolute already: no look at the working folder each time.
QString absolute(const QString &path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}
}

void LeftoverLedger::add(const QString &path)
{
    paths_.insert(absolute(path));
    write();
}

void LeftoverLedger::forget(const QString &path)
{
    if (paths_.remove(absolute(path)))
        write();
}

void LeftoverLedger::write()
{
    if (fd_ < 0)
        return;
    // Rewritten whole after the run's fields: it lists only what exists
    // now, a few entries at most.
    QByteArray text;
    for (const QString &path : std::as_const(paths_))
        text += encoded(path) + '\0';
    if (::ftruncate(fd_, headerSize_) != 0)
        return;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, text.constData(), size_t(text.size()), headerSize_);
}

QString DefaultLedgerFolder()
{
    const QString state = UserFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
    return state.isEmpty() ? QString() : state + QStringLiteral("/tunemill/runs");
}

LedgerFolders ChooseLedgerFolders(const LedgerPlaces &places)
{
    QStringList candidates{places.chosen};
    if (QDir::isAbsolutePath(places.home))
        candidates << places.home + QStringLiteral("/.local/state/tunemill/runs");
    if (QDir::isAbsolutePath(places.runtimeDir))
        candidates << places.runtimeDir + QStringLiteral("/tunemill-runs");
    if (QDir::isAbsolutePath(places.tempDir))
        candidates << places.tempDir + QStringLiteral("/tunemill-runs-%1").arg(::geteuid());
    LedgerFolders folders;
    QString doubt;
    QStringList tried;
    for (const QString &candidate : std::as_const(candidates)) {
        const QString path = QDir::cleanPath(candidate);
        if (candidate.isEmpty() || tried.contains(path))
            continue;
        tried << path;
        QString real;
        if (folders.folder.isEmpty()) {
            const QString reason = usable(path, places.home, real);
            if (reason.isEmpty()) {
                folders.folder = real;
                folders.clear << real;
            } else if (doubt.isEmpty() && candidate == places.chosen) {
                doubt = reason;
            }
            continue;
        }
        // A fall-back used while the chosen folder could not be may still
        // list what a killed run left.
        real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty() && !folders.clear.contains(real) && doubtAbout(real, places.home).isEmpty())
            folders.clear << real;
    }
    if (!doubt.isEmpty())
        folders.warning =
            folders.folder.isEmpty()
                ? QStringLiteral("%1 is not used for the list of temporary folders (%2), and no other folder can "
                                 "be: what a killed run leaves will not be removed")
                      .arg(quoted(places.chosen), doubt)
                : QStringLiteral("%1 is not used for the list of temporary folders (%2); %3 is used instead")
                      .arg(quoted(places.chosen), doubt, quoted(folders.folder));
    return folders;
}

int RemoveLeftovers(const QString &ledgerFolder, const RunIdentity &self)
{
    if (ledgerFolder.isEmpty())
        return 0;
    int removed = 0;
    const QStringList names = QDir(ledgerFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QByteArray path = encoded(ledgerFolder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info{};
        QFile file;
        // Only a ledger of this user's that no one else could have written.
        const bool own = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && !(info.st_mode & (S_IWGRP | S_IWOTH)) && info.st_size < (64 << 20);
        const QByteArray text = own && file.open(fd, QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        ::close(fd);
        const Ledger ledger = parsed(text);
        if (ledger.mark.isEmpty() || !isOver(ledger, self))
            continue;
        for (const QByteArray &folder : ledger.paths)
            if (removeLeftover(folder, ledger.mark))
                ++removed;
        ::unlink(path.constData());
    }
    return removed;
}
