// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/Settings.h"

#include "core/Config.h"
#include "core/Failure.h"
#include "core/Rounding.h"
#include "core/SystemErrors.h"
#include "core/files/FileWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

QString SettingsStore::read(const SettingKey &key)
{
    return read(key, QString::fromUtf8(key.defaultValue));
}

QString SettingsStore::read(const SettingKey &key, const QString &defaultValue)
{
    return ReadSetting(QString::fromLatin1(Config::SettingsApplication), QString::fromLatin1(Config::SettingsSection),
                       QString::fromUtf8(key.name), defaultValue);
}

void SettingsStore::write(const SettingKey &key, const QString &value)
{
    WriteSetting(QString::fromLatin1(Config::SettingsApplication), QString::fromLatin1(Config::SettingsSection),
                 QString::fromUtf8(key.name), value);
}

void SettingsStore::setProblemReport(ProblemReport report)
{
    report_ = std::move(report);
    if (!problem_.isEmpty() && !told_ && report_) {
        told_ = true;
        const ProblemReport tell = report_; // it may replace itself while it runs
        tell(problem_);
    }
}

void SettingsStore::reportProblem(const QString &problem)
{
    if (!problem_.isEmpty())
        return;
    problem_ = problem;
    if (report_) {
        told_ = true;
        const ProblemReport tell = report_;
        tell(problem_);
    }
}

