#pragma once

#include "uVkSwitches.h"

// The configuration window as the configurator's program opens it; not in a
// build without the window programs (KESTREL_GUI=OFF).
namespace kestrel {

// Starts the program's logging from the switches (called once the application
// object exists).
using TStartProgram = void (*)(const vk::TSwitches& ASwitches);

// Opens the configuration window on the display and returns the program's
// exit code once it is closed.
int RunConfigurationWindow(int argc, char* argv[], const vk::TSwitches& ASwitches, TStartProgram AStartProgram);

}  // namespace kestrel
