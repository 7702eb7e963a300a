#pragma once
// Tells systemd how a Type=notify service is doing: one datagram to the socket
// named by $NOTIFY_SOCKET per message (the sd_notify protocol). Without that
// variable (not started by systemd, or another service type) every call does
// nothing and says so; nothing here ever raises or blocks for long: when the
// socket's queue is full (its reader is busy, or nobody reads it) a notice is
// dropped rather than holding the caller up (its thread is the one that takes
// a stop request).

#include <QByteArray>
#include <QString>

namespace vk::platform {

enum class TNotifyResult {
    Sent,
    NoSocket,   // no $NOTIFY_SOCKET, or a name systemd would not give: nothing to tell
    QueueFull,  // the socket's queue stayed full: the notice was dropped
    Failed,     // the socket refused it (nobody listens there, ...)
};

// How long NotifyReady waits at most for room in a full queue: until systemd
// reads READY=1 the start is not over, while a status line lost is harmless
// and the next one replaces it. Short, as the waiting thread takes the stop.
inline constexpr int ReadyWaitMs = 250;

// Sends AState ("READY=1", "STATUS=...", several assignments one per line)
// as one datagram to ASocket ("/path" or "@abstract"). A full queue is waited
// on for at most AWaitMs (0: not at all).
TNotifyResult SendNotifyDatagram(const QString& ASocket, const QByteArray& AState, int AWaitMs = 0);

// The same to $NOTIFY_SOCKET.
TNotifyResult SystemdNotify(const QByteArray& AState, int AWaitMs = 0);

// "STATUS=" + the text on one line (line breaks become spaces, as systemctl
// status shows a single line).
QByteArray StatusAssignment(const QString& AText);

// The service has entered its loop: "READY=1" with its status.
TNotifyResult NotifyReady(const QString& AStatus, int AWaitMs = ReadyWaitMs);
// The service has been asked to stop and is winding down. Never waits: the
// stop must not be held up, and systemd, which asked for it, knows already.
TNotifyResult NotifyStopping();
// The line `systemctl status` shows under the unit.
TNotifyResult NotifyStatus(const QString& AText);

// What happened, for a log line ("the queue of the notification socket is full").
QString NotifyResultText(TNotifyResult AResult);

}  // namespace vk::platform
