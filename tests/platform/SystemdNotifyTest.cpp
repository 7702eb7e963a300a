#include "TestSupport.h"
#include "uVkSystemdNotify.h"

#include <QTemporaryDir>

#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vk::platform;

namespace {

// A datagram socket standing where systemd's notification socket stands.
class TNotifyReceiver {
public:
    // AName: a path, or "@name" for an abstract socket.
    explicit TNotifyReceiver(const QString& AName)
    {
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = AName.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        else
            ++length;
        FBound = FFd >= 0 && ::bind(FFd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    ~TNotifyReceiver()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Bound() const { return FBound; }
    // The next datagram; empty when none is waiting.
    QByteArray Next()
    {
        char buffer[4096];
        const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }

private:
    int FFd = -1;
    bool FBound = false;
};

class SystemdNotify : public ::testing::Test {
protected:
    void SetUp() override { FSaved = qgetenv("NOTIFY_SOCKET"); }
    void TearDown() override
    {
        if (FSaved.isNull())
            qunsetenv("NOTIFY_SOCKET");
        else
            qputenv("NOTIFY_SOCKET", FSaved);
    }
    QByteArray FSaved;
};

// Each notice is one datagram as systemd reads it, to a socket file or an abstract one.
TEST_F(SystemdNotify, EachNoticeIsOneDatagramToTheNamedSocket)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString abstractName = QStringLiteral("@kestrel-notify-test-%1").arg(::getpid());
    struct {
        const char* Name;
        std::function<bool()> Send;
        QByteArray Expected;
    } const notices[] = {
        {"ready", [] { return NotifyReady(QStringLiteral("Idle. Next run at 14:10")); }, "READY=1\nSTATUS=Idle. Next run at 14:10"},
        {"stopping", [] { return NotifyStopping(); }, "STOPPING=1\nSTATUS=Stopping."},
        {"a status", [] { return NotifyStatus(QStringLiteral("Scanning client ABC123 (2 of 5)")); },
         "STATUS=Scanning client ABC123 (2 of 5)"},
        {"a status of several lines is one line",
         [] { return NotifyStatus(QStringLiteral("Last run 14:00:\r\nupload\nfailed")); }, "STATUS=Last run 14:00: upload failed"},
    };
    for (const QString& socketName : {dir.filePath(QStringLiteral("notify")), abstractName}) {
        SCOPED_TRACE(socketName.toStdString());
        TNotifyReceiver receiver(socketName);
        ASSERT_TRUE(receiver.Bound());
        qputenv("NOTIFY_SOCKET", socketName.toLocal8Bit());
        for (const auto& notice : notices) {
            SCOPED_TRACE(notice.Name);
            EXPECT_TRUE(notice.Send());
            EXPECT_EQ(receiver.Next(), notice.Expected);
            EXPECT_TRUE(receiver.Next().isEmpty()) << "one datagram per notice";
        }
    }
}

// Without a socket systemd would give, nothing is sent and the caller learns it.
TEST_F(SystemdNotify, NothingIsSentWithoutAUsableSocket)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct {
        const char* Name;
        const char* Socket;  // nullptr: unset
    } const cases[] = {
        {"no variable", nullptr},
        {"an empty variable", ""},
        {"a relative path", "run/notify"},
        {"a single @", "@"},
        {"a path longer than a socket name", "/tmp/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Socket)
            qputenv("NOTIFY_SOCKET", c.Socket);
        else
            qunsetenv("NOTIFY_SOCKET");
        EXPECT_FALSE(NotifyStatus(QStringLiteral("Idle")));
    }
    qputenv("NOTIFY_SOCKET", dir.filePath(QStringLiteral("nobody-listens")).toLocal8Bit());
    EXPECT_FALSE(NotifyReady(QStringLiteral("Idle"))) << "a socket nobody listens on";
}

}  // namespace
