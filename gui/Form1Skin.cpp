// SPDX-License-Identifier: GPL-3.0-or-later
// The skin and the pointer's hover feedback of the window.
#include "core/Config.h"
#include "gui/EventHook.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"
#include "core/files/FolderWalk.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {
void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}
}

void Form1::ApplySkin()
{
    const QString skinFile = services_.programFolder + QStringLiteral("/x/o.cjs");
    // Only an ordinary file counts; hidden ones do not.
    if (!IsExistingFile(skinFile) || (FileAttributes(skinFile) & (Attribute::Hidden | Attribute::System)))
        return;

    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    setBackground(this, buttonFace);
    for (QWidget *control : findChildren<QWidget *>()) {
        if (qobject_cast<QRadioButton *>(control) || qobject_cast<QCheckBox *>(control)
            || qobject_cast<QGroupBox *>(control) || qobject_cast<QLabel *>(control))
            setBackground(control, buttonFace);
    }

    skin_.LoadSkin(skinFile, QString());
    skin_.SetOptions(skin_.Options() | SkinFramework::ApplyToDialogs);
    skin_.SetUniformStyle(true);
    skin_.SetActive(true);
    skin_.ApplyWindow(this);
}

void Form1::onButtonHover()
{
    ErrorTrap trap = HandlerTrap(Config::Location::onButtonHover);
    if (mousePointer_ != Pointer::Hourglass) // 100
        trap.step(102, [&] { setMousePointer(Pointer::Custom); });
}

void Form1::onHoverReset()
{
    ErrorTrap trap = HandlerTrap(Config::Location::onHoverReset);
    if (mousePointer_ != Pointer::Hourglass) // 100
        trap.step(102, [&] { setMousePointer(Pointer::Default); });
}

void Form1::SetUpHover()
{
    // Qt reports moves without a pressed button only to widgets that track
    // the mouse.
    auto onMove = [this](QWidget *widget, void (Form1::*handler)()) {
        widget->setMouseTracking(true);
        new EventHook(widget, [this, handler](QObject *, QEvent *event) {
            if (event->type() == QEvent::MouseMove)
                (this->*handler)();
            return false;
        });
    };
    for (QPushButton *button : {addFilesButton, startButton, addFolderButton, clearListButton, loadSamplesButton, browseButton}) {
        onMove(button, &Form1::onButtonHover);
        button->setAttribute(Qt::WA_NoMousePropagation);
    }
    for (QWidget *area : std::initializer_list<QWidget *>{this, bitRateFrame, saveFrame, outputFolderFrame, outputFolderBox})
        onMove(area, &Form1::onHoverReset);
    // Moves that a control ignores go on to its container, whose reset would
    // act for it; controls without a handler keep the pointer as it is.
    for (QWidget *control : std::initializer_list<QWidget *>{outputFolderBox, sameRateOption, constantRateOption, outputFolderOption, besideInputOption, bitRateBox,
                                                            progressBar, focusSink})
        control->setAttribute(Qt::WA_NoMousePropagation);
}
