// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ErrorTrap.h"
#include "core/EventPump.h"
#include "gui/SkinFramework.h"
#include "core/encoding/ConversionJob.h"
#include "core/encoding/Encoder.h"
#include "core/run/Albums.h"
#include "gui/ListDragState.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct BatchSummary;
class ConversionBatch;
class Dialogs;
class InterruptSignals;
class QDragMoveEvent;
class QDropEvent;
class ProgressBar;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class LeftoverLedger;
class SettingsStore;

// What the window needs from outside; tests hand in their own.
struct Form1Services {
    SettingsStore &settings;
    Dialogs &dialogs;
    QString programFolder;                        // folder of the program's own files (pointers, skin, samples)
    std::function<double()> randomFraction;       // in [0, 1)
    std::function<bool(const QUrl &)> openUrl;    // false when nothing could open it
    EventPump pump;                               // lets the window answer during long work
    // Where the encoder images come from; tests hand in stand-ins.
    std::function<QByteArray(const QString &type, int id)> readResource = ReadResource;
    QString mediaInfoLibrary = QStringLiteral("mediainfo");
    // Lists the runs' temporary folders for a later start to clean up.
    LeftoverLedger *ledger = nullptr;
    // Ctrl+Z in the terminal stops the encoders with the window; may be null.
    InterruptSignals *signals = nullptr;
    // An installed encoder run where it is, in place of the images; empty:
    // the images.
    QString encoderProgram;
};

// The object name of each control: the skin file selects controls by these,
// and people name them in reports, so they stay as they are.
namespace ObjectName {
inline constexpr const char *window = "Form1";
inline constexpr const char *focusSink = "Command1";
inline constexpr const char *fileList = "ListView1";
inline constexpr const char *progressBar = "ProgressBar1";
inline constexpr const char *addFilesButton = "PushButton1";
inline constexpr const char *addFolderButton = "PushButton3";
inline constexpr const char *startButton = "PushButton2";
inline constexpr const char *clearListButton = "PushButton4";
inline constexpr const char *loadSamplesButton = "PushButton5";
inline constexpr const char *bitRateFrame = "Frame2";
inline constexpr const char *bitRateBox = "Combo1";
inline constexpr const char *sameRateOption = "Option1";
inline constexpr const char *constantRateOption = "Option2";
inline constexpr const char *saveFrame = "Frame3";
inline constexpr const char *besideInputOption = "Option4";
inline constexpr const char *outputFolderOption = "Option3";
inline constexpr const char *outputFolderFrame = "Frame4";
inline constexpr const char *outputFolderBox = "Text1";
inline constexpr const char *browseButton = "PushButton7";
inline constexpr const char *albumTracksOption = "AlbumTracksOption";
}

// The window's pointer, one of three values.
namespace Pointer {
enum : int { Default = 0, Hourglass = 11, Custom = 99 };
}

// The one window of the program. Every command is one of its handlers.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Form1Services services, QWidget *parent = nullptr);
    ~Form1() override;

    // Start-up, before the window is first shown.
    void onLoad();
    // Ends the program at once, even in the middle of a run.
    [[noreturn]] void onUnload();
    // SIGINT, SIGTERM or SIGHUP: the program ends as closing ends it, with
    // 128 + the signal as its exit status.
    [[noreturn]] void onInterrupted(int signalNumber);

    // The window's pointer value (Pointer::...), mirrored to the real cursor.
    int mousePointer() const { return mousePointer_; }
    void setMousePointer(int value);

    // The title of every message box and prompt without a caption of its
    // own; set at start-up.
    QString ApplicationTitle() const { return applicationTitle_; }

    // Handlers.
    void onAddFilesClicked();
    // Starts a run, or stops the one going on.
    void onStartClicked();
    bool isConverting() const { return converting_; }
    void onBitRateTextChanged();
    void onBitRateChosen();
    void onSameRateClicked();
    void onConstantRateClicked();
    void onOutputFolderOptionClicked();
    void onBesideInputClicked();
    void onOutputFolderChanged();
    void onAlbumTracksToggled(bool checked);
    void onAddFolderClicked();
    void onLoadSamplesClicked();
    void LoadSamples(QTreeWidget *list);
    void onBrowseClicked();

    // List editing.
    void onFileListKeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void onFileListDoubleClicked();
    void onClearListClicked();
    void onFileListItemClicked(QTreeWidgetItem *item);
    void onFileListMousePressed();
    void onFileListMouseMoved(const QPoint &position);
    void onFileListMouseReleased();
    // Ctrl+Z: the rows the last removal took (Delete, a double-click, "Clear
    // List") come back where they were.
    void UndoRemoval();

    // Hover feedback: the hand over push buttons, the arrow elsewhere.
    void onButtonHover();
    void onHoverReset();

    // Drag and drop of files onto the list.
    void onFileListDragOver(QDragMoveEvent *event);
    void onFileListDrop(QDropEvent *event);
    // Files and folders the program was opened with, added as a drop adds them.
    void OpenPaths(const QStringList &paths);

    // Selects or clears an option button as a program would: selecting runs
    // its click handler.
    void setOptionValue(QRadioButton *option, bool selected);

    // Controls.
    QPushButton *focusSink;
    QTreeWidget *fileList;
    ProgressBar *progressBar;
    QPushButton *addFilesButton;
    QPushButton *addFolderButton;
    QPushButton *startButton;
    QPushButton *clearListButton;
    QPushButton *loadSamplesButton;
    QGroupBox *bitRateFrame;
    QComboBox *bitRateBox;
    QRadioButton *sameRateOption;
    QRadioButton *constantRateOption;
    QGroupBox *saveFrame;
    QRadioButton *besideInputOption;
    QRadioButton *outputFolderOption;
    QGroupBox *outputFolderFrame;
    QLineEdit *outputFolderBox;
    QPushButton *browseButton;
    QCheckBox *albumTracksOption;

