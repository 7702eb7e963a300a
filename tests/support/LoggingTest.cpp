#include "TestSupport.h"
#include "uVkExcept.h"
#include "uVkLogging.h"
#include "uVkQtMessages.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace testsupport;
using namespace vk;

namespace {

class LoggingTest : public ProgramDirFixture {
protected:
    // Starts the application logger, runs AFn, ends logging (which writes
    // every queued line) and returns the lines written after the header.
    QStringList LinesOf(const std::function<void()>& AFn, int ALevel = 9)
    {
        QFile::remove(LogFile(QStringLiteral("UnitTest")));
        StartAppLogging(QStringLiteral("UnitTest"), false);
        SetAppLogLevel(ALevel);
        const int headerLines = 13;
        AFn();
        EndAppLogging();
        QStringList lines = LogLines(LogFile(QStringLiteral("UnitTest")));
        return lines.mid(headerLines);
    }
};

TEST_F(LoggingTest, WritesLinesInTheDocumentedLayoutIntoModuleAndDayFile)
{
    const QStringList lines = LinesOf([] {
        AppLogInfo(1, "Loglevel: 1", "Connector.InitService");
        AppLog(0, QStringLiteral("plain"), LogType::Warning, QString());
    });
    const QString expectedName =
        QStringLiteral("UnitTest_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    EXPECT_EQ(QFileInfo(LogFile(QStringLiteral("UnitTest"))).fileName(), expectedName);
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression layout(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \|  INFO    \|Connector\.InitService {29}\| Loglevel: 1$)"));
    EXPECT_TRUE(layout.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("|  WARNING |") + QString(50, QLatin1Char(' ')) + QStringLiteral("| plain")))
        << lines[1].toStdString();
    // Every line ends with CR LF.
    const QByteArray raw = ReadBytes(LogFile(QStringLiteral("UnitTest")));
    EXPECT_TRUE(raw.endsWith("| plain\r\n"));
}

TEST_F(LoggingTest, IncludeTimeAddsTheStartTimeToTheFileName)
{
    StartAppLogging(QStringLiteral("Timed"), true);
    EndAppLogging();
    const QString name = QFileInfo(LogFile(QStringLiteral("Timed"))).fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Timed_\d{8}_\d{9}\.log$)")).match(name).hasMatch())
        << name.toStdString();
}

TEST_F(LoggingTest, MessageOperationsFormTheirLines)
{
    const QStringList list = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList empty;
    const QStringList messages = Messages(LinesOf([&] {
        TVkLogger& l = *AppLogger();
        l.logenter(9, "Area");
        l.logexit(9, "Area", "P1");
        l.logvalue(1, "ASbsNo", std::int64_t(2), 20, LogType::Info, "");
        l.logvalue(1, "ANameOfTwentyFiveCharsXX", QStringLiteral("v"), 20, LogType::Info, "");
        l.logvalue(1, "ADouble", 1.5, 0, LogType::Info, "");
        l.logvalue(1, "ABool", true, 0, LogType::Info, "");
        l.logvalue(1, "AList", &list, 3, LogType::Info, "");
        l.logvalue(1, "AEmpty", &empty, 0, LogType::Info, "");
        l.logvalue(1, "ANil", static_cast<const QStringList*>(nullptr), 0, LogType::Info, "");
        l.exc(std::runtime_error("boom"), "", "");
        l.exc(EVkException("bad"), "", "P2");
        l.exc(std::runtime_error("boom"), "Method", "");
        l.err("failed", "Method");
        l.warn(1, "careful", "");
    }));
    const QStringList expected = {
        QStringLiteral("BEGIN"),
        QStringLiteral("[P1] END"),
        QStringLiteral("ASbsNo..............2"),
        QStringLiteral("ANameOfTwentyFiveCharsXXv"),
        QStringLiteral("ADouble1.500000"),
        QStringLiteral("ABoolTrue"),
        QStringLiteral("   [0] a"),
        QStringLiteral("   [1] b"),
        QStringLiteral("   [2] c"),
        QStringLiteral("AEmpty[empty]"),
        QStringLiteral("ANilNIL"),
        QStringLiteral("std::runtime_error"),
        QStringLiteral("[P2] EVkException"),
        QStringLiteral("std::runtime_error in Method: boom"),
        QStringLiteral("failed"),
        QStringLiteral("careful"),
    };
    EXPECT_EQ(messages, expected);
}

