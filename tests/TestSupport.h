#pragma once
// Helpers shared by the test suites.

#include "uVkRegistry.h"
#include "uVkLogging.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include <ostream>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& AText, std::ostream* AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace testsupport {

inline QString ReadText(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

inline QByteArray ReadBytes(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << APath.toStdString();
    f.write(AData);
}

// Lines of a log file, without their CR LF.
inline QStringList LogLines(const QString& APath)
{
    QStringList lines = ReadText(APath).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The message part of each line (after the area column).
inline QStringList Messages(const QStringList& ALines)
{
    QStringList out;
    for (const QString& line : ALines)
        out << line.mid(23 + 3 + 9 + 1 + 50 + 2);
    return out;
}

inline bool WaitFor(const std::function<bool()>& ACondition, int ATimeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!ACondition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A small file system (tmpfs) mounted for a test, to run into a full or
// read-only disk for real. The suite runs as root; where mounting is refused,
// Mounted() is false and the test skips.
class TTinyDisk {
public:
    TTinyDisk(const QString& APath, int AKiB) : FPath(APath)
    {
        QDir().mkpath(APath);
        FMounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                               QStringLiteral("size=%1k").arg(AKiB), QStringLiteral("tmpfs"), APath}) == 0;
    }
    ~TTinyDisk()
    {
        if (FMounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), FPath});
    }
    TTinyDisk(const TTinyDisk&) = delete;
    TTinyDisk& operator=(const TTinyDisk&) = delete;
    bool Mounted() const { return FMounted; }
    // Takes up every free byte but AFreeBytes (in whole pages).
    void Fill(qint64 AFreeBytes = 0)
    {
        QFile filler(FPath + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        if (AFreeBytes > 0)
            filler.resize(std::max<qint64>(0, filler.size() - AFreeBytes));
    }
    void MakeReadOnly()
    {
        QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), FPath});
    }

private:
    QString FPath;
    bool FMounted = false;
};

#ifdef __linux__
// Runs AChild in a forked child process; returns its exit code (128 + the
// signal that ended it, -1 when it could not run). The child ends with _exit:
// the parent's objects stay untouched. Results other than the exit code go
// through files; a test assertion in the child reaches nobody.
inline int RunInChildProcess(const std::function<int()>& AChild)
{
    // Qt's pool threads (the raster painter's helpers, for one) are not in
    // the child, but the pool would hand them work there and wait forever:
    // they end now, and the child's pool starts threads of its own.
    QThreadPool::globalInstance()->waitForDone();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(AChild());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// While it exists, no file of the process can grow beyond ABytes: a write past
// that fails with EFBIG, as on a full disk (SIGXFSZ, which would end the
// process, is ignored). Meant for a child process (RunInChildProcess).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(qint64 ABytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit limited = FSaved;
        limited.rlim_cur = rlim_t(ABytes);
        FActive = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~TFileSizeLimit() { Lift(); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Active() const { return FActive; }
    // Lets files grow again; false when that failed.
    bool Lift()
    {
        if (!FActive)
            return true;
        FActive = setrlimit(RLIMIT_FSIZE, &FSaved) != 0;
        std::signal(SIGXFSZ, FOldHandler);
        return !FActive;
    }

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = SIG_DFL;
    bool FActive = false;
};

// Runs AStep in a child process whose files cannot grow beyond ABytes and
// returns the short text AStep returned (it comes back through a pipe, which
// the limit does not touch); nothing when the limit could not be set or the
// child did not end normally.
inline std::optional<QString> RunWithFileSizeLimit(qint64 ABytes, const std::function<QString()>& AStep)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    const int code = RunInChildProcess([&] {
        ::close(pipeEnds[0]);
        TFileSizeLimit limit(ABytes);
        if (!limit.Active())
            return 100;
        const QByteArray text = AStep().toUtf8();
        return ::write(pipeEnds[1], text.constData(), size_t(text.size())) == text.size() ? 0 : 101;
    });
    ::close(pipeEnds[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, qsizetype(got));
    ::close(pipeEnds[0]);
    if (code != 0)
        return std::nullopt;
    return QString::fromUtf8(text);
}
#endif

// A port of 127.0.0.1 where nobody listens (at the time of the call).
inline int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A temporary program directory with its own log directory. The application
// logger, if any, is ended when the fixture ends, and the product settings a
// test sets through SetProductSetting are removed.
class ProgramDirFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FProgramDir = FDir.path() + QLatin1Char('/');
        vk::SetProgramDir(FProgramDir);
        vk::SetLogDir(vk::DefaultLogDir());
        vk::SetTraceLogDir({});
    }
    void TearDown() override
    {
        vk::EndAppLogging();
        vk::SetAppLogLevel(1);
        vk::SetAppLoggingEnabled(true);
        for (const QString& name : FProductSettings)
            vk::platform::RegistryDeleteValue(QString::fromLatin1(vk::platform::ProductSettingsKey), name);
        FProductSettings.clear();
    }
    QString LogFile(const QString& AModule) const
    {
        const QStringList files = QDir(FProgramDir + QStringLiteral("logs"))
                                      .entryList({AModule + QStringLiteral("_*.log")}, QDir::Files, QDir::Name);
        return files.isEmpty() ? QString() : FProgramDir + QStringLiteral("logs/") + files.last();
    }
    // Starts the application logger of the module "UnitTest" at ALevel.
    static void StartTestLog(int ALevel = 9)
    {
        vk::StartAppLogging(QStringLiteral("UnitTest"), false);
        vk::SetAppLogLevel(ALevel);
    }
    // Ends the application logger (so that every queued line is written) and
    // returns the log of "UnitTest".
    QString Log()
    {
        vk::EndAppLogging();
        return ReadText(LogFile(QStringLiteral("UnitTest")));
    }
    // Sets a product setting of the registry layer for the rest of the test.
    void SetProductSetting(const QString& AName, const QString& AValue)
    {
        vk::platform::RegistryWriteString(QString::fromLatin1(vk::platform::ProductSettingsKey), AName, AValue);
        if (!FProductSettings.contains(AName))
            FProductSettings << AName;
    }
    static void RemoveProductSetting(const QString& AName)
    {
        vk::platform::RegistryDeleteValue(QString::fromLatin1(vk::platform::ProductSettingsKey), AName);
    }
    // Support notices go to APort of 127.0.0.1 for the rest of the test.
    void SendSupportNoticesTo(int APort)
    {
        SetProductSetting(QStringLiteral("SupportHost"), QStringLiteral("127.0.0.1"));
        SetProductSetting(QStringLiteral("SupportPort"), QString::number(APort));
    }

    QTemporaryDir FDir;
    QString FProgramDir;

private:
    QStringList FProductSettings;
};

}  // namespace testsupport
