/*
 * Builds the program's main window from controls placed at fixed twip coordinates. It then wires
 * their signals to the Form1 handlers and installs list editing, drag and drop, hover and
 * conversion support, in that order, since each later step uses controls made earlier. Form_Load
 * applies the skin, sets the title and icon, fills the bit-rate list and restores stored settings,
 * with each step numbered inside an ErrorTrap so that a failure is reported with its place. While
 * settings are being restored, restoring_ makes HandlerTrap rethrow failures instead of showing a
 * box. Closing the window ends any conversion and exits the process at once.
 */
#include "app/Form1.h"

#include "app/Config.h"
#include "app/ErrorReport.h"
#include "app/Pointers.h"
#include "app/ProgressBar.h"
#include "app/Settings.h"
#include "app/StartupRules.h"
#include "convert/BitRate.h"
#include "convert/PathHelpers.h"
#include "intake/FileList.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cmath>
#include <cstdlib>

namespace {
// Layout lengths are in twips; 15 twips are one pixel at 96 dpi.
int twips(int value)
{
    // Rounds to the nearest pixel, with halves going away from zero: 7800 gives 520, 615 gives 41
    // and -720 gives -48.
    return static_cast<int>(std::lround(value / 15.0));
}

// The new control is a Qt child of container, so container deletes it; its coordinates are
// relative to container and are converted from twips.
template <class Control>
Control *place(QWidget *container, const char *name, int left, int top, int width, int height)
{
    auto *control = new Control(container);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(twips(left), twips(top), twips(width), twips(height));
    return control;
}

// Qt gives the tab stop of an option group to the option that had the focus
// last, and before any had it to every option: Tab would enter "Save Option"
// at Option4, the first in the order, selected or not, and the bit-rate
// group likewise whenever its selection came from the program. The tab stop
// follows the selection instead.
void tabStopFollowsSelection(std::initializer_list<QRadioButton *> options)
{
    for (QRadioButton *option : options) {
        // A selected option gets StrongFocus and so a Tab stop; the others take focus only on a
        // click. The option itself is the connection's context, so the connection ends when the
        // option is destroyed.
        const auto follow = [option](bool selected) {
            option->setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
        };
        // toggled fires only on later changes, so the current state is applied once here.
        follow(option->isChecked());
        QObject::connect(option, &QAbstractButton::toggled, option, follow);
    }
}

// setPointSizeF keeps fractional sizes such as 11.25, which an integer point size would lose.
QFont arial(double points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}
}

// Adds the entry without emitting signals, so Combo1_Change does not run. If nothing was selected
// before, the selection is set back to none and the typed text is restored; otherwise an empty
// combo would show the new entry in place of that text.
void AddComboEntry(QComboBox *combo, const QString &entry)
{
    // Qt selects the first entry of an empty list; the text must not change.
    const QSignalBlocker quiet(combo);
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    combo->addItem(entry);
    if (index < 0) {
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    }
}

