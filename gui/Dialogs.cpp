#include "gui/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include <algorithm>

QString DisplayLineBreaks(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

Dialogs::Answer QtDialogs::showMessage(QWidget *owner, const QString &title, const QString &text, Icon icon,
                                       Buttons buttons)
{
    QMessageBox box(owner);
    box.setWindowTitle(title);
    box.setText(DisplayLineBreaks(text));
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

QString QtDialogs::askText(QWidget *owner, const QString &title, const QString &prompt, const QString &proposed)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(owner, title, DisplayLineBreaks(prompt), QLineEdit::Normal,
                                                 proposed, &ok);
    return ok ? answer : QString();
}

QStringList FolderAndNames(const QStringList &paths)
{
    if (paths.size() < 2)
        return paths;
    // Qt's dialog selects within one folder; a common ancestor keeps any
    // other selection whole as well.
    QString folder = QFileInfo(paths.first()).absolutePath();
    auto inside = [&](const QString &p) { return p.startsWith(folder + QLatin1Char('/')) || folder == QLatin1String("/"); };
    while (!std::all_of(paths.begin(), paths.end(), inside) && folder != QFileInfo(folder).absolutePath())
        folder = QFileInfo(folder).absolutePath();
    QStringList pieces{QDir::toNativeSeparators(folder)};
    const QDir base(folder);
    for (const QString &p : paths)
        pieces << QDir::toNativeSeparators(base.relativeFilePath(p));
    return pieces;
}

QStringList QtDialogs::openFiles(QWidget *owner, const QString &title, const QString &filter)
{
    const QStringList chosen = QFileDialog::getOpenFileNames(owner, title, QString(), filter);
    if (chosen.size() == 1)
        return {QDir::toNativeSeparators(chosen.first())};
    return FolderAndNames(chosen);
}

QString QtDialogs::pickFolder(QWidget *owner, const QString &prompt, const QString &initialFolder)
{
    const QString start = QFileInfo(initialFolder).isDir() ? initialFolder : QString();
    return QFileDialog::getExistingDirectory(owner, prompt, start, QFileDialog::ShowDirsOnly);
}
