#pragma once
// The command line of the connection tests and Push Last: -test-ftp,
// -test-email=ADDRESS, -test-support, -push-last, with the saved settings.

#include "uVkSwitches.h"

#include <QTextStream>

namespace kestrel {

class TConfigStore;

// True when the switches hold one of these commands.
bool HasConnectionTestCommand(const vk::TSwitches& ASwitches);
// Runs the commands of ASwitches with the saved settings, printing each outcome
// on AOut; returns 0 when all succeeded, 1 when one failed, 2 for a switch
// that cannot be run (nothing is run then).
int RunConnectionTestCommand(TConfigStore& AStore, const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr);

}  // namespace kestrel
