/*
 * Names each input's .m4a output, decides whether two paths are one file, hands out output names
 * within one run so that two inputs never share a file, and writes the closing summary.
 */
#include "convert/RunRules.h"

#include "convert/PathHelpers.h"

#include <QDir>
#include <QFileInfo>

QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator)
{
    // "C:\music\song.flac" becomes "song.m4a" in the given folder, or in "C:\music" when no folder
    // is given.
    const QString name = StripExtension(FileNameOfPath(input, separator)) + QStringLiteral(".m4a");
    const QString folder = outputFolder ? *outputFolder : FolderOfPath(input, separator);
    return CollapseBackslashes(folder + separator + name, separator);
}

bool SameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    // Canonical paths exist only for files that exist; otherwise the cleaned absolute paths are
    // compared, and links are not resolved.
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

QString OutputClaims::claim(const QString &wanted, const QString &input)
{
    // With "a.m4a" taken, the candidates are "a (2).m4a", then "a (3).m4a", and so on.
    const QString stem = wanted.endsWith(QLatin1String(".m4a")) ? wanted.chopped(4) : wanted;
    QString candidate = wanted;
    for (int n = 2;; ++n) {
        const QString key = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
        const auto owner = inputOf_.constFind(key);
        // The same input may claim its own path again and gets it unchanged.
        if (owner == inputOf_.constEnd() || *owner == input) {
            inputOf_.insert(key, input);
            return candidate;
        }
        candidate = stem + QStringLiteral(" (%1).m4a").arg(n);
    }
}

QString RunSummary(int rows, const QList<RowFailure> &failures, int listed)
{
    QString text = QStringLiteral("Done.");
    if (failures.isEmpty())
        return text;
    // "\r" separates the lines of the message.
    text += QStringLiteral("\r\r%1 of %2 files could not be converted:").arg(failures.size()).arg(rows);
    for (qsizetype i = 0; i < failures.size() && i < listed; ++i)
        text += QStringLiteral("\r") + FileNameOfPath(failures[i].input) + QStringLiteral(": ")
            + failures[i].reason;
    if (failures.size() > listed)
        text += QStringLiteral("\r...");
    return text;
}
