#pragma once
// The scrambled configuration file "KestrelRPro9.cfg" in the program
// directory, and the store that loads, saves and merges the connector
// settings through it.

#include "uKestrelConfigKeys.h"
#include "uKestrelConnectorSettings.h"
#include "uKestrelValueForms.h"
#include "uVkExcept.h"

#include <QString>
#include <QStringList>
#include <QSet>
#include <QVector>

#include <functional>

#include <array>

namespace kestrel {

// The configuration file's full name under the current program directory.
QString ConfigFilePath();

// The first character of AText that the file cannot store (it keeps one byte,
// Latin-1, per character: "é" yes, "€" no); empty when there is none.
QString UnstorableCharacter(const QString& AText);
// The keys the service writes itself: "lastquery", "lastsuccessfulupload" and
// "runimmediate" (when it takes up a run request).
const QStringList& ServiceOwnedKeys();

// The settings of one program and their file: load, save, merge and the lock
// both programs take. The program builds one and hands it to what reads or
// changes the settings; nothing else holds them.
class TConfigStore {
public:
    // Every setting at its value before any file was loaded.
    TConfigStore();
    TConfigStore(const TConfigStore&) = delete;
    TConfigStore& operator=(const TConfigStore&) = delete;

    TConnectorSettings& Settings() { return FSettings; }
    const TConnectorSettings& Settings() const { return FSettings; }

    // Puts every setting back to its value before any file was loaded.
    void ResetConnectorSettings();

    // File to memory. True only when the file was read and parsed to the end;
    // AScheduleChanged tells whether the interval, sleep period or a weekly time changed.
    bool LoadConfig(bool& AScheduleChanged);
    bool LoadConfig();
    // The decoded text of the last loaded file, passwords masked; "[not loaded]" before.
    QString ConfigLog() const { return FConfigLog; }
    // What the last load found damaged in the file (it then kept a copy); empty
    // when the file was sound or none was read.
    QString LastConfigDamage() const { return FLastLoadDamage; }
    // The settings a damaged file lacks the line of and that a missing line
    // then sets to other than their default ("useemailtouploadfiles=0"), each
    // as "key=value"; empty when the file was sound.
    QStringList LastConfigLostSettings() const { return FLastLoadLost; }
    // The warning a run gives of the last load's damage (the settings it
    // changed and what to do); empty when the file was whole.
    QString LastConfigDamageWarning() const;
    // Whether the file the last load read held no known setting at all (a foreign
    // or garbled file: every setting took its default).
    bool LastConfigHeldNoSetting() const;

    // Memory to file; raises EConfigError on failure, leaving the previous file
    // as it was. The file is replaced as a whole, in one step, under a lock file
    // that both programs take ("KestrelRPro9.cfg.lock").
    void SaveConfig();
    // Saves only AKeys from memory; every other key keeps what the file holds now
    // (what the other program saved meanwhile). A file that is missing or
    // damaged is written whole from memory.
    void SaveConfigKeys(const QStringList& AKeys);
    // The administrator's save: every setting but the service's own keys, which
    // keep the file's values; a run request in memory is written, none is cleared.
    void SaveAdministratorConfig();

    // Key and value text of every setting in file order (empty texts included).
    QVector<std::pair<QString, QString>> ConfigValueTexts() const;
    // Sets settings from (key, file-form text) pairs, read as a load reads them.
    // An empty weekly time clears the slot; an empty "lastsuccessfulupload" restarts it.
    void SetConfigValues(const QVector<std::pair<QString, QString>>& AAssignments);

private:
    void WriteConfigFile(const std::function<bool(const QString&)>& AFromMemory);
    QString ComposeConfigText(const std::function<bool(const QString&)>& AFromMemory);

    TConnectorSettings FSettings;
    QString FConfigLog;
    QString FLastLoadDamage;
    QStringList FLastLoadLost;
    // Digests of the damaged contents a copy was kept of (one copy per content).
    QSet<QByteArray> FDamageCopied;
};

// Key and value text of every setting of ASettings in file order (empty texts included).
QVector<std::pair<QString, QString>> ConfigValueTexts(const TConnectorSettings& ASettings);
// True for the keys whose value is a password.
bool IsPasswordKey(const QString& AKey);
// Scrambles or unscrambles (the same step) the bytes of a configuration file.
QByteArray ScrambleConfigBytes(QByteArray AData);
// The decoded file content with every password value replaced by MaskedPassword.
QString MaskPasswords(const QString& AConfigText);

// The configuration file could not be read or written.
class EConfigError : public vk::Exception {
public:
    using vk::Exception::Exception;
};

}  // namespace kestrel
