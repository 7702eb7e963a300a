#pragma once
// "Transmit Configuration to Support": the configuration file (as stored,
// scrambled) and the environment and test reports that lie beside it are
// zipped into "<support id>_KESTRELV9.zip" and uploaded to the support FTP
// account. The archive is made owner-only in a private directory under the
// temporary directory and removed once the upload is over, whatever its outcome.
//
// The same work runs from the window's button (with a progress window and a
// message box, fKestrelSupportProgress) and from the command line, without a
// display:
//   KestrelRPro9Configurator -support-package
// prints the outcome in the button's words and exits 0 when the package was
// uploaded, 1 when not, 2 for a switch it does not take.

#include "uVkSwitches.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace kestrel {

class TConfigStore;
struct TConnectorSettings;

struct TSupportPackageOutcome {
    bool Sent = false;
    QString Message;  // the outcome as the operator is told it
};

// The report files packed with the configuration when they exist.
inline constexpr const char* EnvironmentReportName = "KestrelEnvironment.txt";
inline constexpr const char* TestsReportName = "KestrelTestsReport.txt";

// AText with every character that is not an ASCII letter, digit, "-", "_" or
// "." replaced by "_" (a leading "." too), cut to 64 characters: a name that
// stays one file in one directory on every system.
QString FileNameSafe(const QString& AText);
// The installation's support identifier (SupportClientID) made file-name safe.
QString SupportPackageIdentifier(const TConnectorSettings& ASettings);
// The private directory of the archive: under the directory named by the
// environment variable "TEMP" (else the system's temporary directory).
QString SupportPackageDir();
// The archive's full name for the identifier AIdentifier.
QString SupportPackagePath(const QString& AIdentifier);

// Builds and uploads the package with the settings held in memory, telling
// AStep each step's text as the progress window shows it. Never raises:
// every failure is logged and told in the outcome.
TSupportPackageOutcome SendSupportPackage(const TConnectorSettings& ASettings, const std::function<void(const QString&)>& AStep);

// True when the switches ask for -support-package.
bool HasSupportPackageSwitch(const vk::TSwitches& ASwitches);
// Runs -support-package with the saved settings; returns the exit code.
int RunSupportPackageSwitch(TConfigStore& AStore, const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr);

}  // namespace kestrel
