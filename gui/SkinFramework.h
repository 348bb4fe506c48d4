// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// The skin component: a Qt style sheet handed to the window.
//
// Option flag ApplyToDialogs: the sheet styles every window of the program
// (message boxes and dialogs too), not only the one it is applied to.
// Switch UniformStyle: Qt's Fusion style lies under the sheet, so the skin
// looks the same on every desktop. Switch Active: the skin is in effect;
// without it applying a window does nothing.
class SkinFramework {
public:
    enum Option : int { ApplyToDialogs = 1 };

    // Reads the skin file; the second name (a settings file inside the skin)
    // is not used by style-sheet skins. Throws Failure when unreadable.
    void LoadSkin(const QString &path, const QString &settingsName);
    int Options() const { return options_; }
    void SetOptions(int options) { options_ = options; }
    void SetUniformStyle(bool on) { uniformStyle_ = on; }
    void SetActive(bool on) { active_ = on; }
    void ApplyWindow(QWidget *window);

private:
    QString sheet_;
    int options_ = 0;
    bool uniformStyle_ = false;
    bool active_ = false;
};
