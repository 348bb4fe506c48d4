/*
 * Reads and writes the program's settings as texts and converts those texts. SettingsStore's read
 * and write add the program's application and section names and call the virtual ReadSetting and
 * WriteSetting. PlatformSettingsStore implements these with one INI file per application under a
 * root folder, opening a fresh QSettings on every call. The conversions turn stored texts into
 * 16-bit numbers or booleans and throw Failure on text they cannot read.
 */
#include "core/Settings.h"

#include "core/Config.h"
#include "core/Failure.h"
#include "core/Rounding.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cmath>

QString SettingsStore::read(const SettingKey &key)
{
    return read(key, QString::fromUtf8(key.defaultValue));
}

QString SettingsStore::read(const SettingKey &key, const QString &defaultValue)
{
    return ReadSetting(QString::fromLatin1(Config::SettingsApplication), QString::fromLatin1(Config::SettingsSection),
                       QString::fromUtf8(key.name), defaultValue);
}

void SettingsStore::write(const SettingKey &key, const QString &value)
{
    WriteSetting(QString::fromLatin1(Config::SettingsApplication), QString::fromLatin1(Config::SettingsSection),
                 QString::fromUtf8(key.name), value);
}

PlatformSettingsStore::PlatformSettingsStore(QString rootFolder)
    : rootFolder_(std::move(rootFolder))
{
}

QString PlatformSettingsStore::DefaultRootFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QLatin1String(Config::SettingsRoot);
}

QString PlatformSettingsStore::fileFor(const QString &application) const
{
    // For example, application "x" gives "<root>/x.ini".
    return rootFolder_ + QLatin1Char('/') + application + QStringLiteral(".ini");
}

// A new QSettings object for every access: QSettings re-reads a file that
// changed on disk when it is opened, so no stale value survives between calls.
QString PlatformSettingsStore::ReadSetting(const QString &application, const QString &section, const QString &key,
                                           const QString &defaultValue)
{
    QSettings store(fileFor(application), QSettings::IniFormat);
    store.beginGroup(section);
    // Only an absent key gives the default; a key present with an empty value returns an empty
    // text.
    if (!store.contains(key))
        return defaultValue;
    const QVariant value = store.value(key);
    // A hand-edited INI line with an unquoted comma comes back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void PlatformSettingsStore::WriteSetting(const QString &application, const QString &section, const QString &key,
                                         const QString &value)
{
    QSettings store(fileFor(application), QSettings::IniFormat);
    // Checked before anything changes, so a refused write leaves the file as it was.
    if (!store.isWritable())
        throw Failure(ErrorNumber::PermissionDenied);
    store.beginGroup(section);
    store.setValue(key, value);
    store.endGroup();
    // sync writes the file now, and status then shows whether that worked. Either failure is
    // reported as PermissionDenied.
    store.sync();
    if (store.status() != QSettings::NoError)
        throw Failure(ErrorNumber::PermissionDenied);
}

qint16 ToWholeNumber(const QString &text)
{
    bool ok = false;
    // Surrounding spaces are allowed. An empty or non-numeric text fails to parse and throws
    // TypeMismatch.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(value))
        throw Failure(ErrorNumber::TypeMismatch);
    const double rounded = RoundHalfEven(value);
    // Range is checked after rounding: 32767.4 gives 32767, but 32767.5 rounds to the even 32768
    // and overflows. An infinity also fails here.
    if (rounded < -32768.0 || rounded > 32767.0)
        throw Failure(ErrorNumber::Overflow);
    return static_cast<qint16>(rounded);
}

bool ToBoolean(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Trimmed and case-blind, so " TRUE " reads as true.
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || std::isnan(value))
        throw Failure(ErrorNumber::TypeMismatch);
    // Any non-zero number, such as "-1" or "0.5", reads as true.
    return value != 0.0;
}

QString BooleanText(bool value)
{
    // Writes exactly the words ToBoolean reads back.
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
