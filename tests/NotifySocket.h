#pragma once
// A datagram socket standing where systemd's notification socket stands
// ($NOTIFY_SOCKET), for the notifier's tests and the service program's.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

class TNotifyReceiver {
public:
    // AName: a path, or "@name" for an abstract socket.
    explicit TNotifyReceiver(const QString& AName)
    {
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        FAddress.sun_family = AF_UNIX;
        const QByteArray name = AName.toLocal8Bit();
        std::memcpy(FAddress.sun_path, name.constData(), std::size_t(name.size()));
        FLength = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()));
        if (name.startsWith('@'))
            FAddress.sun_path[0] = '\0';
        else
            ++FLength;
        FBound = FFd >= 0 && ::bind(FFd, reinterpret_cast<const sockaddr*>(&FAddress), FLength) == 0;
    }
    ~TNotifyReceiver()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TNotifyReceiver(const TNotifyReceiver&) = delete;
    TNotifyReceiver& operator=(const TNotifyReceiver&) = delete;

    bool Bound() const { return FBound; }
    // The next datagram; empty when none is waiting.
    QByteArray Next()
    {
        char buffer[4096];
        const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }
    // Sends datagrams to the socket until its queue takes no more, as a
    // reader that stopped reading leaves it; how many it took (0: a failure).
    int Fill()
    {
        const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sender < 0)
            return 0;
        int count = 0;
        while (count < 100000 && ::sendto(sender, "FILL", 4, MSG_DONTWAIT | MSG_NOSIGNAL,
                                          reinterpret_cast<const sockaddr*>(&FAddress), FLength) == 4)
            ++count;
        const bool full = errno == EAGAIN || errno == EWOULDBLOCK;
        ::close(sender);
        return full ? count : 0;
    }

private:
    int FFd = -1;
    bool FBound = false;
    sockaddr_un FAddress{};
    socklen_t FLength = 0;
};

}  // namespace testsupport
