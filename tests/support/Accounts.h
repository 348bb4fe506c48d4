// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Accounts of the system for tests of what one user can do to another's
// files: made when missing (the tests run as root), used through setpriv.
struct Account {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// An account of the system, made when missing.
inline std::optional<Account> account(const QString &name)
{
    if (!::getpwnam(name.toLocal8Bit().constData()))
        QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                                      QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name});
    const passwd *entry = ::getpwnam(name.toLocal8Bit().constData());
    if (!entry)
        return std::nullopt;
    return Account{name, entry->pw_uid, entry->pw_gid};
}

inline bool makeFolder(const QString &path, mode_t mode, const Account &owner)
{
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), mode) == 0 && ::chown(name.constData(), owner.uid, owner.gid) == 0
        && ::chmod(name.constData(), mode) == 0;
}

inline bool giveTo(const QString &path, const Account &owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner.uid, owner.gid) == 0;
}

// What appears in some folders, by full path, as inotify saw it.
class Appearances {
public:
    Appearances() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~Appearances() { ::close(fd_); }
    Appearances(const Appearances &) = delete;
    Appearances &operator=(const Appearances &) = delete;

    bool watch(const QString &folder)
    {
        const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
        folders_.insert(wd, folder);
        return wd >= 0;
    }
    // Those since the last call.
    QStringList fresh()
    {
        QStringList paths;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                paths << folders_.value(event->wd) + QLatin1Char('/') + QFile::decodeName(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        seen_ += paths;
        return paths;
    }
    QStringList all()
    {
        fresh();
        return seen_;
    }

private:
    int fd_;
    QMap<int, QString> folders_;
    QStringList seen_;
};

// A command run as the account: its ids, groups and nothing else of root's.
inline QStringList asAccount(const Account &user, const QStringList &command)
{
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user.uid),
                       QStringLiteral("--regid=%1").arg(user.gid), QStringLiteral("--init-groups"),
                       QStringLiteral("--")}
        + command;
}

