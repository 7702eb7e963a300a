#pragma once
// The switches of the service program, shared by KestrelRPro9Service and the
// console window program it starts for -console: the usage text, the table
// the command line is read against, and the rules on combinations.

#include "uVkSwitches.h"

#include <QStringList>

#include <optional>

namespace kestrel {

extern const char* const ServiceUsage;

// Refuses what the program does not know, two modes at once and -SILENT
// without -INSTALL or -UNINSTALL; answers -help and --version; refuses
// -console without a display. Returns the exit code when the program is to
// end here. AArgs: the arguments after the program's name.
std::optional<int> CheckServiceSwitches(const QStringList& AArgs, const char* AVersionText);

// What the switches of a start ask for (after CheckServiceSwitches let them through).
struct TServiceRunOptions {
    enum class TMode { Service, Console, RunOnce, Install, Uninstall };
    TMode Mode = TMode::Service;
    bool Silent = false;   // -SILENT: -INSTALL and -UNINSTALL print nothing
    bool Debug = false;    // -debug: record-level diagnostics
    QString DatabaseFile;  // -database=FILE, made absolute (empty: Oracle or ODBC)
    vk::TLogSwitches Log;  // -loglevel, -logmachine, -tracelogdir: for the logger
};
// AArgs: the arguments after the program's name.
TServiceRunOptions ReadServiceRunOptions(const QStringList& AArgs);

}  // namespace kestrel
