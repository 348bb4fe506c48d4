// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"

QString StandardErrorText(int number)
{
    // Any number not listed, including 0 and negative numbers, gets the generic
    // application-defined text.
    switch (number) {
    case ErrorNumber::InvalidArgument: return QStringLiteral("Invalid procedure call or argument");
    case ErrorNumber::Overflow: return QStringLiteral("Overflow");
    case ErrorNumber::OutOfMemory: return QStringLiteral("Out of memory");
    case ErrorNumber::TypeMismatch: return QStringLiteral("Type mismatch");
    case ErrorNumber::InternalError: return QStringLiteral("Internal error");
    case ErrorNumber::FileNotFound: return QStringLiteral("File not found");
    case ErrorNumber::DiskFull: return QStringLiteral("Disk full");
    case ErrorNumber::PermissionDenied: return QStringLiteral("Permission denied");
    case ErrorNumber::PathFileAccess: return QStringLiteral("Path/File access error");
    case ErrorNumber::PathNotFound: return QStringLiteral("Path not found");
    case ErrorNumber::InvalidPicture: return QStringLiteral("Invalid picture");
    }
    return QStringLiteral("Application-defined or object-defined error");
}

// An empty description takes the number's standard text. description_ is declared before what_, so
// it is already filled when what_ copies it as UTF-8. what() then points into a member and stays
// valid as long as the Failure lives.
Failure::Failure(int number, const QString &description)
    : number_(number)
    , description_(description.isEmpty() ? StandardErrorText(number) : description)
    , what_(description_.toUtf8())
{
}
