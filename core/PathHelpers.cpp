// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PathHelpers.h"

#include "core/Failure.h"
#include "core/FileChecks.h"

#include <QFile>
#include <QFileInfo>

QString FolderOfPath(const QString &path, QChar separator)
{
    const qsizetype last = path.lastIndexOf(separator);
    // "/a/b.wav" gives "/a/"; "b.wav" gives an empty text.
    return last < 0 ? QString() : path.left(last + 1);
}

QString FileNameOfPath(const QString &path, QChar separator)
{
    const qsizetype last = path.lastIndexOf(separator);
    return last < 0 ? path : path.mid(last + 1);
}

QString StripExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Requiring dot >= 1 keeps ".profile" whole. "a.b.wav" gives "a.b", and a name without a dot
    // is returned unchanged.
    return dot >= 1 ? name.left(dot) : name;
}

namespace {
// One pass, left to right, no overlap: three separators become two.
QString collapsePairs(const QString &text, QChar separator)
{
    const QString pair(2, separator);
    QString out = text;
    out.replace(pair, QString(separator));
    return out;
}
}

QString CollapseBackslashes(const QString &path, QChar separator)
{
    // A path that does not start with a separator only has its inner pairs merged.
    if (path.isEmpty() || path.front() != separator)
        return collapsePairs(path, separator);
    qsizetype rest = 1;
    // The whole leading run is skipped and replaced by the fixed lead below.
    while (rest < path.size() && path.at(rest) == separator)
        ++rest;
    // No network shares on "/" systems: keeping two would turn every absolute
    // path into "//home/...".
    const QString lead = separator == QLatin1Char('\\') ? QString(2, separator) : QString(separator);
    // For example, with "/" the path "///home//x" has rest = 3 and becomes "/" + "home/x".
    return lead + collapsePairs(path.mid(rest), separator);
}

void WriteFileIfMissing(const QByteArray &bytes, const QString &path)
{
    // An existing file is left as it is and no error is raised.
    if (FileExists(path))
        return;
    QFile file(path);
    // NewOnly: a file that appeared since the test above is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // A missing folder is reported as PathNotFound whatever file.error() says.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            throw Failure(ErrorNumber::PathNotFound);
        throw Failure(file.error() == QFileDevice::PermissionsError ? ErrorNumber::PermissionDenied
                                                                   : ErrorNumber::PathFileAccess);
    }
    // A short write or failed flush removes the partial file, so a later call writes it again
    // instead of finding it present.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        throw Failure(ErrorNumber::DiskFull);
    }
}

QString ProgramDataFolder(const QString &programFolder)
{
    const QDir folder(programFolder);
    // Only a folder whose last part is "bin", and only when ../share/tunemill exists there.
    if (folder.dirName() == QLatin1String("bin")) {
        const QString installed = QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("../share/tunemill")));
        if (QFileInfo(installed).isDir())
            return installed;
    }
    return programFolder;
}
