// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OrdinaryPermissions.h"
#include "SmallDisk.h"
#include "core/Config.h"
#include "core/settings/Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A settings folder the program cannot keep choices in, made in one of the
// ways a user's system refuses them, for as long as this lives.
class UnwritableSettings {
public:
    enum class Kind {
        ReadOnlyFile,
        ReadOnlyFolder,
        FullDisk,
        NoHome,
        ReadOnlyHome,
        HomeOnReadOnlyDisk,
        FolderAtFile,
        FileAtFolder,
        NamedPipeAtFile,
        UnreadableFile,
    };

    // What the settings file holds where there is one.
    static constexpr const char *StoredText = "[Tunemill]\nkbps=96 kbps\n";

    explicit UnwritableSettings(Kind kind)
    {
        const QString config = dir_.filePath(QStringLiteral("config"));
        switch (kind) {
        case Kind::ReadOnlyFile:
            makeFile(config);
            ::chmod(QFile::encodeName(file()).constData(), 0444);
            holdToModes();
            break;
        case Kind::ReadOnlyFolder:
            makeFile(config);
            ::chmod(QFile::encodeName(config).constData(), 0555);
            holdToModes();
            break;
        case Kind::UnreadableFile:
            makeFile(config);
            ::chmod(QFile::encodeName(file()).constData(), 0000);
            holdToModes();
            break;
        case Kind::FullDisk:
            disk_ = std::make_unique<SmallDisk>();
            if (!disk_->isValid()) {
                unavailable = QStringLiteral("a small disk can be mounted by root only");
                return;
            }
            makeFile(disk_->path() + QStringLiteral("/config"));
            filler_ = disk_->path() + QStringLiteral("/filler");
            fill(filler_);
            break;
        case Kind::NoHome:
            setHome(QByteArray());
            root = *rootWhileHere_;
            break;
        case Kind::ReadOnlyHome: {
            const QString home = dir_.filePath(QStringLiteral("home"));
            QDir().mkpath(home);
            ::chmod(QFile::encodeName(home).constData(), 0555);
            holdToModes();
            setHome(QFile::encodeName(home));
            root = *rootWhileHere_;
            break;
        }
        case Kind::HomeOnReadOnlyDisk:
            disk_ = std::make_unique<SmallDisk>();
            if (!disk_->makeReadOnly()) {
                unavailable = QStringLiteral("a small disk can be mounted by root only");
                return;
            }
            setHome(QFile::encodeName(disk_->path()));
            root = *rootWhileHere_;
            break;
        case Kind::FolderAtFile:
            root = config;
            QDir().mkpath(file());
            break;
        case Kind::FileAtFolder: {
            root = config;
            QFile blocker(config);
            blocker.open(QIODevice::WriteOnly);
            break;
        }
        case Kind::NamedPipeAtFile:
            root = config;
            QDir().mkpath(config);
            ::mkfifo(QFile::encodeName(file()).constData(), 0600);
            // Whoever opens the pipe to read waits for a writer: the guard
            // comes as one, so that such a reader fails the test instead of
            // hanging it, and notes that it came.
            guard_ = std::jthread([this, path = QFile::encodeName(file())](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        pipeOpened_ = true;
                        ::close(fd);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            break;
        }
    }

    ~UnwritableSettings()
    {
        guard_ = {};
        ordinary_.reset();
        if (homeSet_) {
            restore("HOME", savedHome_);
            restore("XDG_CONFIG_HOME", savedConfigHome_);
        }
    }
    UnwritableSettings(const UnwritableSettings &) = delete;
    UnwritableSettings &operator=(const UnwritableSettings &) = delete;

    // Why this system cannot make the case; empty when it can.
    QString unavailable;
    // The folder to hand to the settings store; empty for no home folder.
    QString root;

    QString file() const
    {
        return root + QLatin1Char('/') + QLatin1String(Config::SettingsApplication) + QStringLiteral(".ini");
    }
    // Frees the full disk again.
    void makeRoom() { QFile::remove(filler_); }

    // Whether anything opened the named pipe.
    bool pipeOpened() const { return pipeOpened_; }

    // What is at the settings file's place: its kind, and a file's text.
    QString onDisk() const
    {
        struct stat status {};
        if (::lstat(QFile::encodeName(file()).constData(), &status) != 0)
            return QStringLiteral("nothing");
        if (S_ISFIFO(status.st_mode))
            return QStringLiteral("a named pipe");
        if (S_ISDIR(status.st_mode))
            return QStringLiteral("a folder");
        QFile settings(file());
        if (!settings.open(QIODevice::ReadOnly))
            return QStringLiteral("an unreadable file");
        return QStringLiteral("a file: ") + QString::fromUtf8(settings.readAll());
    }

private:
    void makeFile(const QString &folder)
    {
        root = folder;
        QDir().mkpath(folder);
        QFile settings(file());
        settings.open(QIODevice::WriteOnly);
        settings.write(StoredText);
    }

    // Leaves no free block on the disk.
    static void fill(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        while (::write(fd, block.constData(), 1) > 0) {
        }
        ::close(fd);
    }

    // Root passes every permission check; the test may not.
    void holdToModes() { ordinary_ = std::make_unique<OrdinaryPermissions>(); }

    // HOME as given (unset when null), XDG_CONFIG_HOME unset; the store's
    // default folder is taken while they are so.
    void setHome(const QByteArray &home)
    {
        homeSet_ = true;
        savedHome_ = saved("HOME");
        savedConfigHome_ = saved("XDG_CONFIG_HOME");
        if (home.isNull())
            qunsetenv("HOME");
        else
            qputenv("HOME", home);
        qunsetenv("XDG_CONFIG_HOME");
        rootWhileHere_ = PlatformSettingsStore::DefaultRootFolder();
    }
    static std::optional<QByteArray> saved(const char *name)
    {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }
    static void restore(const char *name, const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    QTemporaryDir dir_;
    std::unique_ptr<SmallDisk> disk_;
    QString filler_;
    std::unique_ptr<OrdinaryPermissions> ordinary_;
    bool homeSet_ = false;
    std::optional<QByteArray> savedHome_;
    std::optional<QByteArray> savedConfigHome_;
    std::optional<QString> rootWhileHere_;
    std::atomic<bool> pipeOpened_{false};
    std::jthread guard_;
};

// Every case as a row: the kind, words the report must hold, and the bit rate
// read before anything is written (the file's own where it can be read).
inline void AddUnwritableSettingsRows()
{
    using Kind = UnwritableSettings::Kind;
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("storedKbps");
    const QString stored = QStringLiteral("96 kbps");
    const QString fallback = QStringLiteral("128 kbps");
    QTest::newRow("read-only file") << int(Kind::ReadOnlyFile) << "cannot be saved: permission denied (" << stored;
    QTest::newRow("read-only folder") << int(Kind::ReadOnlyFolder) << "cannot be saved: permission denied (" << stored;
    QTest::newRow("unreadable file") << int(Kind::UnreadableFile) << "cannot be read: permission denied (" << fallback;
    QTest::newRow("full disk") << int(Kind::FullDisk) << "cannot be saved: the disk is full (" << stored;
    QTest::newRow("no HOME") << int(Kind::NoHome) << "cannot be saved: no home folder is set" << fallback;
    QTest::newRow("read-only HOME") << int(Kind::ReadOnlyHome) << "cannot be saved: permission denied (" << fallback;
    QTest::newRow("HOME on a read-only disk") << int(Kind::HomeOnReadOnlyDisk)
                                              << "cannot be saved: the disk is read-only (" << fallback;
    QTest::newRow("folder at the file's place") << int(Kind::FolderAtFile)
                                                << "a folder has the name of the settings file" << fallback;
    QTest::newRow("file at the folder's place") << int(Kind::FileAtFolder) << "is a file, not a folder" << fallback;
    QTest::newRow("named pipe at the file's place") << int(Kind::NamedPipeAtFile)
                                                    << "is not a regular file but a named pipe" << fallback;
}
