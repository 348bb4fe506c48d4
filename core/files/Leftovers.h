// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// Where a run runs: a process id means something only on the same machine,
// in the same boot and the same pid namespace. Any part may be empty where
// the system does not tell it.
struct RunIdentity {
    QByteArray machine;      // /etc/machine-id
    QByteArray boot;         // /proc/sys/kernel/random/boot_id
    QByteArray pidNamespace; // the inode of /proc/self/ns/pid
};

// This process's, as the system tells it.
RunIdentity RunIdentityOfThisProcess();

// The file a run puts into each private folder it makes, holding its ledger's
// mark: a later start removes only folders that hold the mark their ledger
// names.
inline constexpr char LeftoverMarkName[] = ".tunemill-mark";

// The name of a private folder the program makes: ".tunemill-" and twelve
// hex digits of `random`; a later start removes no folder named otherwise.
QString PrivateFolderName(quint64 random);

// The temporary folders a running program has made, written down in a file
// of its own so that a later start can remove what a killed program left.
class LeftoverLedger {
public:
    // folder: where the ledgers of every run are kept, as ChooseLedgerFolders
    // found it; empty keeps no ledger.
    LeftoverLedger(const QString &folder, const RunIdentity &self);
    // Its own file goes; what it lists is gone by then.
    ~LeftoverLedger();
    LeftoverLedger(const LeftoverLedger &) = delete;
    LeftoverLedger &operator=(const LeftoverLedger &) = delete;

    void add(const QString &path);
    void forget(const QString &path);
    // What goes into LeftoverMarkName in each folder it lists; empty when no
    // ledger is kept.
    const QByteArray &mark() const { return mark_; }

private:
    void write();

    QString file_;
    QByteArray mark_;
    qint64 headerSize_ = 0;
    QSet<QString> paths_;
    int fd_ = -1;
};

// Where ledgers are kept by choice: $XDG_STATE_HOME/tunemill/runs, else
// ~/.local/state/...; empty when neither is known.
QString DefaultLedgerFolder();

// What a start needs to find a folder for ledgers.
struct LedgerPlaces {
    QString chosen;     // DefaultLedgerFolder()
    QString home;       // $HOME: where the checks of the folders above stop
    QString runtimeDir; // $XDG_RUNTIME_DIR
    QString tempDir;    // the system's folder for temporary files
};

struct LedgerFolders {
    QString folder;    // this run's; empty: none could be used
    QStringList clear; // where ledgers of earlier runs may be, this one's first
    QString warning;   // why the chosen one is not used; empty when it is
};

// The chosen folder, made when missing, else the first fall-back that can
// be used: ~/.local/state/tunemill/runs, then a private folder in the
// runtime folder or the temporary one. A folder is used only when it and
// every folder above it (up to the home folder, where it lies in it) is
// this user's or root's and only they can change it, as ssh asks of ~/.ssh.
LedgerFolders ChooseLedgerFolders(const LedgerPlaces &places);

// Removes the temporary folders listed by runs of this machine that are gone,
// then their ledgers. Only this user's private folders, named as this program
// names its own and holding the mark of the run that listed them, are
// touched. Returns how many folders went.
int RemoveLeftovers(const QString &ledgerFolder, const RunIdentity &self);
