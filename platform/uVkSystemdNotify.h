#pragma once
// Tells systemd how a Type=notify service is doing: one datagram to the socket
// named by $NOTIFY_SOCKET per message (the sd_notify protocol). Without that
// variable (not started by systemd, or another service type) every call does
// nothing and says so by returning false; nothing here ever raises.

#include <QByteArray>
#include <QString>

namespace vk::platform {

// Sends AState ("READY=1", "STATUS=...", several assignments one per line)
// as one datagram to ASocket ("/path" or "@abstract"); true when it was sent.
bool SendNotifyDatagram(const QString& ASocket, const QByteArray& AState);

// The same to $NOTIFY_SOCKET.
bool SystemdNotify(const QByteArray& AState);

// "STATUS=" + the text on one line (line breaks become spaces, as systemctl
// status shows a single line).
QByteArray StatusAssignment(const QString& AText);

// The service has entered its loop: "READY=1" with its status.
bool NotifyReady(const QString& AStatus);
// The service has been asked to stop and is winding down.
bool NotifyStopping();
// The line `systemctl status` shows under the unit.
bool NotifyStatus(const QString& AText);

}  // namespace vk::platform