// setEditText runs before the blocker, so a change of text still reaches Combo1_Change, while the
// index update afterwards is silent. Without an exact, case-sensitive match the current index
// stays as it was.
void SetComboText(QComboBox *combo, const QString &text)
{
    combo->setEditText(text);
    // Point the drop-down at the matching entry, without a second change.
    const QSignalBlocker quiet(combo);
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

QIcon ProgramIcon()
{
    QIcon icon;
    // Four sizes let Qt pick the closest image for each place the icon is drawn.
    for (int size : {32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tunemill-%1.png").arg(size), QSize(size, size));
    return icon;
}

// The hints give a title bar with a system menu, a minimize button and a close button, but no
// maximize button; createControls fixes the size. Settings are read later by Form_Load, not here.
Form1::Form1(Form1Services services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("Form1"));
    createControls();
    connectHandlers();
    SetUpListEditing();
    SetUpDragAndDrop();
    SetUpHover();
    SetUpConversion();
}

void Form1::createControls()
{
    // 8040 by 7950 twips are 536 by 530 pixels.
    setFixedSize(twips(8040), twips(7950));
    setFont(arial(9));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // At -48 px with a width of 41 px, the button ends at -7 px, left of the visible area; it
    // still comes first in the tab order and takes the initial focus.
    Command1 = place<QPushButton>(this, "Command1", -720, 2640, 615, 495);
    Command1->setText(QStringLiteral("Command1"));
    QFont sansSerif(QStringLiteral("MS Sans Serif"));
    sansSerif.setPointSizeF(8.25);
    Command1->setFont(sansSerif);

    ListView1 = place<QTreeWidget>(this, "ListView1", 120, 120, 7800, 2535);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true); // keeps very long lists fast
    ListView1->setSortingEnabled(false);
    ListView1->setFont(arial(9));
    ListView1->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to "
                                         "right and out of window to reveal full names."));
    // No columns are made here; Form_Load adds the single column through SetUpFileListColumn and
    // sizes it.
    ListView1->setColumnCount(0);
    ListView1->setHeaderLabels({});

    ProgressBar1 = place<ProgressBar>(this, "ProgressBar1", 120, 7420, 7800, 405);
    ProgressBar1->setText(QString::fromLatin1(IdleProgressText));
    ProgressBar1->setValue(0);

    const QFont buttonFont = arial(11.25);
    // Every button made through this lambda shares the bold 11.25-point font.
    auto button = [&](QWidget *container, const char *name, const char *caption, int l, int t, int w, int h) {
        auto *b = place<QPushButton>(container, name, l, t, w, h);
        b->setText(QString::fromUtf8(caption));
        b->setFont(buttonFont);
        return b;
    };
    PushButton1 = button(this, "PushButton1", "Add WAV File(s)", 120, 2750, 3840, 405);
    PushButton3 = button(this, "PushButton3", "Add All WAV File(s) In Folder", 4080, 2750, 3840, 405);
    PushButton2 = button(this, "PushButton2", "Start Converting", 120, 6900, 7800, 405);
    PushButton4 = button(this, "PushButton4", "Clear List", 120, 3260, 3840, 405);
    PushButton5 = button(this, "PushButton5", "Load Sample/Example Files", 4080, 3260, 3840, 405);

    Frame2 = place<QGroupBox>(this, "Frame2", 120, 3720, 7800, 1185);
    Frame2->setTitle(QStringLiteral("Bit Rate Of Output File"));
    Combo1 = place<QComboBox>(Frame2, "Combo1", 3720, 655, 3840, 345);
    Combo1->setEditable(true);
    // With NoInsert, a typed rate is not added to the list; entries come only from AddComboEntry.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    // Radio buttons are exclusive per parent: Option1 and Option2 share Frame2, and Option3 and
    // Option4 share Frame3.
    Option1 = place<QRadioButton>(Frame2, "Option1", 240, 300, 4695, 255);
    Option1->setText(QStringLiteral("Use same bit rate as input file (most efficient)"));
    Option1->setChecked(true);
    Option2 = place<QRadioButton>(Frame2, "Option2", 240, 700, 3460, 255);
    Option2->setText(QStringLiteral("Use this constant bit rate for all files:"));

    Frame3 = place<QGroupBox>(this, "Frame3", 120, 4960, 7800, 1815);
    Frame3->setTitle(QStringLiteral("Save Option"));
    Option4 = place<QRadioButton>(Frame3, "Option4", 240, 1410, 3615, 255);
    Option4->setText(QStringLiteral("Save results in folder of original file"));
    Option3 = place<QRadioButton>(Frame3, "Option3", 240, 300, 3615, 255);
    Option3->setText(QStringLiteral("Save results to this folder:"));
    Option3->setChecked(true);
    // Frame4 holds the folder box and its browse button; Form_Load enables it only when Option3 is
    // selected.
    Frame4 = place<QGroupBox>(Frame3, "Frame4", 480, 510, 6840, 810);
    Text1 = place<QLineEdit>(Frame4, "Text1", 240, 300, 5670, 345);
    PushButton7 = button(Frame4, "PushButton7", "...", 6000, 300, 600, 345);
    // Called after the default selections, so the initial tab stops match them.
    tabStopFollowsSelection({Option1, Option2, Option3, Option4});

    // Frames and option buttons are white as designed; the text box and the
    // combo box keep the system's window colour.
    for (QWidget *w : std::initializer_list<QWidget *>{Frame2, Frame3, Frame4, Option1, Option2, Option3, Option4}) {
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::white);
        w->setPalette(p);
    }

    const QList<QWidget *> tabOrder{Command1, ListView1, ProgressBar1, PushButton1, PushButton3, PushButton2,
                                    PushButton4, PushButton5, Frame2,     Combo1,      Option1,     Option2,
                                    Frame3,      Option4,     Option3,    Frame4,      Text1,       PushButton7};
    // Each pair links a widget to the next one, which gives the whole chain in list order.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    Command1->setFocus();
}

void Form1::connectHandlers()
{
    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(Combo1, &QComboBox::editTextChanged, this, &Form1::Combo1_Change);
    connect(Combo1, &QComboBox::activated, this, &Form1::Combo1_Click);
    connect(Option1, &QRadioButton::clicked, this, &Form1::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &Form1::Option2_Click);
    connect(Option3, &QRadioButton::clicked, this, &Form1::Option3_Click);
    connect(Option4, &QRadioButton::clicked, this, &Form1::Option4_Click);
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
}

// Selecting checks the option and then calls its click handler, because setChecked emits toggled
// but not clicked, and clicked is the signal the handlers are connected to.
void Form1::setOptionValue(QRadioButton *option, bool selected)
{
    if (selected) {
        option->setChecked(true);
        // Selecting from the program runs the click handling, as a user's click would.
        if (option == Option1) Option1_Click();
        else if (option == Option2) Option2_Click();
        else if (option == Option3) Option3_Click();
        else if (option == Option4) Option4_Click();
        return;
    }
    // Qt refuses to clear the checked button of an auto-exclusive group.
    const bool exclusive = option->autoExclusive();
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(exclusive);
}

