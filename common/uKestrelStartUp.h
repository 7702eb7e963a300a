#pragma once
// The start and end of both programs, and the reset of the process-wide
// state that tests call between cases.

#include <QString>

namespace kestrel {

// Start-up step of both programs: starts logging under AModuleName, reports the
// program versions and directories, clears the weekly times and renames a
// configuration file of an older release.
void Init(const QString& AModuleName);
// Ends logging and forgets the loaded configuration (program end).
void Done();

// Puts the whole process-wide state of the connector back as at start: the
// settings, the loaded configuration text, the database session and its facts,
// the "debug" switch. Tests call it between cases.
void ResetProcessState();

}  // namespace kestrel