TEST_F(LoggingTest, TagsAndAreaColumn)
{
    const QString longArea(60, QLatin1Char('x'));
    const QStringList lines = LinesOf([&] {
        AppLogEnter(9, "A");
        AppLogExit(9, "A");
        AppLogDbg("d", "M");
        AppLogErr("e", "M");
        AppLogInfo(0, "i", longArea);
    });
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].mid(26, 9), QStringLiteral(" >> ENTER"));
    EXPECT_EQ(lines[1].mid(26, 9), QStringLiteral(" << EXIT "));
    EXPECT_EQ(lines[2].mid(26, 9), QStringLiteral(" DEBUG   "));
    EXPECT_EQ(lines[3].mid(26, 9), QStringLiteral(" ERROR   "));
    EXPECT_EQ(lines[4].mid(36, 52), QString(50, QLatin1Char('x')) + QStringLiteral("| "));
}

// Qt's own warnings reach the log with their level; its debug output does not.
TEST_F(LoggingTest, QtMessagesReachTheLog)
{
    RouteQtMessagesToAppLog();
    RouteQtMessagesToAppLog();  // a second call installs nothing more
    const QStringList lines = LinesOf([] {
        qWarning("a Qt warning");
        qCritical("a Qt critical message");
        qDebug("a Qt debug message");
    });
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0].mid(26, 9), QStringLiteral(" WARNING "));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("| a Qt warning"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1].mid(26, 9), QStringLiteral(" ERROR   "));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("| a Qt critical message"))) << lines[1].toStdString();
}

TEST_F(LoggingTest, LevelGatesLinesAndDebugNeedsTheEnabledFlag)
{
    const QStringList atOne = Messages(LinesOf(
        [] {
            AppLogEnter(9, "A");
            AppLogInfo(2, "two", "");
            AppLogInfo(1, "one", "");
            AppLogDbg("debug", "");
        },
        1));
    EXPECT_EQ(atOne, QStringList{QStringLiteral("one")});

    SetAppLoggingEnabled(false);
    const QStringList disabled = Messages(LinesOf([] { AppLogDbg("debug", ""); }, 9));
    EXPECT_TRUE(disabled.isEmpty()) << disabled.join('/').toStdString();
}

TEST_F(LoggingTest, AFailureLetPassLeavesOneWarningLineAtLevelZero)
{
    const QStringList lines = LinesOf(
        [] {
            LogSwallowed("Connector.Archive", "pruning the archive", std::runtime_error("disk gone"));
            LogSwallowed(QStringLiteral("TKestrelDataset"), QStringLiteral("closing a query"), Exception(QStringLiteral("no handle")));
            LogSwallowedUnknown("TCurlHandle", "passing on a reply line of the server");
        },
        0);
    const struct {
        const char* Area;
        const char* Message;
    } expected[] = {
        {"Connector.Archive", "Connector.Archive while pruning the archive: disk gone (ignored; the work goes on)"},
        {"TKestrelDataset", "TKestrelDataset while closing a query: no handle (ignored; the work goes on)"},
        {"TCurlHandle",
         "TCurlHandle while passing on a reply line of the server: an error that is no standard exception (ignored; the work goes on)"},
    };
    ASSERT_EQ(lines.size(), qsizetype(std::size(expected))) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral("|  WARNING |") + QString::fromLatin1(expected[i].Area).leftJustified(50) +
                                      QStringLiteral("| ") + QLatin1String(expected[i].Message)))
            << lines[i].toStdString();
}

