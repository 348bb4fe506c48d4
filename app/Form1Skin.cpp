// The skin and the pointer's hover feedback of the window.
#include "app/Config.h"
#include "app/EventHook.h"
#include "app/Form1.h"
#include "app/ProgressBar.h"
#include "intake/FolderWalk.h"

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

void Form1::ButtonHover()
{
    ErrorTrap trap = HandlerTrap(Config::Location::ButtonHover);
    if (mousePointer_ != Pointer::Hourglass) // 100
        trap.step(102, [&] { setMousePointer(Pointer::Custom); });
}

void Form1::HoverReset()
{
    ErrorTrap trap = HandlerTrap(Config::Location::HoverReset);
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
    for (QPushButton *button : {PushButton1, PushButton2, PushButton3, PushButton4, PushButton5, PushButton7}) {
        onMove(button, &Form1::ButtonHover);
        button->setAttribute(Qt::WA_NoMousePropagation);
    }
    for (QWidget *area : std::initializer_list<QWidget *>{this, Frame2, Frame3, Frame4, Text1})
        onMove(area, &Form1::HoverReset);
    // Moves that a control ignores go on to its container, whose reset would
    // act for it; controls without a handler keep the pointer as it is.
    for (QWidget *control : std::initializer_list<QWidget *>{Text1, Option1, Option2, Option3, Option4, Combo1,
                                                            ProgressBar1, Command1})
        control->setAttribute(Qt::WA_NoMousePropagation);
}
