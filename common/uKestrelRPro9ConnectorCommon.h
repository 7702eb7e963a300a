#pragma once
// The connector settings shared by the service and the configurator, and their
// scrambled configuration file "KestrelRPro9.cfg" in the program directory.

#include "uVkDateTime.h"
#include "uKestrelConfigKeys.h"
#include "uVkExcept.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

namespace kestrel {

using vk::TDateTime;

// A time of day (fraction of a day) that is not set.
inline constexpr double NoScheduleTime = -1.0;

inline constexpr int DaysPerWeek = 7;
inline constexpr int SlotsPerDay = 6;
// Sunday first, six run times a day.
using TWeeklyTimes = std::array<std::array<double, SlotsPerDay>, DaysPerWeek>;

inline constexpr const char* ConfigFileName = "KestrelRPro9.cfg";
inline constexpr const char* ServiceModuleName = "KestrelRPro9Service";
inline constexpr const char* ConfiguratorModuleName = "KestrelRPro9Configurator";
// The service (systemd unit "KestrelRPro9Connector.service") that the service
// program installs and the configurator checks, starts and stops.
inline constexpr const char* ServiceName = "KestrelRPro9Connector";

// Text shown instead of a password wherever settings are logged or printed.
inline constexpr const char* MaskedPassword = "********";

// The settings, one per key of the configuration file.
struct TConnectorSettings {
    QStringList ClientIDList;       // "clientids": sbs "." store "=" client ID ";" address
    QStringList VendorList;         // "vendors": vendor code "=" boolean text
    bool UseVendorFilters = false;  // "usevendorfilters"
    int ScanScheduling = 1;         // "scanscheduling": 0 interval, 1 weekly times
    int ScanInterval = 600000;      // "scaninterval", milliseconds
    double SleepBegin = 0.0;        // "sleepbegin", time of day
    double SleepEnd = 1.0 / 86400;  // "sleepend", one second after midnight
    TDateTime LastQuery = 0;        // "lastquery"
    TWeeklyTimes WeeklyTimes{};     // "sundaytime1" ... "saturdaytime6"
    bool RunImmediate = false;      // "runimmediate"
    QString DbHostName;             // "dbhostname"
    int DbConnectDelay = 120;       // "dbconnectdelay", seconds
    bool Debug = false;             // "debug"
    bool DebugSmtp = false;         // "debugsmtp"
    bool CreateExtendedBatch = false;   // "createextendedbatch"
    bool UseFtpToUploadFiles = true;    // "useftptouploadfiles"
    QString FtpHost;                // "ftphost"
    QString FtpUserName;            // "ftpusername"
    QString FtpPassword;            // "ftppassword"
    QString FtpDirectory;           // "ftpdirectory"
    bool UseSftp = false;           // "usesftp"
    bool UseEmailToUploadFiles = true;  // "useemailtouploadfiles"
    QString SmtpHost;               // "smtphost"
    QString SmtpUserName;           // "smtpusername"
    QString SmtpPassword;           // "smtppassword"
    bool SmtpUseTls = false;        // "smtpusetls"
    QString UploadFromAddr;         // "uploadfromaddr"
    QString UploadFromName;         // "uploadfromname"
    int UpcPadLength = 0;           // "upcpadlength"
    QString NrvFtpUserName;         // "nrvftpusername"
    QString NrvFtpPassword;         // "nrvftppassword"
    bool RestartOnMissingData = false;  // "restartonmissingdata"
    bool NotifyOnStartup = false;       // "notifyonstartup"
    TDateTime LastSuccessfulUpload = 0; // "lastsuccessfulupload"
};

extern TConnectorSettings ConnectorSettings;
// The decoded text of the last loaded file, passwords masked; "[not loaded]" before.
extern QString ConfigLog;

// Defaults of the settings that have one; the passwords come from the
// product settings of the registry layer.
QString DefaultUploadHost();
QString DefaultUploadAccount();
QString DefaultUploadPassword();
QString DefaultSupportFtpUser();
QString DefaultSupportFtpPassword();

// The installation's identifier with the support service: the product setting
// "SupportClientID" of the registry layer when set, otherwise the Kestrel client
// ID of the first mapped store, otherwise the computer's name.
QString SupportClientID();

// Puts every setting back to its value before any file was loaded.
void ResetConnectorSettings();
// Puts the whole process-wide state of the connector back as at start: the
// settings, the loaded configuration text, the database session and its facts,
// the "debug" switch. Tests call it between cases.
void ResetProcessState();

// The full name of one of the two program files in the program directory.
QString ProgramFilePath(const char* ABaseName);

// The configuration file's full name under the current program directory.
QString ConfigFilePath();

// Start-up step of both programs: starts logging under AModuleName, reports the
// program versions and directories, clears the weekly times and renames a
// configuration file of an older release.
void Init(const QString& AModuleName);
// Ends logging and forgets the loaded configuration (program end).
void Done();

// File to memory. True only when the file was read and parsed to the end;
// AScheduleChanged tells whether the interval, sleep period or a weekly time changed.
bool LoadConfig(bool& AScheduleChanged);
bool LoadConfig();
// What the last load found damaged in the file (it then kept a copy); empty
// when the file was sound or none was read.
QString LastConfigDamage();
// Whether the file the last load read held no known setting at all (a foreign
// or garbled file: every setting took its default).
bool LastConfigHeldNoSetting();
// The first character of AText that the file cannot store (it keeps one byte,
// Latin-1, per character: "é" yes, "€" no); empty when there is none.
QString UnstorableCharacter(const QString& AText);
// Memory to file; raises EConfigError on failure, leaving the previous file
// as it was. The file is replaced as a whole, in one step, under a lock file
// that both programs take ("KestrelRPro9.cfg.lock").
void SaveConfig();
// The keys the service writes itself: "lastquery", "lastsuccessfulupload" and
// "runimmediate" (when it takes up a run request).
const QStringList& ServiceOwnedKeys();
// Saves only AKeys from memory; every other key keeps what the file holds now
// (what the other program saved meanwhile). A file that is missing or
// damaged is written whole from memory.
void SaveConfigKeys(const QStringList& AKeys);
// The administrator's save: every setting but the service's own keys, which
// keep the file's values; a run request in memory is written, none is cleared.
void SaveAdministratorConfig();

// Key and value text of every setting in file order (empty texts included).
QVector<std::pair<QString, QString>> ConfigValueTexts();
// Sets settings from (key, file-form text) pairs, read as a load reads them.
// An empty weekly time clears the slot; an empty "lastsuccessfulupload" restarts it.
void SetConfigValues(const QVector<std::pair<QString, QString>>& AAssignments);
// True for the keys whose value is a password.
bool IsPasswordKey(const QString& AKey);
// Scrambles or unscrambles (the same step) the bytes of a configuration file.
QByteArray ScrambleConfigBytes(QByteArray AData);
// The decoded file content with every password value replaced by MaskedPassword.
QString MaskPasswords(const QString& AConfigText);

// Reads the quoted text that begins at APos (on the opening AQuote), a doubled
// quote standing for one; APos ends after the closing quote. False when the
// text ends before the closing quote (AText then holds what was read).
bool ReadQuotedText(const QString& AText, qsizetype& APos, QChar AQuote, QString& AValue);

// Value forms.
QString EncodeList(const QStringList& AList);
QStringList DecodeList(const QString& AValue);
// A list text split into the entries that hold a control character outside
// quotes (the programs never write one there, so the entry is damaged: read
// as it stands, the byte would split it into other entries) and the text of
// the others, which is AValue itself when there are none.
struct TListTextEntries {
    QString Sound;
    QStringList Damaged;
};
TListTextEntries SplitOffDamagedEntries(const QString& AValue);
bool TextToBoolean(const QString& AText);
QString FormatScheduleTime(double AValue);
// Reads a time of day; returns ACurrent when the text is empty or no valid
// time; sets AChanged when the result differs from ACurrent.
double ParseScheduleTime(const QString& AText, double ACurrent, bool& AChanged);
// Reads a time of day; false when the text holds no valid time.
bool TryParseTimeOfDay(const QString& AText, double& ATime);
QString DateTimeToUtcText(TDateTime AValue);
TDateTime UtcTextToDateTime(const QString& AText);
// False when AText is not a whole "yyyy-mm-dd hh:nn:ss.zzz" text.
bool TryUtcTextToDateTime(const QString& AText, TDateTime& AValue);

// The configuration file could not be read or written.
class EConfigError : public vk::Exception {
public:
    using vk::Exception::Exception;
};

}  // namespace kestrel
