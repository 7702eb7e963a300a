/*
 * Builds a message of assignments, takes the socket name from the environment, turns it into a
 * Unix address and sends one datagram through a socket opened for that message alone. Failures
 * come back as false and are not retried, except for an interrupted send.
 */
#include "uVkSystemdNotify.h"

#include <cerrno>
#include <cstring>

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

}  // namespace

bool SendNotifyDatagram(const QString& ASocket, const QByteArray& AState)
{
    sockaddr_un address{};
    const socklen_t length = NotifyAddress(ASocket.toLocal8Bit(), address);
    if (length == 0 || AState.isEmpty())
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do {
        sent = ::sendto(fd, AState.constData(), std::size_t(AState.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == AState.size();
}

bool SystemdNotify(const QByteArray& AState)
{
    const QString socket = qEnvironmentVariable("NOTIFY_SOCKET");
    return !socket.isEmpty() && SendNotifyDatagram(socket, AState);
}

QByteArray StatusAssignment(const QString& AText)
{
    QString line = AText;
    // The pair goes first, so that it becomes one space and not two. A line break left in the text
    // would begin another assignment.
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return "STATUS=" + line.toUtf8();
}

bool NotifyReady(const QString& AStatus) { return SystemdNotify("READY=1\n" + StatusAssignment(AStatus)); }

bool NotifyStopping() { return SystemdNotify("STOPPING=1\nSTATUS=Stopping."); }

bool NotifyStatus(const QString& AText) { return SystemdNotify(StatusAssignment(AText)); }

}  // namespace vk::platform