TEST_F(LoggingTest, FacadeDoesNothingWithoutALogger)
{
    EXPECT_EQ(AppLogger(), nullptr);
    EXPECT_EQ(GetAppLogLevel(), -1);
    AppLog(0, "dropped", LogType::Info, "");
    AppLogExc(std::runtime_error("x"), "M");
    StartAppLogging(QStringLiteral("UnitTest"), false);
    EXPECT_NE(AppLogger(), nullptr);
    EndAppLogging();
    EXPECT_EQ(GetAppLogLevel(), -1);
    AppLog(0, "dropped too", LogType::Info, "");
    EXPECT_FALSE(ReadText(LogFile(QStringLiteral("UnitTest"))).contains(QStringLiteral("dropped")));
}

TEST_F(LoggingTest, HeaderIsWrittenOnceAndLogDirGetsTheProgramDirectory)
{
    StartAppLogging(QStringLiteral("UnitTest"), false);
    StartAppLogging(QStringLiteral("UnitTest"), false);
    EXPECT_EQ(LogDir(), FProgramDir + QStringLiteral("logs/"));
    EndAppLogging();
    const QStringList lines = Messages(LogLines(LogFile(QStringLiteral("UnitTest"))));
    EXPECT_EQ(lines.count(QStringLiteral("START OF LOG")), 1);
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[1], QString(86, QLatin1Char('=')));
    EXPECT_EQ(lines[5], QStringLiteral("LogLevel = 1"));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("Language : ")));
    EXPECT_TRUE(lines[10].startsWith(QStringLiteral("Domain   : ")));
}

TEST_F(LoggingTest, MachineBlockIsAddedOnRequest)
{
    LogMachineInfo = true;
    StartAppLogging(QStringLiteral("UnitTest"), false);
    EndAppLogging();
    LogMachineInfo = false;
    const QString text = ReadText(LogFile(QStringLiteral("UnitTest")));
    EXPECT_TRUE(text.contains(QStringLiteral("Processor  : ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Volume     : ")));
}

TEST_F(LoggingTest, ExplicitLogDirIsKeptAndTraceFileNamesIt)
{
    const QString custom = FProgramDir + QStringLiteral("custom/");
    QDir().mkpath(custom);
    SetLogDir(custom);
    SetTraceLogDir(FProgramDir);
    StartAppLogging(QStringLiteral("UnitTest"), false);
    AppLogInfo(0, "here", "");
    EndAppLogging();
    EXPECT_EQ(LogDir(), custom);
    EXPECT_EQ(QDir(custom).entryList({QStringLiteral("UnitTest_*.log")}).size(), 1);
    EXPECT_EQ(ReadText(FProgramDir + QStringLiteral("nrvlogger.log")), QStringLiteral("LogDir = \"%1\"\r\n").arg(custom));

    // A trace directory that does not exist changes nothing.
    SetTraceLogDir(FProgramDir + QStringLiteral("missing/"));
    StartAppLogging(QStringLiteral("Other"), false);
    AppLogInfo(0, "still logged", "");
    EndAppLogging();
    EXPECT_TRUE(ReadText(QDir(custom).filePath(QDir(custom).entryList({QStringLiteral("Other_*.log")}).value(0)))
                    .contains(QStringLiteral("still logged")));
}

