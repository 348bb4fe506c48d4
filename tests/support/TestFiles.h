#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// Writes a file, making its folder; the permissions when given.
inline void WriteTestFile(const QString &path, const QByteArray &content = "x",
                          QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.close();
    if (permissions)
        f.setPermissions(permissions);
}

// Everything in a folder, hidden files included, by name.
inline QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Processes whose program lies in a folder (argv[0] starts with it).
inline int ProcessesFrom(const QString &folder)
{
    int count = 0;
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        QFile cmdline(proc.next() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(QFile::encodeName(folder)))
            ++count;
    }
    return count;
}