namespace {
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// What the system said about a settings file or folder, in a user's words.
QString reasonAt(int error, const QString &path)
{
    return ReasonForError(error) + QStringLiteral(" (") + path + QLatin1Char(')');
}

// Why the thing at path cannot serve as a settings file; empty for a regular
// file or nothing at all. Asked before QSettings opens it: opening a named
// pipe waits for a writer that never comes.
QString notASettingsFile(const QString &path)
{
    struct stat status {};
    if (::stat(native(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return {};
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder has the name of the settings file (") + path + QLatin1Char(')');
    const char *kind = S_ISFIFO(status.st_mode) ? "a named pipe" : S_ISSOCK(status.st_mode) ? "a socket" : "a device";
    return path + QStringLiteral(" is not a regular file but ") + QLatin1String(kind);
}

// Why a settings file cannot be read; empty when it can, or is not there
// (the writes then find out why it cannot be made).
// QSettings's status would not do: it also tells of an earlier write that
// failed.
QString readProblem(const QString &file)
{
    const int fd = ::open(native(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? QString() : reasonAt(errno, file);
    ::close(fd);
    return {};
}

// QSettings says no more than "access error". The true cause is found by
// doing what it does, step by step: making the folders, opening the file,
// and writing a new file beside it (it writes one there and renames it).
QString writeProblem(const QString &file)
{
    if (QString problem = notASettingsFile(file); !problem.isEmpty())
        return problem;
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    QString path;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        struct stat status {};
        if (::stat(native(path).constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                return path + QStringLiteral(" is a file, not a folder");
            continue;
        }
        if (errno != ENOENT)
            return reasonAt(errno, path);
        if (::mkdir(native(path).constData(), 0777) != 0 && errno != EEXIST)
            return reasonAt(errno, path);
    }
    qint64 size = 0;
    if (info.exists()) {
        const int fd = ::open(native(file).constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return reasonAt(errno, file);
        ::close(fd);
        size = info.size();
    }
    const QString trial = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".trial-")
        + QString::number(::getpid());
    const int fd = ::open(native(trial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return reasonAt(errno, folder);
    int error = 0;
    if (!WriteAll(fd, QByteArray(size + 4096, '\n')) || ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(native(trial).constData());
    if (error != 0)
        return reasonAt(error, folder);
    struct statvfs disk {};
    if (::statvfs(native(folder).constData(), &disk) == 0 && disk.f_bavail == 0)
        return reasonAt(ENOSPC, folder);
    return QStringLiteral("the settings file could not be written (") + file + QLatin1Char(')');
}

QString keptKey(const QString &application, const QString &section, const QString &key)
{
    return application + QLatin1Char('\n') + section + QLatin1Char('\n') + key;
}
}

PlatformSettingsStore::PlatformSettingsStore(QString rootFolder)
    : rootFolder_(std::move(rootFolder))
{
    if (rootFolder_.isEmpty()) {
        readsFile_ = false;
        stopWriting(QStringLiteral("no home folder is set (HOME is empty)"));
    }
}

QString PlatformSettingsStore::DefaultRootFolder()
{
    // Qt would fall back on "/.config", which is no user's.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") && qEnvironmentVariableIsEmpty("HOME"))
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QLatin1String(Config::SettingsRoot);
}

QString PlatformSettingsStore::fileFor(const QString &application) const
{
    return rootFolder_ + QLatin1Char('/') + application + QStringLiteral(".ini");
}

void PlatformSettingsStore::stopReading(const QString &reason)
{
    readsFile_ = false;
    writesFile_ = false;
    reportProblem(QStringLiteral("Your saved choices cannot be read: ") + reason
                  + QStringLiteral(".\r\rThe program goes on with its usual choices; choices you make now are kept "
                                   "until it closes."));
}

void PlatformSettingsStore::stopWriting(const QString &reason)
{
    writesFile_ = false;
    reportProblem(QStringLiteral("Your choices cannot be saved: ") + reason
                  + QStringLiteral(".\r\rChoices you make now are kept until the program closes."));
}

// A new QSettings object for every access: QSettings re-reads a file that
// changed on disk when it is opened, so no stale value survives between calls.
QString PlatformSettingsStore::ReadSetting(const QString &application, const QString &section, const QString &key,
                                           const QString &defaultValue)
{
    if (const auto kept = kept_.constFind(keptKey(application, section, key)); kept != kept_.cend())
        return *kept;
    if (!readsFile_)
        return defaultValue;
    const QString file = fileFor(application);
    QString problem = notASettingsFile(file);
    if (problem.isEmpty())
        problem = readProblem(file);
    if (!problem.isEmpty()) {
        stopReading(problem);
        return defaultValue;
    }
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(section);
    if (!store.contains(key))
        return defaultValue;
    const QVariant value = store.value(key);
    // A hand-edited INI line with an unquoted comma comes back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void PlatformSettingsStore::WriteSetting(const QString &application, const QString &section, const QString &key,
                                         const QString &value)
{
    // Kept before any report, which may let the user act while it is shown.
    if (!writesFile_) {
        kept_.insert(keptKey(application, section, key), value);
        return;
    }
    const QString file = fileFor(application);
    if (const QString problem = notASettingsFile(file); !problem.isEmpty()) {
        kept_.insert(keptKey(application, section, key), value);
        return stopReading(problem);
    }
    {
        QSettings store(file, QSettings::IniFormat);
        if (store.isWritable()) {
            store.beginGroup(section);
            const QVariant before = store.value(key);
            store.setValue(key, value);
            store.sync();
            if (store.status() == QSettings::NoError)
                return;
            // Qt holds on to a change it could not write and writes it when
            // it next can, even while reading: the file's own value goes back
            // in its place, so that nothing changes behind the user's back.
            if (before.isValid())
                store.setValue(key, before);
            else
                store.remove(key);
        }
    }
    kept_.insert(keptKey(application, section, key), value);
    stopWriting(writeProblem(file));
}

int JobCount(const QString &stored, int cores)
{
    bool ok = false;
    const int jobs = stored.trimmed().toInt(&ok);
    if (ok && jobs >= 1)
        return std::min(jobs, 64);
    return std::max(1, cores);
}

qint16 ToWholeNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(value))
        throw Failure(ErrorNumber::TypeMismatch);
    const double rounded = RoundHalfEven(value);
    if (rounded < -32768.0 || rounded > 32767.0)
        throw Failure(ErrorNumber::Overflow);
    return static_cast<qint16>(rounded);
}

bool ToBoolean(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || std::isnan(value))
        throw Failure(ErrorNumber::TypeMismatch);
    return value != 0.0;
}

QString BooleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
