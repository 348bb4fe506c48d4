// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// "64" for a 64-bit machine name ("x86_64", "aarch64", ...), "32" otherwise.
QString AddressWidthOfMachine(const QString &machine);
// The address width of the running system, from its kernel's machine name.
QString GetProcessorAddressWidth();

// The bundled encoders, as resources of type "CUSTOM".
namespace EncoderResource {
inline constexpr int Image32 = 101;
inline constexpr int Image64 = 102;
}
// The encoder that runs on a system of this address width: the 64-bit one
// on a 64-bit kernel, else the 32-bit one.
int EncoderResourceId(const QString &addressWidth);

// A resource compiled into the program, read whole: type "CUSTOM", id
// EncoderResource::Image32 or Image64. Throws Failure.
QByteArray ReadResource(const QString &type, int id);

// Where a run makes its encoder's folder when the encoder cannot run from
// memory: the first of TEMP, XDG_RUNTIME_DIR, ~/.cache/tunemill (made,
// private, when missing) and the system's temporary folder that this user
// may write to and run programs from, and that only this user or root can
// change, as every folder above it: owned by one of them, with the sticky
// bit if others may write to it. A link is followed once: this is the real
// path. Empty when none will do.
QString EncoderParentFolder();

// One run's copy of the encoder, which nobody else can change while it runs
// and which goes with the object. It runs from memory, sealed, where the
// system allows; else from a fresh folder only this user can enter, in
// EncoderParentFolder(). A script runs from the folder: its interpreter opens
// it by name after the program in memory is closed to it.
class DeployedEncoder {
public:
    // Throws Failure when there is no place the program can run from.
    explicit DeployedEncoder(const QByteArray &image);
    ~DeployedEncoder();
    DeployedEncoder(const DeployedEncoder &) = delete;
    DeployedEncoder &operator=(const DeployedEncoder &) = delete;

    // What to start: /proc/self/fd/N for the copy in memory, else the file.
    const QString &program() const { return program_; }
    // The copy's folder; empty for the copy in memory.
    const QString &folder() const { return folder_; }

private:
    bool placeInMemory(const QByteArray &image);
    void placeInFolder(const QByteArray &image);

    int memory_ = -1;
    QString folder_;
    QString program_;
};

// The bundled encoder that runs on this system (EncoderResourceId). Throws
// Failure.
QByteArray EncoderImageForThisSystem();

// An encoder installed on the system, run where it is (nothing is written
// anywhere): the path when it names a program this user may run. Throws
// Failure.
QString InstalledEncoder(const QString &path);
