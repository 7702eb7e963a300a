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

}  // namespace kestrel
