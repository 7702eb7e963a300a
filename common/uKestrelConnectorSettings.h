#pragma once
// The connector settings shared by the service and the configurator, their
// defaults, and the names of the programs and their files.

#include "uVkDateTime.h"

#include <QString>
#include <QStringList>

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
// The program of the service's console window, beside the service program.
inline constexpr const char* ConsoleProgramName = "KestrelRPro9ServiceConsole";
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

// Defaults of the settings that have one; the passwords come from the
// product settings of the registry layer.
QString DefaultUploadHost();
QString DefaultUploadAccount();
QString DefaultUploadPassword();
QString DefaultSupportFtpUser();
QString DefaultSupportFtpPassword();

// The installation's identifier with the support service: the product setting
// "SupportClientID" of the registry layer when set, otherwise the Kestrel client
// ID of the first mapped store of ASettings, otherwise the computer's name.
QString SupportClientID(const TConnectorSettings& ASettings);

// The full name of one of the two program files in the program directory.
QString ProgramFilePath(const char* ABaseName);

}  // namespace kestrel
