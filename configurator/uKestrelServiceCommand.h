#pragma once
// The connector's service on the command line, for a server without a
// display: -service-status prints its state as the "Check Service" window
// shows it; -service-start and -service-stop ask systemd over the
// system D-Bus exactly as the window's action button does (polkit decides),
// wait for the service to settle, and print its state; a refusal is printed
// with the text the window shows in its error box.

#include "uVkSwitches.h"

#include <QString>
#include <QTextStream>

namespace kestrel {

// What the "Check Service" window shows for a service state: "Stopped", "Running", ... "UNKNOWN".
QString ServiceStateText(int AState);
// The status line: the service name, ": " and the state's text.
QString ServiceStatusLine(const QString& AServiceName, int AState);

// -service-status: prints the status line of the connector's service. Exit
// code 0 when the state is known, 1 when it is not (the reason on AErr).
int RunServiceStatusCommand(const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr);

// -service-start or -service-stop is given.
bool HasServiceActionSwitch(const vk::TSwitches& ASwitches);

// Exit code: 0 the service reached the state asked for, 1 it did not (the
// reason on AErr).
int RunServiceActionCommand(const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr);

}  // namespace kestrel
