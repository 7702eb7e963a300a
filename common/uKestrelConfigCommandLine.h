#pragma once
// The configuration on the command line, for servers without a display:
//   -show             prints every setting as key=value in file order, passwords masked
//   -set=KEY=VALUE    sets a key (value in its file form); may be repeated
//   -stores           lists the active stores of the Retail Pro database
//   -vendors[=L]      lists the active vendors (those whose code begins with L)
//   -service-status   prints the state of the connector's service (the configurator runs it)
// Nothing is written unless every -set is valid.

#include "uVkSwitches.h"

#include <QStringList>
#include <QTextStream>

namespace kestrel {

enum TConfigCommandExit { ConfigCommandOk = 0, ConfigCommandFailed = 1, ConfigCommandRefused = 2 };

// True when the switches ask for a command that runs without the window.
bool HasConfigCommand(const vk::TSwitches& ASwitches);
// True when the switches hold -service-status.
bool HasServiceStatusSwitch(const vk::TSwitches& ASwitches);
class TConfigStore;
class TKestrelDatabase;

// Runs the commands found in ASwitches on the settings of AStore (loaded here)
// and the Retail Pro database of ADatabase;
// returns the process exit code.
int RunConfigCommand(TConfigStore& AStore, TKestrelDatabase& ADatabase, const vk::TSwitches& ASwitches, QTextStream& AOut,
                     QTextStream& AErr);

// Checks that AValue reads in the file form of AKey and is no longer than
// the key's limit; a client list is refused for what the window's Save
// refuses. False with a reason otherwise.
bool ValidateConfigValue(const QString& AKey, const QString& AValue, QString& AReason);
// The text -set stores for a valid AValue: a word flag as True or False, a
// time of day as "hh:nn AM"; any other value as it is.
QString CanonicalConfigValue(const QString& AKey, const QString& AValue);

}  // namespace kestrel
