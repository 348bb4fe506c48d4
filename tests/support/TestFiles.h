// SPDX-License-Identifier: GPL-3.0-or-later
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

// Everything below a folder that the filters take (its files, by default),
// as paths relative to it, sorted.
inline QStringList EntriesBelow(const QString &folder,
                                QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System)
{
    QStringList entries;
    QDirIterator it(folder, filters | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// The files encoders are writing in a folder: each in a private
// ".tunemill-" folder of its own, beside the mark of the run that made it.
inline QStringList WorkingFiles(const QString &folder)
{
    QStringList files;
    for (const QString &name : QDir(folder).entryList({QStringLiteral(".tunemill-*")}, QDir::Dirs | QDir::Hidden))
        for (const QFileInfo &file : QDir(folder + QLatin1Char('/') + name).entryInfoList(QDir::Files | QDir::Hidden))
            if (file.fileName() != QLatin1String(".tunemill-mark"))
                files << file.filePath();
    return files;
}

// The processes a process has started that are still there, by id: the
// encoders of a run, however they are stored.
inline QList<qint64> ChildrenOf(qint64 parent)
{
    QList<qint64> children;
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        bool isProcess = false;
        const qint64 id = QFileInfo(proc.next()).fileName().toLongLong(&isProcess);
        QFile stat(proc.filePath() + QStringLiteral("/stat"));
        if (!isProcess || !stat.open(QIODevice::ReadOnly))
            continue;
        // "id (name) state parent ...": the name may hold anything, ")" too.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children << id;
    }
    return children;
}

// Whether any of the processes still runs; one that has ended but is not
// yet collected does not.
inline bool AnyRunning(const QList<qint64> &ids)
{
    for (qint64 id : ids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        if (line.mid(line.lastIndexOf(')') + 2, 1) != "Z")
            return true;
    }
    return false;
}

// True once the process has a handler for the signal (it listens for it).
inline bool Catches(qint64 id, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(id));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    return false;
}
