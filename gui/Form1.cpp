// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Form1.h"
#include "gui/EventHook.h"

#include "core/Config.h"
#include "core/Failure.h"
#include "gui/Dialogs.h"
#include "gui/ErrorReport.h"
#include "gui/Pointers.h"
#include "gui/ProgressBar.h"
#include "core/files/FileChecks.h"
#include "core/files/PathHelpers.h"
#include "core/media/BitRate.h"
#include "core/settings/Settings.h"
#include "core/settings/StartupRules.h"
#include "gui/FileList.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QCheckBox>
#include <QKeyEvent>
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
    // Rounded to the nearest pixel: 120 twips give 8 px, and 7800 give 520.
    return static_cast<int>(std::lround(value / 15.0));
}

// The container becomes the control's parent, which owns it and deletes it with itself.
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
// at besideInputOption, the first in the order, selected or not, and the bit-rate
// group likewise whenever its selection came from the program. The tab stop
// follows the selection instead.
void tabStopFollowsSelection(std::initializer_list<QRadioButton *> options)
{
    // Each option starts as a tab stop only if it is checked, then follows every toggle. An
    // unchecked option takes the focus on a click only, so Tab lands on the selected one.
    for (QRadioButton *option : options) {
        const auto follow = [option](bool selected) {
            option->setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
        };
        follow(option->isChecked());
        // The option is the context, so the connection ends when the option is deleted.
        QObject::connect(option, &QAbstractButton::toggled, option, follow);
    }
}

QFont arial(double points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}
}

void AddComboEntry(QComboBox *combo, const QString &entry)
{
    // Qt selects the first entry of an empty list; the text must not change.
    const QSignalBlocker quiet(combo);
    // Read before adding: on an empty list, addItem makes the new entry current, which would
    // replace the typed text.
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    combo->addItem(entry);
    // Nothing was selected before, so the selection is cleared again and the text put back. With
    // entries already present, the current index stays as it was.
    if (index < 0) {
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    }
}

