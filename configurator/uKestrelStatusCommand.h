#pragma once
// -status and -status=json: how the connector is doing (uKestrelHealth), for a
// person at a terminal or a monitoring system. It writes nothing, not even to
// the daily log, as monitoring may call it every minute.

#include "uVkSwitches.h"

#include <QString>
#include <QTextStream>

#include <optional>

namespace kestrel {

class TConfigStore;
struct TConnectorSettings;

bool HasStatusSwitch(const vk::TSwitches& ASwitches);
// A command line with -status that cannot run (a switch refused, a form other
// than -status=json, an empty one): one UNKNOWN line on AOut and exit code 3,
// as a monitoring plugin answers (a usage error's 2 would read as CRITICAL).
// Nothing when -status is not given or can run.
std::optional<int> RefusedStatusCommand(const vk::TSwitches& ASwitches, QTextStream& AOut);

// The longest time the schedule of ASettings leaves between two runs, in
// seconds: the scan interval, or the longest gap between the weekly times;
// 0 when no weekly time is set.
qint64 ExpectedRunGapSeconds(const TConnectorSettings& ASettings);

// Prints the health (HealthText, or with -status=json HealthJson) of the
// configuration of AStore, the journal of runs in the log directory and the
// service; the exit code is the health's code (0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN).
int RunStatusCommand(TConfigStore& AStore, const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr);

}  // namespace kestrel
