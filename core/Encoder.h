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

// Where runs make their encoder folders: TEMP when it names a folder, else
// XDG_RUNTIME_DIR when it names one, else the system's temporary folder.
QString EncoderParentFolder();

// One run's copy of the encoder, in a fresh folder that only this user can
// enter. No other run and no other user can touch it, and the folder goes
// with the object.
class DeployedEncoder {
public:
    // Throws Failure when the folder or the program cannot be written.
    explicit DeployedEncoder(const QByteArray &image);
    ~DeployedEncoder();
    DeployedEncoder(const DeployedEncoder &) = delete;
    DeployedEncoder &operator=(const DeployedEncoder &) = delete;

    const QString &folder() const { return folder_; }
    QString path() const;

private:
    QString folder_;
};

// The bundled encoder that runs on this system: the 64-bit one on a 64-bit
// kernel, else the 32-bit one. Throws Failure.
QByteArray EncoderImageForThisSystem();