void SetComboText(QComboBox *combo, const QString &text)
{
    // Set with signals on, so editTextChanged reaches onBitRateTextChanged once; the blocker below
    // silences only the index change.
    combo->setEditText(text);
    // Point the drop-down at the matching entry, without a second change.
    const QSignalBlocker quiet(combo);
    // Exact, case-sensitive match; when nothing matches, the current index is left as it was.
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

QIcon ProgramIcon()
{
    QIcon icon;
    // Four sizes from the resources; the icon serves each use from the nearest one.
    for (int size : {32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tunemill-%1.png").arg(size), QSize(size, size));
    return icon;
}

Form1::Form1(Form1Services services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , services_(std::move(services))
{
    // Controls first, then their connections. The setup steps that follow work on the controls
    // made here.
    setObjectName(QLatin1String(ObjectName::window));
    createControls();
    connectHandlers();
    SetUpListEditing();
    SetUpDragAndDrop();
    SetUpHover();
    SetUpConversion();
}

void Form1::createControls()
{
    // A fixed size of 536 by 530 pixels.
    setFixedSize(twips(8040), twips(7950));
    setFont(arial(9));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // At -720 twips, which is -48 px, and 41 px wide, it lies wholly left of the window. It holds
    // the first focus without being seen.
    focusSink = place<QPushButton>(this, ObjectName::focusSink, -720, 2640, 615, 495);
    focusSink->setText(QStringLiteral("Command1"));
    QFont sansSerif(QStringLiteral("MS Sans Serif"));
    sansSerif.setPointSizeF(8.25);
    focusSink->setFont(sansSerif);

    fileList = place<QTreeWidget>(this, ObjectName::fileList, 120, 120, 7800, 2535);
    fileList->setRootIsDecorated(false);
    fileList->setUniformRowHeights(true); // keeps very long lists fast
    fileList->setSortingEnabled(false);
    fileList->setFont(arial(9));
    fileList->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to "
                                         "right and out of window to reveal full names."));
    // No column until onLoad sets up the one column (step 132).
    fileList->setColumnCount(0);
    fileList->setHeaderLabels({});

    progressBar = place<ProgressBar>(this, ObjectName::progressBar, 120, 7420, 7800, 405);
    progressBar->setText(QString::fromLatin1(IdleProgressText));
    progressBar->setValue(0);

    const QFont buttonFont = arial(11.25);
    auto button = [&](QWidget *container, const char *name, const char *caption, int l, int t, int w, int h) {
        auto *b = place<QPushButton>(container, name, l, t, w, h);
        b->setText(QString::fromUtf8(caption));
        b->setFont(buttonFont);
        return b;
    };
    addFilesButton = button(this, ObjectName::addFilesButton, "Add WAV File(s)", 120, 2750, 3840, 405);
    addFolderButton = button(this, ObjectName::addFolderButton, "Add All WAV File(s) In Folder", 4080, 2750, 3840, 405);
    startButton = button(this, ObjectName::startButton, "Start Converting", 120, 6900, 7800, 405);
    clearListButton = button(this, ObjectName::clearListButton, "Clear List", 120, 3260, 3840, 405);
    loadSamplesButton = button(this, ObjectName::loadSamplesButton, "Load Sample/Example Files", 4080, 3260, 3840, 405);

    bitRateFrame = place<QGroupBox>(this, ObjectName::bitRateFrame, 120, 3720, 7800, 1185);
    bitRateFrame->setTitle(QStringLiteral("Bit Rate Of Output File"));
    // Typed text is not added as an entry; entries come only from AddComboEntry.
    bitRateBox = place<QComboBox>(bitRateFrame, ObjectName::bitRateBox, 3720, 655, 3840, 345);
    bitRateBox->setEditable(true);
    bitRateBox->setInsertPolicy(QComboBox::NoInsert);
    sameRateOption = place<QRadioButton>(bitRateFrame, ObjectName::sameRateOption, 240, 300, 4695, 255);
    sameRateOption->setText(QStringLiteral("Use same bit rate as input file (most efficient)"));
    // Defaults that stand until onLoad restores the stored choices.
    sameRateOption->setChecked(true);
    constantRateOption = place<QRadioButton>(bitRateFrame, ObjectName::constantRateOption, 240, 700, 3460, 255);
    constantRateOption->setText(QStringLiteral("Use this constant bit rate for all files:"));

    saveFrame = place<QGroupBox>(this, ObjectName::saveFrame, 120, 4960, 7800, 1815);
    saveFrame->setTitle(QStringLiteral("Save Option"));
    besideInputOption = place<QRadioButton>(saveFrame, ObjectName::besideInputOption, 240, 1410, 3615, 255);
    besideInputOption->setText(QStringLiteral("Save results in folder of original file"));
    outputFolderOption = place<QRadioButton>(saveFrame, ObjectName::outputFolderOption, 240, 300, 3615, 255);
    outputFolderOption->setText(QStringLiteral("Save results to this folder:"));
    outputFolderOption->setChecked(true);
    // Holds the folder box and its browse button, enabled only while outputFolderOption is
    // selected.
    outputFolderFrame = place<QGroupBox>(saveFrame, ObjectName::outputFolderFrame, 480, 510, 6840, 810);
    outputFolderBox = place<QLineEdit>(outputFolderFrame, ObjectName::outputFolderBox, 240, 300, 5670, 345);
    browseButton = button(outputFolderFrame, ObjectName::browseButton, "...", 6000, 300, 600, 345);
    albumTracksOption = place<QCheckBox>(saveFrame, ObjectName::albumTracksOption, 3960, 1410, 3780, 255);
    albumTracksOption->setText(QStringLiteral("Cut albums with a cue sheet into tracks"));
    albumTracksOption->setToolTip(QStringLiteral("An album ripped as one file with a cue sheet beside or inside it "
                                                 "becomes one file per track; unticked, one file with the tracks "
                                                 "as chapters."));
    albumTracksOption->setChecked(true);
    // Called after the initial checks, so each tab stop starts from them.
    tabStopFollowsSelection({sameRateOption, constantRateOption, outputFolderOption, besideInputOption});

    // Frames and option buttons are white as designed; the text box and the
    // combo box keep the system's window colour.
    for (QWidget *w : std::initializer_list<QWidget *>{bitRateFrame, saveFrame, outputFolderFrame, sameRateOption, constantRateOption, outputFolderOption, besideInputOption, albumTracksOption}) {
        // Without auto-fill, the white Window colour of the palette would not be painted.
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::white);
        w->setPalette(p);
    }

    const QList<QWidget *> tabOrder{focusSink, fileList, progressBar, addFilesButton, addFolderButton, startButton,
                                    clearListButton, loadSamplesButton, bitRateFrame,     bitRateBox,      sameRateOption,     constantRateOption,
                                    saveFrame,      besideInputOption,     outputFolderOption,    outputFolderFrame,      outputFolderBox,       browseButton,
                                    albumTracksOption};
    // Chained in pairs, so each widget follows the one before it in the list.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    focusSink->setFocus();
}

void Form1::connectHandlers()
{
    connect(addFilesButton, &QPushButton::clicked, this, &Form1::onAddFilesClicked);
    connect(startButton, &QPushButton::clicked, this, &Form1::onStartClicked);
    connect(addFolderButton, &QPushButton::clicked, this, &Form1::onAddFolderClicked);
    connect(clearListButton, &QPushButton::clicked, this, &Form1::onClearListClicked);
    connect(loadSamplesButton, &QPushButton::clicked, this, &Form1::onLoadSamplesClicked);
    connect(browseButton, &QPushButton::clicked, this, &Form1::onBrowseClicked);
    // Fires on typing and on programmatic text changes; activated fires only on a choice from the
    // drop-down.
    connect(bitRateBox, &QComboBox::editTextChanged, this, &Form1::onBitRateTextChanged);
    connect(bitRateBox, &QComboBox::activated, this, &Form1::onBitRateChosen);
    connect(sameRateOption, &QRadioButton::clicked, this, &Form1::onSameRateClicked);
    connect(constantRateOption, &QRadioButton::clicked, this, &Form1::onConstantRateClicked);
    connect(outputFolderOption, &QRadioButton::clicked, this, &Form1::onOutputFolderOptionClicked);
    connect(besideInputOption, &QRadioButton::clicked, this, &Form1::onBesideInputClicked);
    connect(outputFolderBox, &QLineEdit::textChanged, this, &Form1::onOutputFolderChanged);
    // toggled also fires when the program sets the box. The options use clicked, so setOptionValue
    // calls their handlers itself.
    connect(albumTracksOption, &QCheckBox::toggled, this, &Form1::onAlbumTracksToggled);
    // Enter presses the button that has the focus, as Space does: this
    // window is no dialog, where Qt would do it.
    for (QPushButton *button : {addFilesButton, addFolderButton, startButton, clearListButton, loadSamplesButton, browseButton})
        new EventHook(button, [button](QObject *, QEvent *event) {
            if (event->type() != QEvent::KeyPress)
                return false;
            const auto *key = static_cast<QKeyEvent *>(event);
            // Auto-repeat is ignored, so holding Enter clicks once.
            if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat())
                return false;
            // click() emits clicked, so the button's handler runs; returning true stops the key
            // here.
            button->click();
            return true;
        });
}

