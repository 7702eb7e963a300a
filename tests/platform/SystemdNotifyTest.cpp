#include "NotifySocket.h"
#include "TestSupport.h"
#include "uVkSystemdNotify.h"

#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <unistd.h>

using namespace vk::platform;
using testsupport::TNotifyReceiver;

namespace {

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
        std::function<TNotifyResult()> Send;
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
            EXPECT_EQ(notice.Send(), TNotifyResult::Sent);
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
        EXPECT_EQ(NotifyStatus(QStringLiteral("Idle")), TNotifyResult::NoSocket);
    }
    qputenv("NOTIFY_SOCKET", dir.filePath(QStringLiteral("nobody-listens")).toLocal8Bit());
    EXPECT_EQ(NotifyReady(QStringLiteral("Idle")), TNotifyResult::Failed) << "a socket nobody listens on";
}

// A socket whose queue is full (its reader busy, or gone and the socket left
// open) never holds the caller up: each notice is dropped and the caller
// learns it; once there is room again, notices go out as before.
TEST_F(SystemdNotify, AFullQueueDropsTheNoticeInsteadOfBlocking)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socketName = dir.filePath(QStringLiteral("notify"));
    TNotifyReceiver receiver(socketName);
    ASSERT_TRUE(receiver.Bound());
    const int queued = receiver.Fill();
    ASSERT_GT(queued, 0);
    qputenv("NOTIFY_SOCKET", socketName.toLocal8Bit());
    const std::function<TNotifyResult()> notices[] = {
        [] { return NotifyStatus(QStringLiteral("Scanning client ABC123 (2 of 5)")); },
        [] { return NotifyReady(QStringLiteral("Idle")); },
        [] { return NotifyStopping(); },
    };
    // In a child process that an alarm ends should a notice block.
    const int code = testsupport::RunInChildProcess([&] {
        std::signal(SIGALRM, SIG_DFL);
        ::alarm(5);
        for (std::size_t i = 0; i < std::size(notices); ++i)
            if (notices[i]() != TNotifyResult::QueueFull)
                return int(i) + 1;
        return 0;
    });
    EXPECT_EQ(code, 0) << (code == 128 + SIGALRM ? "a notice blocked on the full queue" : "a notice was not reported as dropped");
    int read = 0;
    while (receiver.Next() == "FILL")
        ++read;
    EXPECT_EQ(read, queued) << "nothing but the datagrams that filled the queue";
    EXPECT_EQ(NotifyStatus(QStringLiteral("Idle")), TNotifyResult::Sent);
    EXPECT_EQ(receiver.Next(), "STATUS=Idle");
}

}  // namespace
