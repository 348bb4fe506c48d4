#include "core/OutputNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {
using FileId = QPair<quint64, quint64>;

bool statOf(const QString &path, struct stat &info)
{
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}
}

QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator)
{
    const QString name = StripExtension(FileNameOfPath(input, separator)) + QStringLiteral(".m4a");
    const QString folder = outputFolder ? *outputFolder : FolderOfPath(input, separator);
    return CollapseBackslashes(folder + separator + name, separator);
}

QString RealPathKey(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = info.absolutePath();
    const QString real = QFileInfo(folder).canonicalFilePath();
    return (real.isEmpty() ? folder : real) + QLatin1Char('/') + info.fileName();
}

OutputPlanner::OutputPlanner(const QStringList &inputs)
{
    for (const QString &input : inputs) {
        inputPaths_.insert(RealPathKey(input));
        struct stat info{};
        if (statOf(input, info))
            inputFiles_.insert(FileId(info.st_dev, info.st_ino));
    }
}

bool OutputPlanner::isInput(const QString &path) const
{
    if (inputPaths_.contains(RealPathKey(path)))
        return true;
    struct stat info{};
    return statOf(path, info) && inputFiles_.contains(FileId(info.st_dev, info.st_ino));
}

PlannedOutput OutputPlanner::plan(const QString &input, const QString *outputFolder)
{
    struct stat info{};
    if (!statOf(input, info))
        return {{}, errno == ENOENT || errno == ENOTDIR ? QStringLiteral("the file does not exist")
                                                         : QStringLiteral("the file cannot be read")};
    // A FIFO or a device would keep the encoder waiting for ever.
    if (!S_ISREG(info.st_mode))
        return {{}, QStringLiteral("not a regular file")};
    const QString inputId = QStringLiteral("%1:%2").arg(info.st_dev).arg(info.st_ino);

    const QString wanted = OutputPathFor(input, outputFolder);
    if (isInput(wanted))
        return {{}, QStringLiteral("its output would replace an input file")};
    const QString stem = wanted.endsWith(QLatin1String(".m4a")) ? wanted.chopped(4) : wanted;
    QString candidate = wanted;
    for (int n = 2;; ++n) {
        const QString key = RealPathKey(candidate);
        const auto owner = claimedBy_.constFind(key);
        if (owner == claimedBy_.constEnd() ? !isInput(candidate) : *owner == inputId) {
            claimedBy_.insert(key, inputId);
            return {candidate, {}};
        }
        candidate = stem + QStringLiteral(" (%1).m4a").arg(n);
    }
}
