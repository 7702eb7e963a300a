#pragma once
// Application logging. A process has at most one application logger; every
// part of the programs logs through the AppLog* functions, which do nothing
// while no logger exists. A started logger owns a writer thread that drains an
// in-memory queue into one log file per module and day, so a log call does no
// file work on the caller's thread.
//
// A written line is: local time "yyyy-mm-dd hh:nn:ss.zzz", " | ", the nine-
// character type tag, "|", the area padded or cut to 50 characters, "| ", the message.

#include "uVkDateTime.h"
#include "uVkLogSettings.h"
#include "uVkLogText.h"
#include "uVkLogThread.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vk {

// ---------------------------------------------------------------------------
// The logger.

class TVkLogger {
public:
    TVkLogger(const QString& AModuleName, bool AIncludeTime);
    ~TVkLogger();
    TVkLogger(const TVkLogger&) = delete;
    TVkLogger& operator=(const TVkLogger&) = delete;

    void StartLogging();
    void EndLogging();
    void PurgeLogFiles();

    void log(int ALevel, LogText AMsg, LogText AType, LogText AArea);
    void logenter(int ALevel, LogText AArea, LogText AProcID = {});
    void logexit(int ALevel, LogText AArea, LogText AProcID = {});
    void logvalue(int ALevel, LogText AValueName, LogText AValue, int ADots, LogText AType, LogText AArea);
    void logvalue(int ALevel, LogText AValueName, std::int64_t AValue, int ADots, LogText AType, LogText AArea);
    void logvalue(int ALevel, LogText AValueName, int AValue, int ADots, LogText AType, LogText AArea);
    void logvalue(int ALevel, LogText AValueName, double AValue, int ADots, LogText AType, LogText AArea);
    void logvalue(int ALevel, LogText AValueName, bool AValue, int ADots, LogText AType, LogText AArea);
    void logvalue(int ALevel, LogText AValueName, const QStringList* AValue, int ADots, LogText AType, LogText AArea);
    void dbg(LogText AMsg, LogText AMethod);
    void exc(const std::exception& E, LogText AMethod, LogText AProcID = {});
    void info(int ALevel, LogText AMsg, LogText AArea);
    void warn(int ALevel, LogText AMsg, LogText AArea);
    void err(LogText AMsg, LogText AMethod);

    const QString& ModuleName() const { return FModuleName; }
    bool IncludeTime() const { return FIncludeTime; }
    int LogLevel() const { return FLogLevel.load(std::memory_order_relaxed); }
    void SetLogLevel(int AValue);
    bool LoggingEnabled() const { return FLoggingEnabled.load(std::memory_order_relaxed); }
    void SetLoggingEnabled(bool AValue) { FLoggingEnabled = AValue; }
    bool LoggingStarted() const { return FLogOutput != nullptr; }
    int QueueLimit() const { return FQueueLimit; }
    void SetQueueLimit(int AValue);
    int FlushLimit() const { return FFlushLimit; }
    void SetFlushLimit(int AValue);
    int QueueSize() const;
    QString OutputPath() const;
    QString LastError() const;
    TLogThread* Thread() const { return FLogThread.get(); }

private:
    void WriteHeader();

    QString FModuleName;
    bool FIncludeTime;
    std::unique_ptr<TLogOutput> FLogOutput;
    std::unique_ptr<TLogThread> FLogThread;
    std::atomic<int> FLogLevel;
    std::atomic<bool> FLoggingEnabled;
    std::atomic<int> FQueueLimit;
    std::atomic<int> FFlushLimit;
};

// ---------------------------------------------------------------------------
// The facade. Every function is safe to call from any thread, never raises,
// and does nothing while there is no application logger.

TVkLogger* AppLogger();

void AppLog(int ALevel, LogText AMsg, LogText AType, LogText AArea);
void AppLogEnter(int ALevel, LogText AArea, LogText AProcID = {});
void AppLogExit(int ALevel, LogText AArea, LogText AProcID = {});
void AppLogValue(int ALevel, LogText AValueName, LogText AValue, int ADots, LogText AType, LogText AArea);
void AppLogDbg(LogText AMsg, LogText AMethod);
void AppLogExc(const std::exception& E, LogText AMethod, LogText AProcID = {});
void AppLogInfo(int ALevel, LogText AMsg, LogText AArea);
void AppLogErr(LogText AMsg, LogText AMethod);
// A failure the caller lets pass on purpose (a clean-up step, a notice that
// could not be sent): one WARNING line at level 0 in the area AArea,
// "<area> while <step>: <message> (ignored; the work goes on)".
void LogSwallowed(LogText AArea, LogText AStep, const std::exception& AError);
// The same for a failure that is no std::exception (a catch of anything).
void LogSwallowedUnknown(LogText AArea, LogText AStep);
// A failure raised on to a caller that logs it as the one ERROR of the fault:
// an INFO line at level 2, "<class> in <method>: <message> (raised to the caller)".
void AppLogRaisedOn(const std::exception& E, LogText AMethod);
void StartAppLogging(const QString& AModuleName, bool AIncludeTime);
void EndAppLogging();
void SetAppLogLevel(int Value);
int GetAppLogLevel();
void SetAppLoggingEnabled(bool Value);

// Ends and frees every logger that still exists (at program end).
void EndAllLoggers();

}  // namespace vk