void Form1::setOptionValue(QRadioButton *option, bool selected)
{
    if (selected) {
        option->setChecked(true);
        // Selecting from the program runs the click handling, as a user's click would.
        if (option == sameRateOption) onSameRateClicked();
        else if (option == constantRateOption) onConstantRateClicked();
        else if (option == outputFolderOption) onOutputFolderOptionClicked();
        else if (option == besideInputOption) onBesideInputClicked();
        // A selected option's handler runs. Clearing, below, runs none.
        return;
    }
    // Qt refuses to clear the checked button of an auto-exclusive group.
    const bool exclusive = option->autoExclusive();
    // Exclusivity is lifted only for this one change and then put back as it was.
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(exclusive);
}

void Form1::setMousePointer(int value)
{
    // Remembered so that BusyBegins can come back to it.
    mousePointer_ = value;
    switch (value) {
    case Pointer::Hourglass: setCursor(Qt::WaitCursor); break;
    // Falls back to the arrow when no hand cursor was loaded in onLoad.
    case Pointer::Custom: setCursor(handPointer_.value_or(QCursor(Qt::ArrowCursor))); break;
    default: unsetCursor(); break;
    }
}

ErrorTrap Form1::HandlerTrap(const char *location)
{
    // While onLoad restores settings, a failure in a handler run by that restoring is thrown on to
    // the code that set the value, instead of showing a box of its own.
    if (restoring_)
        return ErrorTrap(QString::fromLatin1(location), [](const QString &, int, const Failure &failure) { throw failure; });
    return ErrorTrap(QString::fromLatin1(location), BoxReporter(services_.dialogs, this));
}

