// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>

// The temporary folders a running program has made, written down in a file
// of its own so that a later start can remove what a killed program left.
class LeftoverLedger {
public:
    // folder: where the ledgers of every run are kept; empty keeps no ledger.
    explicit LeftoverLedger(QString folder);
    // Its own file goes; what it lists is gone by then.
    ~LeftoverLedger();
    LeftoverLedger(const LeftoverLedger &) = delete;
    LeftoverLedger &operator=(const LeftoverLedger &) = delete;

    void add(const QString &path);
    void forget(const QString &path);

private:
    void write();

    QString file_;
    QSet<QString> paths_;
    int fd_ = -1;
};

// Where ledgers are kept: $XDG_STATE_HOME/tunemill/runs, else
// ~/.local/state/...;
// empty when neither is known.
QString DefaultLedgerFolder();

// Removes the temporary folders listed by runs whose process is gone, then
// their ledgers. Only folders of this user's named as this program names its
// own are touched. Returns how many folders went.
int RemoveLeftovers(const QString &ledgerFolder);
