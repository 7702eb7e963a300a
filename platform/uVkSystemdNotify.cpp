#include "uVkSystemdNotify.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vk::platform {

namespace {

// Fills AAddress from "/path" or "@abstract"; the length to pass, 0 when the
// name is not one systemd would give.
socklen_t NotifyAddress(const QByteArray& AName, sockaddr_un& AAddress)
{
    AAddress = sockaddr_un{};
    AAddress.sun_family = AF_UNIX;
    if (AName.size() < 2 || AName.size() > qsizetype(sizeof AAddress.sun_path) || (AName[0] != '/' && AName[0] != '@'))
        return 0;
    std::memcpy(AAddress.sun_path, AName.constData(), std::size_t(AName.size()));
    if (AName[0] == '@')
        AAddress.sun_path[0] = '\0';  // an abstract name: no file, length counts
    // The closing NUL of a path is counted, while an abstract name has none: "/run/n" passes 6 + 1
    // bytes of sun_path, "@abc" passes 4, the first of them the NUL that replaced the "@".
    return socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(AName.size()) + (AName[0] == '/' ? 1 : 0));
}

// A datagram a full queue refused: ENOBUFS when our own send buffer is spent.
bool QueueFullError(int AError) { return AError == EAGAIN || AError == EWOULDBLOCK || AError == ENOBUFS; }

// One attempt that never blocks; EINTR is tried again at once.
TNotifyResult SendOnce(int AFd, const QByteArray& AState)
{
    ssize_t sent;
    do {
        sent = ::send(AFd, AState.constData(), std::size_t(AState.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent == AState.size())
        return TNotifyResult::Sent;
    return sent < 0 && QueueFullError(errno) ? TNotifyResult::QueueFull : TNotifyResult::Failed;
}

// Sends on the connected AFd, waiting for room until ADeadline. A socket
// connected to its reader polls writable only once the reader's queue has room.
TNotifyResult SendUntil(int AFd, const QByteArray& AState, const QDeadlineTimer& ADeadline)
{
    for (;;) {
        const TNotifyResult result = SendOnce(AFd, AState);
        if (result != TNotifyResult::QueueFull || ADeadline.hasExpired())
            return result;
        pollfd wait{AFd, POLLOUT, 0};
        const int ready = ::poll(&wait, 1, int(ADeadline.remainingTime()));
        if (ready < 0 && errno != EINTR)
            return TNotifyResult::Failed;
    }
}

}  // namespace

TNotifyResult SendNotifyDatagram(const QString& ASocket, const QByteArray& AState, int AWaitMs)
{
    sockaddr_un address{};
    const socklen_t length = NotifyAddress(ASocket.toLocal8Bit(), address);
    if (length == 0 || AState.isEmpty())
        return TNotifyResult::NoSocket;
    const QDeadlineTimer deadline(qMax(AWaitMs, 0));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return TNotifyResult::Failed;
    // A datagram socket connects at once (no reader needed to answer).
    const TNotifyResult result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0
                                     ? SendUntil(fd, AState, deadline)
                                     : TNotifyResult::Failed;
    ::close(fd);
    return result;
}

TNotifyResult SystemdNotify(const QByteArray& AState, int AWaitMs)
{
    const QString socket = qEnvironmentVariable("NOTIFY_SOCKET");
    return socket.isEmpty() ? TNotifyResult::NoSocket : SendNotifyDatagram(socket, AState, AWaitMs);
}

QByteArray StatusAssignment(const QString& AText)
{
    QString line = AText;
    // The pair goes first, so that it becomes one space and not two. A line break left in the text
    // would begin another assignment.
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return "STATUS=" + line.toUtf8();
}

TNotifyResult NotifyReady(const QString& AStatus, int AWaitMs)
{
    return SystemdNotify("READY=1\n" + StatusAssignment(AStatus), AWaitMs);
}

TNotifyResult NotifyStopping() { return SystemdNotify("STOPPING=1\nSTATUS=Stopping."); }

TNotifyResult NotifyStatus(const QString& AText) { return SystemdNotify(StatusAssignment(AText)); }

QString NotifyResultText(TNotifyResult AResult)
{
    switch (AResult) {
    case TNotifyResult::Sent:
        return QStringLiteral("sent");
    case TNotifyResult::NoSocket:
        return QStringLiteral("no notification socket was given");
    case TNotifyResult::QueueFull:
        return QStringLiteral("the queue of the notification socket is full");
    case TNotifyResult::Failed:
        break;
    }
    return QStringLiteral("the notification socket refused it");
}

}  // namespace vk::platform