TEST_F(LoggingTest, LinesQueuedAtEndAreWrittenAndWakeUpsAreNotMissed)
{
    StartAppLogging(QStringLiteral("UnitTest"), false);
    // Many short bursts from several threads with pauses in between: every
    // line must reach the file without anyone ending logging.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                AppLogInfo(0, QStringLiteral("t%1 line %2").arg(t).arg(i), "");
                if (i % 20 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(WaitFor([] { return AppLogger()->QueueSize() == 0; }));
    EXPECT_TRUE(WaitFor([this] {
        return ReadText(LogFile(QStringLiteral("UnitTest"))).count(QStringLiteral(" line ")) == 800;
    }));

    // A large burst logged right before the end is written completely.
    for (int i = 0; i < 20000; ++i)
        AppLogInfo(0, QStringLiteral("final %1").arg(i), "");
    EndAppLogging();
    const QStringList messages = Messages(LogLines(LogFile(QStringLiteral("UnitTest"))));
    EXPECT_EQ(messages.filter(QStringLiteral("final ")).size(), 20000);
    EXPECT_EQ(messages.last(), QStringLiteral("final 19999"));
    for (int t = 0; t < 4; ++t) {  // each thread's lines stay in order
        const QStringList mine = messages.filter(QRegularExpression(QStringLiteral("^t%1 ").arg(t)));
        ASSERT_EQ(mine.size(), 200);
        EXPECT_EQ(mine.last(), QStringLiteral("t%1 line 199").arg(t));
    }
}

// ----- level announcements ----------------------------------------------------

class LogSwitchEffects : public ProgramDirFixture {};

TEST_F(LogSwitchEffects, ConfiguratorAnnouncesLevelChanges)
{
    AnnounceLogLevelChanges = true;
    StartAppLogging(QStringLiteral("UnitTest"), false);
    SetAppLogLevel(3);
    SetAppLogLevel(0);
    EndAppLogging();
    AnnounceLogLevelChanges = false;
    const QStringList messages = Messages(LogLines(LogFile(QStringLiteral("UnitTest"))));
    EXPECT_EQ(messages.filter(QStringLiteral("LogLevel set to")), QStringList{QStringLiteral("LogLevel set to 3")});
}

// ----- purge ------------------------------------------------------------------------

class LogPurge : public ProgramDirFixture {
protected:
    void MakeFiles(int ACount)
    {
        QDir().mkpath(FProgramDir + QStringLiteral("logs"));
        const QDateTime base = QDateTime::currentDateTime().addDays(-100);
        for (int i = 0; i < ACount; ++i) {
            QFile f(FProgramDir + QStringLiteral("logs/UnitTest_old%1.log").arg(99 - i, 2, 10, QLatin1Char('0')));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.setFileTime(base.addDays(i), QFileDevice::FileModificationTime);
        }
        WriteBytes(FProgramDir + QStringLiteral("logs/Other_20200101.log"), "x");
    }
    QStringList Remaining() const
    {
        return QDir(FProgramDir + QStringLiteral("logs")).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    }
};

TEST_F(LogPurge, KeepsTheThirtyNewestOnceThereAreMoreThanThirtyTwo)
{
    struct Case {
        int Files;
        int Left;
    };
    for (const Case c : {Case{33, 30}, Case{32, 32}}) {
        QDir(FProgramDir + QStringLiteral("logs")).removeRecursively();
        MakeFiles(c.Files);
        TVkLogger logger(QStringLiteral("UnitTest"), false);
        logger.SetLogLevel(-1);  // no header, so no file of today
        logger.StartLogging();
        logger.PurgeLogFiles();
        logger.EndLogging();
        const QStringList left = Remaining();
        EXPECT_EQ(left.filter(QStringLiteral("UnitTest_")).size(), c.Left) << c.Files;
        EXPECT_TRUE(left.contains(QStringLiteral("Other_20200101.log")));
        // The oldest by date go first, whatever their names.
        for (int i = 0; i < c.Files - c.Left; ++i)
            EXPECT_FALSE(left.contains(QStringLiteral("UnitTest_old%1.log").arg(99 - i))) << i;
        EXPECT_TRUE(left.contains(QStringLiteral("UnitTest_old%1.log").arg(99 - (c.Files - c.Left))));
    }
}

// ----- the writer thread -----------------------------------------------------------

// An output whose opening, writing and flushing the test controls. Lines it
// takes are held until a flush, which passes them on to Written or, when it
// is made to fail, discards them.
class ControlledOutput : public TLogOutput {
public:
    ControlledOutput() : TLogOutput(QStringLiteral("Controlled"), false) {}

    std::mutex Lock;
    std::condition_variable Changed;
    bool GateOpen = true;
    bool CanOpen = true;
    int FailWrites = 0;   // number of lines to refuse
    int FailFlushes = 0;  // number of flushes to fail
    std::atomic<int> OpenAttempts{0};
    std::atomic<int> Flushes{0};
    std::atomic<int> LinesAtLastFlush{0};
    QStringList Held;
    QStringList Written;

    void Set(const std::function<void(ControlledOutput&)>& AFn)
    {
        {
            std::lock_guard lock(Lock);
            AFn(*this);
        }
        Changed.notify_all();
    }
    QStringList Lines()
    {
        std::lock_guard lock(Lock);
        return Written;
    }

protected:
    bool DoOpenLog() override
    {
        ++OpenAttempts;
        FFilename = BuildFileName();
        std::lock_guard lock(Lock);
        FOpen = CanOpen;
        return FOpen;
    }
    bool DoCloseLog() override
    {
        FOpen = false;
        return PassOnHeld();
    }
    bool DoFlushLog() override
    {
        ++Flushes;
        const bool passed = PassOnHeld();
        std::lock_guard lock(Lock);
        LinesAtLastFlush = int(Written.size());
        return passed;
    }
    bool WriteMsg(std::string_view ALine) override
    {
        std::unique_lock lock(Lock);
        Changed.wait(lock, [this] { return GateOpen; });
        if (FailWrites > 0) {
            --FailWrites;
            return false;
        }
        Held << QString::fromUtf8(ALine.data(), qsizetype(ALine.size())).mid(26);
        return true;
    }

private:
    bool PassOnHeld()
    {
        std::lock_guard lock(Lock);
        const bool fail = !Held.isEmpty() && FailFlushes > 0;
        if (fail)
            --FailFlushes;
        else
            Written << Held;
        Held.clear();
        return !fail;
    }
};

TEST(LogThread, FullQueueHoldsTheCallerUntilALineIsWritten)
{
    ControlledOutput output;
    output.Set([](ControlledOutput& o) { o.GateOpen = false; });
    TLogThread thread(output, QStringLiteral("Controlled"));
    thread.SetQueueLimit(3);
    thread.Start();
    for (int i = 0; i < 3; ++i)
        thread.Enqueue("line " + std::to_string(i));

    std::atomic<bool> returned{false};
    std::thread caller([&] {
        thread.Enqueue("line 3");
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned.load());  // held back: the writer has not written anything yet
    EXPECT_EQ(thread.QueueSize(), 3);

    output.Set([](ControlledOutput& o) { o.GateOpen = true; });
    caller.join();
    EXPECT_TRUE(returned.load());
    thread.Stop();
    EXPECT_EQ(output.Lines(), (QStringList{"line 0", "line 1", "line 2", "line 3"}));
    EXPECT_EQ(thread.DroppedLines(), 0);
}

TEST(LogThread, ALongBurstIsFlushedAfterEveryFlushLimitPlusOneLines)
{
    ControlledOutput output;
    output.Set([](ControlledOutput& o) { o.GateOpen = false; });  // hold the writer so that one burst forms
    TLogThread thread(output, QStringLiteral("Controlled"));
    thread.SetFlushLimit(10);
    thread.Start();
    for (int i = 0; i < 35; ++i)
        thread.Enqueue("line " + std::to_string(i));
    output.Set([](ControlledOutput& o) { o.GateOpen = true; });
    thread.Stop();
    EXPECT_EQ(output.Lines().size(), 35);
    EXPECT_EQ(output.Flushes.load(), 3);  // after lines 11, 22 and 33
    EXPECT_EQ(output.LinesAtLastFlush.load(), 33);
}

TEST(LogThread, LinesTheFileDidNotTakeAreWrittenOnceLater)
{
    const int savedDelay = OpenRetryDelayMs;
    OpenRetryDelayMs = 20;
    struct Case {
        int FailWrites;
        int FailFlushes;
    };
    for (const Case c : {Case{2, 0}, Case{0, 2}, Case{1, 1}}) {
        ControlledOutput output;
        output.Set([&](ControlledOutput& o) {
            o.FailWrites = c.FailWrites;
            o.FailFlushes = c.FailFlushes;
            o.GateOpen = false;  // one burst of all lines
        });
        TLogThread thread(output, QStringLiteral("Controlled"));
        thread.SetFlushLimit(1);  // flush after every second line
        thread.Start();
        QStringList expected;
        for (int i = 0; i < 5; ++i) {
            thread.Enqueue("line " + std::to_string(i));
            expected << QStringLiteral("line %1").arg(i);
        }
        output.Set([](ControlledOutput& o) { o.GateOpen = true; });
        EXPECT_TRUE(WaitFor([&] { return thread.QueueSize() == 0; }));
        thread.Stop();
        EXPECT_EQ(output.Lines(), expected) << c.FailWrites << '/' << c.FailFlushes;
        EXPECT_GE(thread.FailedBursts(), 1);
        EXPECT_EQ(thread.DroppedLines(), 0);
    }
    OpenRetryDelayMs = savedDelay;
}

TEST(LogThread, AnUnopenableFileIsRetriedWithPausesAndNeverBlocksCallers)
{
    const int savedDelay = OpenRetryDelayMs;
    OpenRetryDelayMs = 100;
    ControlledOutput output;
    output.Set([](ControlledOutput& o) { o.CanOpen = false; });
    TLogThread thread(output, QStringLiteral("Controlled"));
    thread.SetQueueLimit(10);
    thread.Start();

    // Far more lines than the queue holds: callers are turned away, not held.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i)
        thread.Enqueue("line " + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(WaitFor([&] { return output.OpenAttempts.load() >= 3; }));  // still trying
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(output.OpenAttempts.load(), elapsedMs / 100 + 2);  // paced by the retry delay, not spinning
    EXPECT_EQ(thread.QueueSize(), 10);

    // Once the file can be opened, the kept lines are written, then where
    // and how many lines went missing.
    output.Set([](ControlledOutput& o) { o.CanOpen = true; });
    EXPECT_TRUE(WaitFor([&] { return thread.QueueSize() == 0; }));
    thread.Enqueue("after");
    thread.Stop();
    OpenRetryDelayMs = savedDelay;
    const QStringList lines = output.Lines();
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("line 0"));
    EXPECT_EQ(lines[9], QStringLiteral("line 9"));
    EXPECT_EQ(lines[10], QStringLiteral(" WARNING |TLogThread%1| 990 log lines were lost").arg(QString(40, QLatin1Char(' '))));
    EXPECT_EQ(lines[11], QStringLiteral("after"));
    EXPECT_EQ(thread.DroppedLines(), 990);
}

TEST_F(LoggingTest, UnwritableLogDirectoryNeverHangsTheProgram)
{
    WriteBytes(FProgramDir + QStringLiteral("blocker"), "not a directory");
    SetLogDir(FProgramDir + QStringLiteral("blocker/logs/"));
    StartAppLogging(QStringLiteral("UnitTest"), false);
    AppLogger()->SetQueueLimit(100);
    for (int i = 0; i < 5000; ++i)
        AppLogInfo(0, "lost", "");
    EXPECT_TRUE(WaitFor([] { return AppLogger()->LastError().startsWith(QStringLiteral("Cannot open log file")); }));
    EXPECT_TRUE(AppLogger()->LastError().contains(QStringLiteral("blocker/logs/UnitTest_")));
    EndAppLogging();  // returns although nothing could be written
}

// ----- a log file that cannot grow ---------------------------------------------------

#ifdef __linux__
// In the child: the log file may not grow past its length after the header
// plus a part of a line (TFileSizeLimit: writes beyond it fail as on a full
// disk). Three lines are queued and
// seven more find the queue full; then the file may grow again. Standard
// error goes to AStderrPath. Returns 0, or the number of the step that failed.
int LogWhileTheFileCannotGrow(const QString& AStderrPath)
{
    const int stderrFile = ::open(QFile::encodeName(AStderrPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrFile < 0 || ::dup2(stderrFile, 2) < 0)
        return 1;
    OpenRetryDelayMs = 20;
    TVkLogger logger(QStringLiteral("Full"), false);
    logger.StartLogging();
    if (!WaitFor([&] { return logger.QueueSize() == 0; }))
        return 2;
    TFileSizeLimit limit(QFileInfo(logger.OutputPath()).size() + 40);
    if (!limit.Active())
        return 3;
    logger.SetQueueLimit(3);
    logger.info(0, "kept 1", "");
    if (!WaitFor([&] { return logger.Thread()->FailedBursts() >= 3; }))
        return 4;
    for (const char* line : {"kept 2", "kept 3", "lost 1", "lost 2", "lost 3", "lost 4", "lost 5", "lost 6", "lost 7"})
        logger.info(0, line, "");
    const std::int64_t failedBefore = logger.Thread()->FailedBursts();
    if (!WaitFor([&] { return logger.Thread()->FailedBursts() >= failedBefore + 3; }))
        return 5;
    if (!limit.Lift())
        return 6;
    if (!WaitFor([&] { return logger.QueueSize() == 0; }))
        return 7;
    logger.info(0, "after", "");
    logger.EndLogging();
    return 0;
}

TEST_F(LoggingTest, AFileThatCannotGrowIsToldOnceAndTheLostLinesAreCounted)
{
    const QString stderrPath = FProgramDir + QStringLiteral("stderr.txt");
    ASSERT_EQ(RunInChildProcess([&] { return LogWhileTheFileCannotGrow(stderrPath); }), 0);

    const QString logPath = LogFile(QStringLiteral("Full"));
    const QStringList told = ReadText(stderrPath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Cannot write log file \"%1\": ").arg(logPath))) << told[0].toStdString();

    // Whole lines only: the part of "kept 1" that fitted was taken back.
    const QByteArray raw = ReadBytes(logPath);
    EXPECT_TRUE(raw.endsWith("\r\n"));
    const QStringList lines = LogLines(logPath);
    const QRegularExpression layout(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \| .{9}\|.{50}\| )"));
    for (const QString& line : lines)
        EXPECT_TRUE(layout.match(line).hasMatch()) << line.toStdString();
    const QStringList messages = Messages(lines);
    const qsizetype first = messages.indexOf(QStringLiteral("kept 1"));
    ASSERT_GE(first, 0);
    EXPECT_EQ(messages.mid(first), (QStringList{"kept 1", "kept 2", "kept 3", "7 log lines were lost", "after"}));
    EXPECT_EQ(raw.count("kept 1"), 1);
}
#endif

// ----- day change ----------------------------------------------------------------------

std::atomic<std::int64_t> FakeNowMs{0};
std::chrono::system_clock::time_point FakeClock()
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(FakeNowMs.load()));
}

