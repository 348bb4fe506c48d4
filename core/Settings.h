#pragma once

#include <QString>

// One stored choice: its key and the text read when the key is absent.
struct SettingKey {
    const char *name;
    const char *defaultValue;
};

// Every key the program stores, with its default.
namespace Setting {
inline constexpr SettingKey Kbps{"kbps", "128 kbps"};
inline constexpr SettingKey Option{"Option", "1"};
inline constexpr SettingKey outputFolderOption{"Option3", "1"};
inline constexpr SettingKey besideInputOption{"Option4", "0"};
// Its default is the desktop folder, known only at run time (GetDesktopFolder).
inline constexpr SettingKey OutputFolder{"Output Folder", ""};
inline constexpr SettingKey LastFolderDot{"LastFolderDot", ""};
inline constexpr SettingKey LastFolder{"LastFolder", ""};
inline constexpr SettingKey Extension{"Extension", "wav"};
// How many files convert at once; empty (or not a number from 1 up) means one
// per processor core.
inline constexpr SettingKey Jobs{"Jobs", ""};
// Empty at start-up means "not recorded yet"; loading the samples reads it
// with "False" instead, which names no file.
inline constexpr SettingKey Snapshot{"Snapshot", ""};
inline constexpr const char *SnapshotDefaultWhenLoading = "False";
}

// The per-user store of text values: application -> section -> key -> text.
// Reads see the store as it is now; writes are stored before they return.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual QString ReadSetting(const QString &application, const QString &section, const QString &key,
                                const QString &defaultValue) = 0;
    // Throws Failure when the store refuses the write.
    virtual void WriteSetting(const QString &application, const QString &section, const QString &key,
                              const QString &value) = 0;

    // The program's own branch.
    QString read(const SettingKey &key);
    QString read(const SettingKey &key, const QString &defaultValue);
    void write(const SettingKey &key, const QString &value);
};

// QSettings behind the store: one INI file per application under
// <config folder>/<root>/.
class PlatformSettingsStore : public SettingsStore {
public:
    // rootFolder: the folder holding the per-application files.
    explicit PlatformSettingsStore(QString rootFolder = DefaultRootFolder());

    static QString DefaultRootFolder();

    QString ReadSetting(const QString &application, const QString &section, const QString &key,
                        const QString &defaultValue) override;
    void WriteSetting(const QString &application, const QString &section, const QString &key,
                      const QString &value) override;

    QString fileFor(const QString &application) const;

private:
    QString rootFolder_;
};

// Conversions of stored texts. Both throw a type-mismatch Failure for a text
// they cannot read.
qint16 ToWholeNumber(const QString &text);   // nearest 16-bit number, halves to even
bool ToBoolean(const QString &text);         // True/False in any case, or a number
QString BooleanText(bool value);             // "True" or "False"
