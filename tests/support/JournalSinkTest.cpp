#include "TestSupport.h"
#include "uVkJournalSink.h"
#include "uVkLogging.h"

#include <QByteArray>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace vk;

namespace {

// The journal line of a log line: the priority of its type, then the area and the message.
TEST(JournalSink, WarningsAndErrorsCarryTheirPriorityAndOtherTypesStayOut)
{
    const std::string area = std::string("ScanInventory") + std::string(37, ' ');
    struct {
        const char* Name;
        std::string Line;
        std::string Expected;
    } const cases[] = {
        {"a warning", std::string(LogType::Warning) + "|" + area + "| Database is not ready", "<4>ScanInventory: Database is not ready\n"},
        {"an error", std::string(LogType::Error) + "|" + area + "| Upload refused", "<3>ScanInventory: Upload refused\n"},
        {"an error without an area", std::string(LogType::Error) + "|" + std::string(50, ' ') + "| Stopped", "<3>Stopped\n"},
        {"an error of several lines: each line its priority",
         std::string(LogType::Error) + "|" + area + "| first\r\nsecond\nthird", "<3>ScanInventory: first\n<3>second\n<3>third\n"},
        {"information", std::string(LogType::Info) + "|" + area + "| Run completed", ""},
        {"debugging", std::string(LogType::Debug) + "|" + area + "| SQL", ""},
        {"a method's entry", std::string(LogType::Enter) + "|" + area + "| BEGIN", ""},
        {"no log line at all", "WARNING", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(JournalText(c.Line), c.Expected);
    }
}

// The logger hands every line it writes to the sink, and only those.
class JournalSinkLogging : public ProgramDirFixture {
protected:
    void TearDown() override
    {
        SetJournalSink(-1);
        ProgramDirFixture::TearDown();
    }
};

TEST_F(JournalSinkLogging, TheLoggerForwardsItsWarningsAndErrorsOnly)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    StartAppLogging(QStringLiteral("UnitTest"), false);
    SetAppLogLevel(1);
    AppLog(0, "before the sink", LogType::Error, "Area");
    SetJournalSink(pipeEnds[1]);
    AppLog(0, "refused", LogType::Error, "Connector.TransmitBatch");
    AppLog(0, "not ready", LogType::Warning, "Connector.Enable");
    AppLog(1, "started", LogType::Info, "");
    AppLog(2, "above the level", LogType::Error, "Area");
    AppLogErr("from the facade", "Method");
    SetJournalSink(-1);
    AppLog(0, "after the sink", LogType::Error, "Area");
    EndAppLogging();
    ::close(pipeEnds[1]);
    QByteArray received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    ::close(pipeEnds[0]);
    EXPECT_EQ(received.toStdString(), "<3>Connector.TransmitBatch: refused\n"
                                      "<4>Connector.Enable: not ready\n"
                                      "<3>Method: from the facade\n");
}

// Standard error is the journal only when $JOURNAL_STREAM names it.
TEST(JournalSink, StandardErrorIsTheJournalWhenJournalStreamNamesIt)
{
    struct stat status {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &status), 0);
    const std::string own = std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
    const QByteArray saved = qgetenv("JOURNAL_STREAM");
    const bool had = qEnvironmentVariableIsSet("JOURNAL_STREAM");
    struct {
        const char* Value;  // nullptr: unset
        bool Expected;
    } const cases[] = {{own.c_str(), true}, {"1:2", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "(unset)");
        if (c.Value)
            qputenv("JOURNAL_STREAM", c.Value);
        else
            qunsetenv("JOURNAL_STREAM");
        EXPECT_EQ(StandardErrorIsJournal(), c.Expected);
    }
    if (had)
        qputenv("JOURNAL_STREAM", saved);
    else
        qunsetenv("JOURNAL_STREAM");
}

}  // namespace
