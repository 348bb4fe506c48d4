// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/FileIdentity.h"

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>

class LeftoverLedger;

// A job's file could not be opened or made: why, in plain words, and the
// system's error number.
class JobFileError : public std::exception {
public:
    JobFileError(int error, QString reason)
        : error_(error)
        , reason_(std::move(reason))
    {
    }
    int error() const { return error_; }
    const QString &reason() const { return reason_; }
    const char *what() const noexcept override { return "job file error"; }

private:
    int error_;
    QString reason_;
};

// An input opened by the program just before its encoder starts. The encoder
// reads this very file through /proc/self/fd, so a name swapped for a FIFO,
// a folder or a link after the check changes nothing.
class OpenedInput {
public:
    // Throws JobFileError when the file is gone, unreadable or no regular file.
    explicit OpenedInput(const QString &path);
    ~OpenedInput();
    OpenedInput(const OpenedInput &) = delete;
    OpenedInput &operator=(const OpenedInput &) = delete;

    int descriptor() const { return fd_; }
    QString encoderPath() const;

private:
    QString path_;
    int fd_ = -1;
};

// Where the encoder writes: a new file in a new folder that only this user
// can enter (mode 0700, made inside the result's folder so the final rename
// stays one step on one disk), handed to the encoder as an open file. No
// other user can put a link in its way, whatever the output folder allows.
// Only commit() gives it the final name; otherwise it goes with its folder.
class TemporaryOutput {
public:
    // replaces: what stood at the final name when the run was planned; the
    // rename replaces that and nothing else. Throws JobFileError.
    TemporaryOutput(const QString &finalPath, const FileIdentity &replaces, LeftoverLedger *ledger = nullptr);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    int descriptor() const { return fileFd_; }
    // The name the encoder and the checks open: this very file.
    QString encoderPath() const;
    const QString &folder() const { return privatePath_; }

    // The file as the system knows it; after commit(), the result's.
    FileIdentity identity() const;

    // Throws Failure, in plain words, when the result cannot take its name.
    // A complete result that cannot is kept in its private folder under the
    // final name, and the words say where. madeThisRun: a result this run
    // put at the final name, which a later row of the same input replaces.
    // sameResult: whether a file another run put at the name, found before
    // the rename or as it fails, is this very result (two runs at once);
    // then this one is not needed and commit() returns false.
    bool commit(const FileIdentity &madeThisRun = {},
                const std::function<bool(const FileIdentity &)> &sameResult = {});

private:
    void keep();
    void dropMark();

    QString finalName_;
    QString folderName_; // the result's folder, as messages name it
    QString privateName_;
    QString privatePath_;
    QString fileName_;
    FileIdentity replaces_;
    LeftoverLedger *ledger_ = nullptr;
    int folderFd_ = -1;
    int privateFd_ = -1;
    int fileFd_ = -1;
    bool done_ = false;
};
