#pragma once

#include <QStringList>

// The configuration window as the configurator's program opens it; not in a
// build without the window programs (KESTREL_GUI=OFF).
namespace kestrel {

// Starts the program's logging from the switches (called once the application
// object exists).
using TStartProgram = void (*)(const QStringList& AArgs);

// Opens the configuration window on the display and returns the program's
// exit code once it is closed.
int RunConfigurationWindow(int argc, char* argv[], TStartProgram AStartProgram);

}  // namespace kestrel
