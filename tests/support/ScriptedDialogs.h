// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/Dialogs.h"

#include <QList>
#include <QQueue>

// Answers the program's dialogs from a script and records what was shown.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; // "message", "text", "files", "folder"
        QString title;
        QString text;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        QString proposed;
        QString details; // a run's closing box: every failure
        QString folder;  // and the folder it offers to open
    };

    QList<Shown> shown;
    QQueue<Answer> answers;            // for Yes/No boxes; Yes when empty
    QQueue<std::optional<QString>> textAnswers; // cancel when empty
    QQueue<QStringList> fileAnswers;   // cancel when empty
    QQueue<QString> folderAnswers;     // cancel when empty
    QQueue<bool> openFolderAnswers;    // a run's closing box: not opened when empty
    std::function<void()> duringMessage; // runs while a message box is "open"

    Answer showMessage(QWidget *, const QString &title, const QString &text, Icon icon, Buttons buttons) override
    {
        shown.append({QStringLiteral("message"), title, text, icon, buttons, {}});
        if (duringMessage)
            duringMessage();
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        return answers.isEmpty() ? Answer::Yes : answers.dequeue();
    }
    std::optional<QString> askText(QWidget *, const QString &title, const QString &prompt,
                                   const QString &proposed) override
    {
        shown.append({QStringLiteral("text"), title, prompt, Icon::None, Buttons::Ok, proposed});
        return textAnswers.isEmpty() ? std::nullopt : textAnswers.dequeue();
    }
    QStringList openFiles(QWidget *, const QString &title, const QString &filter) override
    {
        shown.append({QStringLiteral("files"), title, filter, Icon::None, Buttons::Ok, {}});
        return fileAnswers.isEmpty() ? QStringList{} : fileAnswers.dequeue();
    }
    QString pickFolder(QWidget *, const QString &prompt, const QString &initialFolder) override
    {
        shown.append({QStringLiteral("folder"), {}, prompt, Icon::None, Buttons::Ok, initialFolder});
        return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
    }

    // Shown as a message too: it is the box a run ends with.
    bool showRunReport(QWidget *, const QString &title, const QString &text, const QString &details,
                       const QString &folder) override
    {
        shown.append({QStringLiteral("message"), title, text, Icon::None, Buttons::Ok, {}, details, folder});
        if (duringMessage)
            duringMessage();
        return !folder.isEmpty() && !openFolderAnswers.isEmpty() && openFolderAnswers.dequeue();
    }

    QList<Shown> messages() const
    {
        QList<Shown> out;
        for (const Shown &s : shown)
            if (s.kind == QLatin1String("message"))
                out.append(s);
        return out;
    }
    QList<Shown> errorBoxes() const
    {
        QList<Shown> out;
        for (const Shown &s : messages())
            if (s.title == QLatin1String("Application Error"))
                out.append(s);
        return out;
    }
};
