// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScriptedDialogs.h"
#include "TestFiles.h"
#include "gui/Form1.h"
#include "core/settings/Settings.h"

#include "gui/FileList.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A main window on real settings in a temporary folder, with scripted dialogs.
struct TestWindow {
    QTemporaryDir home;
    QString programFolder = home.filePath(QStringLiteral("program"));
    PlatformSettingsStore settings;
    ScriptedDialogs dialogs;
    double randomFraction = 0.5;
    // What the window's runs deploy as their encoder; tests may hand in a stand-in.
    std::function<QByteArray(const QString &, int)> readResource = ReadResource;
    QString mediaInfoLibrary = QStringLiteral("mediainfo");
    // An installed encoder the window's runs start in place of an image.
    QString encoderProgram;
    QList<QUrl> openedUrls;
    std::unique_ptr<Form1> form;

    // settingsFolder: where the settings are kept; a folder of its own when not given.
    explicit TestWindow(const std::optional<QString> &settingsFolder = std::nullopt)
        : settings(settingsFolder.value_or(home.filePath(QStringLiteral("config"))))
    {
        QDir().mkpath(programFolder);
    }

    Form1 &load()
    {
        Form1Services services{settings, dialogs, programFolder,
                               [this] { return randomFraction; },
                               [this](const QUrl &url) {
                                   openedUrls.append(url);
                                   return true;
                               },
                               EventPump([] { QCoreApplication::processEvents(); }),
                               readResource, mediaInfoLibrary};
        services.encoderProgram = encoderProgram;
        form = std::make_unique<Form1>(services);
        form->onLoad();
        return *form;
    }

    QString stored(const SettingKey &key) { return settings.read(key, QStringLiteral("<absent>")); }

    // The option choices as an earlier run left them.
    void storeOptions(const QString &option, const QString &option3, const QString &option4)
    {
        settings.write(Setting::Option, option);
        settings.write(Setting::outputFolderOption, option3);
        settings.write(Setting::besideInputOption, option4);
    }
};

// Presses "Start Converting" and lets the window run until the run has
// shown its closing box. False when it did not end in time.
inline bool ConvertAndWait(Form1 &form, int timeoutMs = 300000)
{
    form.onStartClicked();
    if (!form.isConverting())
        return true;
    QEventLoop loop;
    QObject::connect(&form, &Form1::conversionFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !form.isConverting();
}

// The texts of all rows, top to bottom.
inline QStringList Rows(const Form1 &form)
{
    QStringList out;
    for (int i = 1; i <= RowCount(form.fileList); ++i)
        out << RowText(form.fileList, i);
    return out;
}