// The stored value is what ButtonHover and HoverReset test against Hourglass. Custom shows the
// hand cursor that Form_Load loaded, or the arrow when none was loaded.
void Form1::setMousePointer(int value)
{
    mousePointer_ = value;
    switch (value) {
    case Pointer::Hourglass: setCursor(Qt::WaitCursor); break;
    case Pointer::Custom: setCursor(handPointer_.value_or(QCursor(Qt::ArrowCursor))); break;
    default: unsetCursor(); break;
    }
}

// Outside restoring, failures in handlers are shown in a message box; during restoring they are
// thrown on to whatever ran the handler, such as a Form_Load step.
ErrorTrap Form1::HandlerTrap(const char *location)
{
    if (restoring_)
        return ErrorTrap(QString::fromLatin1(location), [](const QString &, int, const Failure &failure) { throw failure; });
    return ErrorTrap(QString::fromLatin1(location), BoxReporter(services_.dialogs, this));
}

void Form1::Form_Load()
{
    SettingsStore &settings = services_.settings;
    // The numbers passed to step and test locate each action in reports; several steps share 102,
    // and the test and step for the samples share 110.
    ErrorTrap trap(QString::fromLatin1(Config::Location::FormLoad), BoxReporter(services_.dialogs, this));

    trap.step(100, [&] { ApplySkin(); });
    trap.step(102, [&] { setWindowTitle(QString::fromLatin1(Config::ProductName)); });
    trap.step(102, [&] { setWindowIcon(ProgramIcon()); });
    trap.step(102, [&] { applicationTitle_ = DeriveApplicationTitle(QString::fromLatin1(Config::ProductName)); });
    const QString handFile = services_.programFolder + QDir::separator() + QStringLiteral("HAND-M.CUR");
    if (trap.test(104, [&] { return FileExists(handFile); }))
        trap.step(106, [&] { handPointer_ = LoadCursorFile(handFile); });
    trap.step(108, [&] { OpenMakerPageAtRandom(services_.randomFraction, services_.openUrl); });
    // Sample files are prepared only when the Snapshot setting reads empty.
    if (trap.test(110, [&] { return settings.read(Setting::Snapshot).isEmpty(); }))
        trap.step(110, [&] { PrepareSamples(); });
    trap.step(132, [&] { SetUpFileListColumn(ListView1); });
    trap.step(134, [&] { ListView1->header()->resizeSection(0, twips(7000)); });
    // Each bit-rate choice gets its own step number: 136, 138, 140 and so on.
    int line = 136;
    for (const char *rate : BitRateChoices) {
        trap.step(line, [&] { AddComboEntry(Combo1, QString::fromLatin1(rate)); });
        line += 2;
    }
    {
        // The rollback sets restoring_ back even when a step throws. Within this block, handlers
        // set off by restored values, such as Combo1_Change, Text1_Change and the option clicks,
        // use throwing traps.
        const QScopedValueRollback<bool> restoring(restoring_, true);
        trap.step(172, [&] { SetComboText(Combo1, settings.read(Setting::Kbps)); });
        // Without a stored folder, the desktop folder is used.
        trap.step(174, [&] { Text1->setText(settings.read(Setting::OutputFolder, GetDesktopFolder())); });
        // A stored value that converts to 1 selects Option1; any other value selects Option2.
        if (trap.test(176, [&] { return ToWholeNumber(settings.read(Setting::Option)) == 1; }))
            trap.step(178, [&] { setOptionValue(Option1, true); });
        else
            trap.step(180, [&] { setOptionValue(Option2, true); });
        // Option3 and Option4 are restored separately: when both read true, Option4 ends up
        // selected, and when both read false, neither is.
        trap.step(182, [&] { setOptionValue(Option3, ToBoolean(settings.read(Setting::Option3))); });
        trap.step(184, [&] { setOptionValue(Option4, ToBoolean(settings.read(Setting::Option4))); });
    }
    // Tested after the block, so Frame4 follows whichever save option ended up selected.
    if (trap.test(186, [&] { return Option3->isChecked(); }))
        trap.step(188, [&] { Frame4->setEnabled(true); });
    else
        trap.step(190, [&] { Frame4->setEnabled(false); });
}

// std::_Exit ends the process at once, without destructors, atexit handlers or a return to the
// event loop, so nothing after this call runs.
void Form1::Form_Unload()
{
    // Every setting is already stored. A run's encoders and half-written
    // files must not outlive the program.
    EndConversionNow();
    std::_Exit(0);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Accepted first, since Form_Unload does not return.
    event->accept();
    Form_Unload();
}