TEST_F(LoggingTest, ANewDayStartsANewFileAtTheNextOpen)
{
    const QDateTime beforeMidnight(QDate(2024, 3, 5), QTime(23, 59, 59, 500));
    FakeNowMs = beforeMidnight.toMSecsSinceEpoch();
    SetLogClock(&FakeClock);
    StartAppLogging(QStringLiteral("Daily"), false);
    AppLogInfo(0, "late", "");
    EXPECT_TRUE(WaitFor([] { return AppLogger()->QueueSize() == 0; }));
    EXPECT_TRUE(WaitFor([this] { return ReadText(LogFile(QStringLiteral("Daily"))).contains(QStringLiteral("late")); }));
    FakeNowMs = beforeMidnight.addSecs(2).toMSecsSinceEpoch();
    AppLogInfo(0, "early", "");
    EndAppLogging();
    SetLogClock(nullptr);

    const QString dir = FProgramDir + QStringLiteral("logs/");
    const QString first = ReadText(dir + QStringLiteral("Daily_20240305.log"));
    const QString second = ReadText(dir + QStringLiteral("Daily_20240306.log"));
    EXPECT_TRUE(first.contains(QStringLiteral("2024-03-05 23:59:59.500 |  INFO    |")));
    EXPECT_TRUE(first.contains(QStringLiteral("| late")));
    EXPECT_FALSE(first.contains(QStringLiteral("| early")));
    EXPECT_TRUE(second.contains(QStringLiteral("2024-03-06 00:00:01.500 |  INFO    |")));
    EXPECT_TRUE(second.contains(QStringLiteral("| early")));
}

}  // namespace
