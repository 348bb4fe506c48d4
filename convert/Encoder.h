#pragma once

#include <QByteArray>
#include <QString>

// "64" for a 64-bit machine name ("x86_64", "aarch64", ...), "32" otherwise.
QString AddressWidthOfMachine(const QString &machine);
// The address width of the running system, from its kernel's machine name.
QString GetProcessorAddressWidth();

// A resource compiled into the program, read whole: type "CUSTOM", id 101
// (the 32-bit encoder) or 102 (the 64-bit encoder). Throws Failure.
QByteArray ReadResource(const QString &type, int id);

// The user's private folder for the encoder: TEMP (or the system's temporary
// folder) followed by a folder only this user may write to.
QString EncoderFolder();
// Where the encoder runs from during a conversion.
QString EncoderPath();

// Creates the private folder when missing and checks that it is a real folder
// of this user that nobody else can write to. Throws Failure otherwise.
void PrepareEncoderFolder();
// Writes the image to EncoderPath unless a file is already there. A half
// written encoder never sits at EncoderPath. Throws Failure.
void DeployEncoder(const QByteArray &image);
