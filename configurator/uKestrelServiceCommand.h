#pragma once
// The service check's Start and Stop on the command line, for a server
// without a display: -service-start and -service-stop ask systemd over the
// system D-Bus exactly as the window's action button does (polkit decides),
// wait for the service to settle, and print its state; a refusal is printed
// with the text the window shows in its error box.

#include <QStringList>
#include <QTextStream>

namespace kestrel {

bool HasServiceActionSwitch(const QStringList& AArgs);

// Exit code: 0 the service reached the state asked for, 1 it did not (the
// reason on AErr), 2 a switch was given a value.
int RunServiceActionCommand(const QStringList& AArgs, QTextStream& AOut, QTextStream& AErr);

}  // namespace kestrel
