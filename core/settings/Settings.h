// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include <functional>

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
// An album image with a cue sheet becomes its tracks ("True"), or one result
// with them as chapters.
inline constexpr SettingKey AlbumTracks{"AlbumTracks", "True"};
// Empty at start-up means "not recorded yet"; loading the samples reads it
// with "False" instead, which names no file.
inline constexpr SettingKey Snapshot{"Snapshot", ""};
inline constexpr const char *SnapshotDefaultWhenLoading = "False";
}

// The per-user store of text values: application -> section -> key -> text.
// Reads see the store as it is now; writes are stored before they return.
// A store that cannot keep a choice keeps it in memory until the program
// ends instead, and says so once: it never throws.
class SettingsStore {
public:
    // Told the problem in words a user can read.
    using ProblemReport = std::function<void(const QString &problem)>;

    virtual ~SettingsStore() = default;

    virtual QString ReadSetting(const QString &application, const QString &section, const QString &key,
                                const QString &defaultValue) = 0;
    virtual void WriteSetting(const QString &application, const QString &section, const QString &key,
                              const QString &value) = 0;

    // The program's own branch.
    QString read(const SettingKey &key);
    QString read(const SettingKey &key, const QString &defaultValue);
    void write(const SettingKey &key, const QString &value);

    // Who hears of a problem; a problem found earlier is told at once.
    // Whatever happens later, a store tells one problem only.
    void setProblemReport(ProblemReport report);
    // The problem told, or empty while the store keeps choices as it should.
    const QString &problem() const { return problem_; }

protected:
    void reportProblem(const QString &problem);

private:
    ProblemReport report_;
    QString problem_;
    bool told_ = false;
};

// QSettings behind the store: one INI file per application under
// <config folder>/<root>/. A settings file that cannot be read (a named
// pipe, a folder, no permission) is never opened again: its choices read as
// the defaults. Once a write fails, choices are kept in memory for the rest
// of the program's life, over what the file holds.
class PlatformSettingsStore : public SettingsStore {
public:
    // rootFolder: the folder holding the per-application files; empty when
    // the user has no home folder, and the store keeps choices in memory only.
    explicit PlatformSettingsStore(QString rootFolder = DefaultRootFolder());

    // Empty when neither HOME nor XDG_CONFIG_HOME names a folder.
    static QString DefaultRootFolder();

    QString ReadSetting(const QString &application, const QString &section, const QString &key,
                        const QString &defaultValue) override;
    void WriteSetting(const QString &application, const QString &section, const QString &key,
                      const QString &value) override;

    QString fileFor(const QString &application) const;

private:
    void stopReading(const QString &reason);
    void stopWriting(const QString &reason);

    QString rootFolder_;
    bool readsFile_ = true;
    bool writesFile_ = true;
    // Choices made since writing stopped, by application, section and key.
    QHash<QString, QString> kept_;
};

// The number of encoders at once from the stored "Jobs" text: a whole number
// from 1 to 64, else one per processor core.
int JobCount(const QString &stored, int cores);

// Conversions of stored texts. Both throw a type-mismatch Failure for a text
// they cannot read.
qint16 ToWholeNumber(const QString &text);   // nearest 16-bit number, halves to even
bool ToBoolean(const QString &text);         // True/False in any case, or a number
QString BooleanText(bool value);             // "True" or "False"
