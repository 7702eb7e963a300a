#pragma once
// The start and end of both programs.

#include <QString>

namespace kestrel {

// Start-up step of both programs: starts logging under AModuleName, reports the
// program versions and directories, warns of registry-file lines that are not
// read, and renames a configuration file of an older release.
void Init(const QString& AModuleName);
// Ends logging (program end).
void Done();

}  // namespace kestrel
