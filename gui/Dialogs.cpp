// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <new>

#include <sys/mman.h>

// CR LF is replaced first, so its CR does not become a second line feed: "a\r\nb" gives "a\nb",
// not "a\n\nb".
QString DisplayLineBreaks(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

// Marks the room as wanted. It is taken now if no dialog is open, and otherwise by the last Lent
// to end.
void MemoryReserve::hold()
{
    held_ = true;
    if (lent_ == 0)
        take();
}

// Address space only: no page is ever touched, so it costs no memory, yet it
// counts against a limit on memory (ulimit -v) as any other.
void MemoryReserve::take()
{
    // Already holding room: a second call maps nothing more.
    if (room_)
        return;
    // Halves the size down to an eighth of the wanted size and keeps the first mapping that
    // succeeds. For 4 MB it tries 4, 2, 1 and 0.5 MB; if all four fail, room_ stays null. A zero
    // size tries nothing.
    for (size_t size = wanted_; size >= wanted_ / 8 && size > 0; size /= 2) {
        // PROT_NONE and MAP_NORESERVE reserve neither pages nor swap, only the range of addresses.
        void *room = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (room != MAP_FAILED) {
            room_ = room;
            size_ = size;
            return;
        }
    }
}

// Unmaps by the size that take actually got and leaves the reserve empty, so a later take maps
// afresh.
void MemoryReserve::release()
{
    if (room_)
        ::munmap(room_, size_);
    room_ = nullptr;
    size_ = 0;
}

namespace {
// A box needs about 2 MB (its window, its picture, the window icon).
constexpr size_t BoxRoom = 4 * 1024 * 1024;
}

// 4 MB, about twice what one box needs.
QtDialogs::QtDialogs()
    : reserve_(BoxRoom)
{
}

namespace {
Dialogs::Answer messageBox(QWidget *owner, const QString &title, const QString &text, Dialogs::Icon icon,
                           Dialogs::Buttons buttons)
{
    using Icon = Dialogs::Icon;
    using Buttons = Dialogs::Buttons;
    using Answer = Dialogs::Answer;
    QMessageBox box(owner);
    box.setWindowTitle(title);
    box.setText(DisplayLineBreaks(text));
    // Plain text, so a message containing markup characters shows them as they are.
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers Yes.
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}
}

namespace {
// Not even the room held back was enough for a box: the words go where a
// terminal shows them, and the program goes on.
void sayOnTerminal(const QString &text)
{
    // toLocal8Bit may itself throw bad_alloc; the message is then dropped rather than ending the
    // program.
    try {
        std::fprintf(stderr, "tunemill: %s\n", DisplayLineBreaks(text).toLocal8Bit().constData());
    } catch (const std::bad_alloc &) {
    }
}
}

Dialogs::Answer QtDialogs::showMessage(QWidget *owner, const QString &title, const QString &text, Icon icon,
                                       Buttons buttons)
{
    // The room is given back while the box is up and taken again when room goes, after the return
    // or after the catch alike.
    const MemoryReserve::Lent room(reserve_);
    try {
        return messageBox(owner, title, text, icon, buttons);
    } catch (const std::bad_alloc &) {
        sayOnTerminal(text);
        // A question that no one saw is answered No.
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
}

bool QtDialogs::showRunReport(QWidget *owner, const QString &title, const QString &text, const QString &details,
                               const QString &folder)
{
    const MemoryReserve::Lent room(reserve_);
    try {
        QMessageBox box(owner);
        box.setWindowTitle(title);
        box.setText(DisplayLineBreaks(text));
        box.setTextFormat(Qt::PlainText);
        box.setIcon(QMessageBox::NoIcon);
        // However many failed, the box stays on the screen: they scroll.
        if (!details.isEmpty())
            box.setDetailedText(DisplayLineBreaks(details));
        // Null when no folder is given, so the comparison on return is false.
        QPushButton *open = folder.isEmpty() ? nullptr : box.addButton(QStringLiteral("Open Output Folder"), QMessageBox::ActionRole);
        box.setDefaultButton(box.addButton(QMessageBox::Ok));
        box.exec();
        return open && box.clickedButton() == open;
    } catch (const std::bad_alloc &) {
        sayOnTerminal(text);
        return false;
    }
}

std::optional<QString> QtDialogs::askText(QWidget *owner, const QString &title, const QString &prompt,
                                          const QString &proposed)
{
    // Held for the dialog's lifetime, as in the other dialogs.
    const MemoryReserve::Lent room(reserve_);
    bool ok = false;
    const QString answer = QInputDialog::getText(owner, title, DisplayLineBreaks(prompt), QLineEdit::Normal,
                                                 proposed, &ok);
    // Cancel gives nothing; an accepted empty box gives an empty string.
    if (!ok)
        return std::nullopt;
    return answer;
}

QStringList FolderAndNames(const QStringList &paths)
{
    // Zero or one path is returned unchanged.
    if (paths.size() < 2)
        return paths;
    // Qt's dialog selects within one folder; a common ancestor keeps any
    // other selection whole as well.
    QString folder = QFileInfo(paths.first()).absolutePath();
    // The added '/' keeps "/music2/x" from counting as inside "/music"; the root holds every path.
    auto inside = [&](const QString &p) { return p.startsWith(folder + QLatin1Char('/')) || folder == QLatin1String("/"); };
    // Climbs one parent at a time until all paths are inside, or until the root, whose parent is
    // itself. For "/a/b/x" and "/a/c/y" it starts at "/a/b", stops at "/a", and returns "/a",
    // "b/x" and "c/y".
    while (!std::all_of(paths.begin(), paths.end(), inside) && folder != QFileInfo(folder).absolutePath())
        folder = QFileInfo(folder).absolutePath();
    QStringList pieces{QDir::toNativeSeparators(folder)};
    const QDir base(folder);
    for (const QString &p : paths)
        pieces << QDir::toNativeSeparators(base.relativeFilePath(p));
    return pieces;
}

QStringList QtDialogs::openFiles(QWidget *owner, const QString &title, const QString &filter)
{
    const MemoryReserve::Lent room(reserve_);
    const QStringList chosen = QFileDialog::getOpenFileNames(owner, title, QString(), filter);
    // A single file is returned as one full path, not as a folder and a name.
    if (chosen.size() == 1)
        return {QDir::toNativeSeparators(chosen.first())};
    return FolderAndNames(chosen);
}

QString QtDialogs::pickFolder(QWidget *owner, const QString &prompt, const QString &initialFolder)
{
    const MemoryReserve::Lent room(reserve_);
    // A start folder that does not exist is replaced by an empty one, which leaves the starting
    // place to the dialog.
    const QString start = QFileInfo(initialFolder).isDir() ? initialFolder : QString();
    return QFileDialog::getExistingDirectory(owner, prompt, start, QFileDialog::ShowDirsOnly);
}