void Form1::onLoad()
{
    SettingsStore &settings = services_.settings;
    // Reports straight to a box, even while restoring_ is set below.
    ErrorTrap trap(QString::fromLatin1(Config::Location::FormLoad), BoxReporter(services_.dialogs, this));

    trap.step(100, [&] { ApplySkin(); });
    trap.step(102, [&] { setWindowTitle(QString::fromLatin1(Config::ProductName)); });
    trap.step(102, [&] { setWindowIcon(ProgramIcon()); });
    trap.step(102, [&] { applicationTitle_ = DeriveApplicationTitle(QString::fromLatin1(Config::ProductName)); });
    const QString handFile = services_.programFolder + QDir::separator() + QStringLiteral("HAND-M.CUR");
    // The hand cursor is loaded only when its file exists; otherwise handPointer_ stays empty.
    if (trap.test(104, [&] { return FileExists(handFile); }))
        trap.step(106, [&] { handPointer_ = LoadCursorFile(handFile); });
    trap.step(108, [&] { OpenMakerPageAtRandom(services_.randomFraction, services_.openUrl); });
    // A store that cannot keep choices says so once, here or later; the
    // store may outlive the window.
    settings.setProblemReport([window = QPointer<Form1>(this)](const QString &problem) {
        // The QPointer is null once the window is gone, and the report is then dropped.
        if (window)
            window->services_.dialogs.showMessage(window, window->ApplicationTitle(), problem,
                                                  Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
    });
    // Samples are prepared only when reading Snapshot gives an empty text.
    if (trap.test(110, [&] { return settings.read(Setting::Snapshot).isEmpty(); }))
        trap.step(110, [&] { PrepareSamples(); });
    trap.step(132, [&] { SetUpFileListColumn(fileList); });
    trap.step(134, [&] { fileList->header()->resizeSection(0, twips(7000)); });
    // Each entry gets its own step number, 136 upward by two, so a report tells which entry
    // failed.
    int line = 136;
    for (const char *rate : BitRateChoices) {
        trap.step(line, [&] { AddComboEntry(bitRateBox, QString::fromLatin1(rate)); });
        line += 2;
    }
    {
        // restoring_ is true for this block only and goes back to its former value on leaving it,
        // even by a throw.
        const QScopedValueRollback<bool> restoring(restoring_, true);
        // A stored text that names no rate of the list gives way to the default.
        trap.step(172, [&] {
            SetComboText(bitRateBox, BitRateChoiceNamed(settings.read(Setting::Kbps))
                                         .value_or(QString::fromLatin1(Setting::Kbps.defaultValue)));
        });
        trap.step(174, [&] { outputFolderBox->setText(settings.read(Setting::OutputFolder, GetDesktopFolder())); });
        // A stored Option of 1 selects the same-rate option; any other whole number selects the
        // constant rate.
        if (trap.test(176, [&] { return ToWholeNumber(settings.read(Setting::Option)) == 1; }))
            trap.step(178, [&] { setOptionValue(sameRateOption, true); });
        else
            trap.step(180, [&] { setOptionValue(constantRateOption, true); });
        // A false value only clears the option and runs no handler.
        trap.step(182, [&] { setOptionValue(outputFolderOption, ToBoolean(settings.read(Setting::outputFolderOption))); });
        trap.step(184, [&] { setOptionValue(besideInputOption, ToBoolean(settings.read(Setting::besideInputOption))); });
        // A stored text that is no yes or no leaves the default.
        try {
            albumTracksOption->setChecked(ToBoolean(settings.read(Setting::AlbumTracks)));
        } catch (const Failure &) {
        }
    }
    // Set here because setOptionValue runs no handler when it clears an option, so the frame would
    // not otherwise follow.
    if (trap.test(186, [&] { return outputFolderOption->isChecked(); }))
        trap.step(188, [&] { outputFolderFrame->setEnabled(true); });
    else
        trap.step(190, [&] { outputFolderFrame->setEnabled(false); });
}

void Form1::onUnload()
{
    EndProgram(0);
}

void Form1::onInterrupted(int signalNumber)
{
    // 128 plus the signal number, the status a shell reports for a signal: SIGINT, 2, gives 130.
    EndProgram(128 + signalNumber);
}

void Form1::EndProgram(int status)
{
    // Every setting is already stored. A run's encoders and half-written
    // files must not outlive the program.
    EndConversionNow();
    // _Exit runs no destructors and no atexit functions, and Qt does not shut down, so the
    // conversion must be ended first.
    std::_Exit(status);
}

void Form1::BusyBegins(bool run)
{
    // Nested busy periods count up. Only the first remembers the pointer to return to, except a
    // run, which always returns to Default. Hand pointer, then BusyBegins(false), then
    // BusyBegins(true): the last BusyEnds shows Default.
    if (busyWith_++ == 0 || run)
        pointerAfterBusy_ = run ? Pointer::Default : mousePointer_;
    setMousePointer(Pointer::Hourglass);
}

void Form1::BusyEnds()
{
    // An extra BusyEnds does nothing. The pointer comes back only when the last busy period ends.
    if (busyWith_ > 0 && --busyWith_ == 0)
        setMousePointer(pointerAfterBusy_);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // onUnload never returns, because EndProgram exits the process.
    event->accept();
    onUnload();
}