Q_SIGNALS:
    // A run has ended and shown its closing box.
    void conversionFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void connectHandlers();
    void SetUpListEditing();
    void SetUpDragAndDrop();
    void SetUpHover();
    void ApplySkin();
    void PrepareSamples();
    // The trap of a handler: a failure shows the error box and the handler
    // goes on. While onLoad restores the choices through the handlers
    // (restoring_), a failure goes on to onLoad's own trap instead, which
    // reports it once at its line.
    ErrorTrap HandlerTrap(const char *location);
    // Adds the files of a folder and all its sub-folders that "Add All" takes
    // (the music for an empty pattern), with the hourglass meanwhile. Each
    // folder it cannot read goes to foldersLeftOut as "folder: reason".
    void AddFolderTree(const QString &folder, const QString &pattern, QStringList &foldersLeftOut);
    // After an intake: how many rows it added, on the bar, and the folders
    // it left out, in one box.
    void ShowAdded(int rowsBefore, const QStringList &foldersLeftOut);
    // A drop's paths: files as they are, folders walked for every file.
    void AddDroppedPaths(ErrorTrap &trap, const QStringList &paths);

    Form1Services services_;
    QString applicationTitle_;
    int mousePointer_ = Pointer::Default;
    // The run going on and what the window keeps of it.
    struct ConversionRun;
    struct ConversionRunEnd {
        void operator()(ConversionRun *run) const;
    };
    void SetUpConversion();
    // A run wired to the window: its rows, bar and box follow what it reports.
    ConversionBatch *NewConversionBatch();
    void StopConverting();
    void ConversionRowStarted(int row);
    void ConversionRowProgress(int row, double percent);
    void ConversionRowFinished(int row, const JobOutcome &outcome);
    void ConversionFinished(const BatchSummary &summary);
    void ShowRunningFiles();
    void ShowRunningFilesNow();
    // The list's row a run's row was made from, while the list still holds
    // it as the run took it; none else.
    QTreeWidgetItem *RunRowItem(int row) const;
    // The same for a row of the list as the run took it.
    QTreeWidgetItem *GivenRowItem(const ConversionRun &run, int given) const;
    // Rows just added that are album images say how many tracks they give.
    void ShowAlbumTracks(int first, int last);
    void EndConversionNow();
    // A run's encoders and files gone, then the program with this status.
    [[noreturn]] void EndProgram(int status);
    // A run and every folder walk each keep the window busy from their start
    // to their own end: the hourglass shows and the list keeps its rows.
    // When the last of them ends the pointer is put back as the first found
    // it; a run leaves the arrow.
    void BusyBegins(bool run);
    void BusyEnds();

    bool converting_ = false; // from the press of "Start Converting" until its closing box
    QElapsedTimer runStarted_; // tells the second click of a double-click from a stop
    int busyWith_ = 0;         // runs and folder walks going on
    int pointerAfterBusy_ = Pointer::Default;
    std::unique_ptr<ConversionRun, ConversionRunEnd> run_;
    std::optional<QCursor> handPointer_;
    ListDragState listDrag_;
    SkinFramework skin_;
    bool restoring_ = false;
    // Finds the album images among rows being added (ShowAlbumTracks).
    std::unique_ptr<AlbumFinder> albumFinder_;
    // The rows the last removal took, by the place each had, first to last;
    // kept for Ctrl+Z.
    std::vector<std::pair<int, std::unique_ptr<QTreeWidgetItem>>> removedRows_;
    void KeepRemovedRows(const QList<QTreeWidgetItem *> &rows);
    bool rateTextChanged_ = false; // by the user since the last choice from the rate list
};

// Adds an entry to an editable list without changing its text.
void AddComboEntry(QComboBox *combo, const QString &entry);
// Sets an editable list's text as a user's typing would (its change handler runs).
void SetComboText(QComboBox *combo, const QString &text);

// The window's icon.
QIcon ProgramIcon();
