#pragma once
// The switches of the service program, shared by KestrelRPro9Service and the
// console window program it starts for -console: the usage text, and the
// check that refuses unknown switches and combinations before anything starts.

#include <QStringList>

#include <optional>

namespace kestrel {

extern const char* const ServiceUsage;

// Refuses what the program does not know, or a combination that names two
// modes; answers -help and --version; refuses -console without a display.
// Returns the exit code when the program is to end here.
std::optional<int> CheckServiceSwitches(const QStringList& AArgs, const char* AVersionText);

// The arguments after the program's name, as given.
QStringList GivenArguments(int argc, char* argv[]);

// What the switches of a start ask for (after CheckServiceSwitches let them
// through). The log switches go to the logger (vk::ReadLogSwitches).
struct TServiceRunOptions {
    enum class TMode { Service, Console, RunOnce, Install, Uninstall };
    TMode Mode = TMode::Service;
    bool Silent = false;   // -SILENT: -INSTALL and -UNINSTALL print nothing
    bool Debug = false;    // -debug: record-level diagnostics
    QString DatabaseFile;  // -database=FILE, made absolute (empty: Oracle or ODBC)
};
// AArgs: the arguments after the program's name.
TServiceRunOptions ReadServiceRunOptions(const QStringList& AArgs);

}  // namespace kestrel
