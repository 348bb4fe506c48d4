// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Error numbers the handlers and the error box speak in.
namespace ErrorNumber {
enum : int {
    InvalidArgument = 5,
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    InternalError = 51,
    FileNotFound = 53,
    DiskFull = 61,
    PermissionDenied = 70,
    PathFileAccess = 75,
    PathNotFound = 76,
    InvalidPicture = 481,
};
}

// The standard description for an error number ("Type mismatch", ...).
QString StandardErrorText(int number);

// A failure of one statement: what the error box reports.
class Failure : public std::exception {
public:
    explicit Failure(int number, const QString &description = {});

    int number() const { return number_; }
    const QString &description() const { return description_; }
    const char *what() const noexcept override { return what_.constData(); }

private:
    int number_;
    QString description_;
    QByteArray what_;
};
