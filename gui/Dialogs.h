// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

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
    // The answer, empty when the box was emptied; nothing when cancelled.
    virtual std::optional<QString> askText(QWidget *owner, const QString &title, const QString &prompt,
                                           const QString &proposed) = 0;
    // Nothing (cancelled), one full path, or a folder followed by several names.
    virtual QStringList openFiles(QWidget *owner, const QString &title, const QString &filter) = 0;
    // The chosen folder as the dialog gives it, or empty when cancelled.
    virtual QString pickFolder(QWidget *owner, const QString &prompt, const QString &initialFolder) = 0;
    // A run's closing box: `text` as showMessage shows it, `details` (every
    // failure) in a scrolling area when not empty, and a button that opens
    // `folder` when one is given. True when that button was pressed.
    virtual bool showRunReport(QWidget *owner, const QString &title, const QString &text, const QString &details,
                               const QString &folder) = 0;
};

// Room held back while no dialog is open. Qt does not survive a failed
// allocation while it builds a box (it throws from deep inside, or writes
// through a null pointer), and a box is what is shown when memory has run out
// (a library that could not be loaded under a memory limit): opening a dialog
// gives the room back for as long as it is open.
class MemoryReserve {
public:
    explicit MemoryReserve(size_t bytes) : wanted_(bytes) {}
    ~MemoryReserve() { release(); }
    MemoryReserve(const MemoryReserve &) = delete;
    MemoryReserve &operator=(const MemoryReserve &) = delete;

    // Takes the room, as much of it as there is, now and after each lending.
    void hold();

    // Gives the room back while it lives, and while any dialog opened over
    // this one lives.
    class Lent {
    public:
        explicit Lent(MemoryReserve &reserve) : reserve_(reserve)
        {
            if (reserve_.lent_++ == 0)
                reserve_.release();
        }
        ~Lent()
        {
            if (--reserve_.lent_ == 0 && reserve_.held_)
                reserve_.take();
        }
        Lent(const Lent &) = delete;
        Lent &operator=(const Lent &) = delete;

    private:
        MemoryReserve &reserve_;
    };

private:
    void take();
    void release();

    size_t wanted_;
    bool held_ = false;
    int lent_ = 0;
    void *room_ = nullptr;
    size_t size_ = 0;
};

// The real dialogs of Qt.
class QtDialogs : public Dialogs {
public:
    QtDialogs();

    // From now on room for a box is held back (see MemoryReserve). Called
    // once the program is up, so that its start never goes short for it.
    void keepRoomForBoxes() { reserve_.hold(); }

    Answer showMessage(QWidget *owner, const QString &title, const QString &text, Icon icon,
                       Buttons buttons) override;
    std::optional<QString> askText(QWidget *owner, const QString &title, const QString &prompt,
                                   const QString &proposed) override;
    QStringList openFiles(QWidget *owner, const QString &title, const QString &filter) override;
    QString pickFolder(QWidget *owner, const QString &prompt, const QString &initialFolder) override;
    bool showRunReport(QWidget *owner, const QString &title, const QString &text, const QString &details,
                       const QString &folder) override;

private:
    MemoryReserve reserve_;
};

// CR LF and single CRs as line feeds, for display.
QString DisplayLineBreaks(const QString &text);

// Splits full paths into a folder and names relative to it (all in one
// folder: the folder and the bare names).
QStringList FolderAndNames(const QStringList &paths);
