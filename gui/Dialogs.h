#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every modal dialog the program shows goes through this interface, so tests
// can answer them.
class Dialogs {
public:
    enum class Icon { None, Warning, Question };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~Dialogs() = default;

    // Line breaks may be written as CR LF, LF or single CRs.
    virtual Answer showMessage(QWidget *owner, const QString &title, const QString &text, Icon icon,
                               Buttons buttons) = 0;
    // The answer, or empty text when cancelled.
    virtual QString askText(QWidget *owner, const QString &title, const QString &prompt,
                            const QString &proposed) = 0;
    // Nothing (cancelled), one full path, or a folder followed by several names.
    virtual QStringList openFiles(QWidget *owner, const QString &title, const QString &filter) = 0;
    // The chosen folder as the dialog gives it, or empty when cancelled.
    virtual QString pickFolder(QWidget *owner, const QString &prompt, const QString &initialFolder) = 0;
};

// The real dialogs of Qt.
class QtDialogs : public Dialogs {
public:
    Answer showMessage(QWidget *owner, const QString &title, const QString &text, Icon icon,
                       Buttons buttons) override;
    QString askText(QWidget *owner, const QString &title, const QString &prompt, const QString &proposed) override;
    QStringList openFiles(QWidget *owner, const QString &title, const QString &filter) override;
    QString pickFolder(QWidget *owner, const QString &prompt, const QString &initialFolder) override;
};

// CR LF and single CRs as line feeds, for display.
QString DisplayLineBreaks(const QString &text);

// Splits full paths into a folder and names relative to it (all in one
// folder: the folder and the bare names).
QStringList FolderAndNames(const QStringList &paths);
