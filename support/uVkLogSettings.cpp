#include "uVkLogSettings.h"

#include "uVkPlatform.h"

#include <mutex>

namespace vk {

namespace {

// The directories outlive every other static object: writer threads may
// still read them while the program's static objects are destroyed.
struct TLogDirs {
    std::mutex Lock;
    QString ProgramDir;
    bool ProgramDirSet = false;
    QString LogDir;
    bool LogDirSet = false;
    QString TraceLogDir;
};

// A copy that shares no data with AText: the directories cross threads (the
// writer threads read them), and a shared text's reference count would be
// changed by two threads whose order only Qt's own code knows.
QString Unshared(const QString& AText) { return QString(AText.constData(), AText.size()); }

TLogDirs& Dirs()
{
    static TLogDirs* const dirs = new TLogDirs;  // never freed, on purpose
    return *dirs;
}

std::atomic<LogClockFn> GClock{nullptr};

}  // namespace

std::atomic<bool> LogMachineInfo{false};
std::atomic<int> LogAreaWidth{50};
std::atomic<int> DefaultQueueLimit{100000};
std::atomic<int> DefaultFlushLimit{100};
std::atomic<int> LogFilesToKeep{30};
std::atomic<bool> AnnounceLogLevelChanges{false};
std::atomic<int> QueueFullWaitMs{5000};
std::atomic<int> OpenRetryDelayMs{1000};

void SetLogClock(LogClockFn AClock) { GClock.store(AClock); }

std::chrono::system_clock::time_point LogClockNow()
{
    LogClockFn clock = GClock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::system_clock::now();
}

std::tm LogLocalTime(std::chrono::system_clock::time_point ATime)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(ATime);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

int LogMillisecondOf(std::chrono::system_clock::time_point ATime)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ATime.time_since_epoch()).count();
    return int(((ms % 1000) + 1000) % 1000);
}

QString LogFormatYmd(const std::tm& ATime)
{
    return QStringLiteral("%1%2%3")
        .arg(ATime.tm_year + 1900, 4, 10, QLatin1Char('0'))
        .arg(ATime.tm_mon + 1, 2, 10, QLatin1Char('0'))
        .arg(ATime.tm_mday, 2, 10, QLatin1Char('0'));
}

// ----- directories -----------------------------------------------------------

QString ProgramDir()
{
    std::lock_guard lock(Dirs().Lock);
    if (!Dirs().ProgramDirSet) {
        Dirs().ProgramDir = platform::ProgramDirectory();
        Dirs().ProgramDirSet = true;
    }
    return Unshared(Dirs().ProgramDir);
}

void SetProgramDir(const QString& ADir)
{
    std::lock_guard lock(Dirs().Lock);
    Dirs().ProgramDir = Unshared(ADir);
    Dirs().ProgramDirSet = true;
}

QString DefaultLogDir() { return QStringLiteral("logs") + platform::PathDelim(); }

QString LogDir()
{
    std::lock_guard lock(Dirs().Lock);
    return Dirs().LogDirSet ? Unshared(Dirs().LogDir) : DefaultLogDir();
}

void SetLogDir(const QString& ADir)
{
    std::lock_guard lock(Dirs().Lock);
    Dirs().LogDir = Unshared(ADir);
    Dirs().LogDirSet = true;
}

QString TraceLogDir()
{
    std::lock_guard lock(Dirs().Lock);
    return Unshared(Dirs().TraceLogDir);
}

void SetTraceLogDir(const QString& ADir)
{
    std::lock_guard lock(Dirs().Lock);
    Dirs().TraceLogDir = Unshared(ADir);
}

void PlaceDefaultLogDirUnderProgramDir()
{
    std::lock_guard lock(Dirs().Lock);
    if (!Dirs().LogDirSet || Dirs().LogDir == DefaultLogDir()) {
        if (!Dirs().ProgramDirSet) {
            Dirs().ProgramDir = platform::ProgramDirectory();
            Dirs().ProgramDirSet = true;
        }
        Dirs().LogDir = Dirs().ProgramDir + DefaultLogDir();
        Dirs().LogDirSet = true;
    }
}

void ForgetLogDirs()
{
    std::lock_guard lock(Dirs().Lock);
    Dirs().LogDir.clear();
    Dirs().LogDirSet = true;
    Dirs().TraceLogDir.clear();
}

}  // namespace vk
