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

// A text argument of the log calls. It keeps a view of what the caller passed
// and converts (a QString to UTF-8) only when a line is really formed, so a
// call below the log level costs a comparison.
class LogText {
public:
    LogText() = default;
    LogText(const char* AText) : FView(AText ? AText : "") {}
    LogText(std::string_view AText) : FView(AText) {}
    LogText(const std::string& AText) : FView(AText) {}
    LogText(const QString& AText) : FQString(&AText) {}

    bool IsEmpty() const { return FQString ? FQString->isEmpty() : FView.empty(); }
    std::size_t SizeHint() const { return FQString ? std::size_t(FQString->size()) : FView.size(); }
    void AppendTo(std::string& AOut) const;
    // Appends at most AWidth characters, padded with spaces to exactly AWidth.
    void AppendPadded(std::string& AOut, int AWidth) const;
    QString ToQString() const;

private:
    std::string_view FView;
    const QString* FQString = nullptr;  // valid for the duration of the call
};

// The six type tags, nine characters each.
namespace LogType {
inline constexpr const char* Info = " INFO    ";
inline constexpr const char* Warning = " WARNING ";
inline constexpr const char* Error = " ERROR   ";
inline constexpr const char* Debug = " DEBUG   ";
inline constexpr const char* Enter = " >> ENTER";
inline constexpr const char* Exit = " << EXIT ";
}  // namespace LogType

// Process-wide logging settings. The directories are read by writer threads,
// so they are kept behind accessors.
QString ProgramDir();
void SetProgramDir(const QString& ADir);
QString LogDir();
void SetLogDir(const QString& ADir);
QString DefaultLogDir();  // "logs" and a separator: the value before logging starts
QString TraceLogDir();
void SetTraceLogDir(const QString& ADir);

extern std::atomic<bool> LogMachineInfo;
extern std::atomic<int> LogAreaWidth;
extern std::atomic<int> DefaultQueueLimit;
extern std::atomic<int> DefaultFlushLimit;
extern std::atomic<int> LogFilesToKeep;
// The configurator logs each change of the level to a non-zero value.
extern std::atomic<bool> AnnounceLogLevelChanges;

// Longest time a caller waits for room in a full queue before its line is
// dropped (and counted), so a log file that cannot be written never blocks the
// program; and the pause between two attempts to open an unopenable log file.
extern std::atomic<int> QueueFullWaitMs;
extern std::atomic<int> OpenRetryDelayMs;

// The clock of the log writer (file names, line times, purge); tests replace it.
using LogClockFn = std::chrono::system_clock::time_point (*)();
void SetLogClock(LogClockFn AClock);  // nullptr restores the system clock

// Looks for "-NAME=value", "/NAME:value"... in AArgs (names compared without
// regard to case); the first match wins. A switch without a value is skipped.
bool FindSwitchValue(const QStringList& AArgs, const QString& AName, QString& AValue);
// True when AArgs hold "-NAME" or "/NAME" (compared without regard to case).
bool FindCmdLineSwitch(const QStringList& AArgs, const QString& AName);
// Reads "loglevel", "logmachine" and "tracelogdir" from the command line.
void ReadLogSwitches(const QStringList& AArgs);

// ---------------------------------------------------------------------------
// File output: one file per module and day, opened for a burst of lines.
//
// Lines taken by Write are held until FlushLog or CloseLog hands them to the
// file. When that fails, the file is cut back to where it was before, so that
// it never ends in part of a line, and the held lines are discarded: the
// writer thread still has them and writes them again later.

class TLogOutput {
public:
    TLogOutput(QString AModuleName, bool AIncludeTime);
    virtual ~TLogOutput() = default;
    TLogOutput(const TLogOutput&) = delete;
    TLogOutput& operator=(const TLogOutput&) = delete;

    bool OpenLog();
    // Writes the held lines and closes the file; false when they could not be written.
    bool CloseLog();
    // Writes the held lines; false when they could not be written. Then moves
    // to a new file when the name has changed (a new day or a new LogDir); a
    // file that cannot be opened then refuses the next Write.
    bool FlushLog();
    // Takes one line (its CR LF is added); false when the line was not taken,
    // which leaves the lines taken before it held.
    bool Write(std::string_view ALine);

    QString FileName() const;
    bool IsOpen() const;
    // Why the last open or flush failed ("Cannot open log file ..." or
    // "Cannot write log file ..."); empty after a successful one.
    QString ErrorText() const;
    const QString& ModuleName() const { return FModuleName; }

protected:
    virtual bool DoOpenLog() = 0;
    virtual bool DoCloseLog() = 0;
    virtual bool DoFlushLog() = 0;
    virtual bool WriteMsg(std::string_view ALine) = 0;
    // The file name for now, updating the start time when the day has changed.
    QString BuildFileName();

    QString FModuleName;
    bool FIncludeTime;
    std::chrono::system_clock::time_point FStartTime;
    QString FFilename;
    bool FOpen = false;
    QString FErrorText;
    mutable std::mutex FCS;
};

class THandleLogOutput : public TLogOutput {
public:
    using TLogOutput::TLogOutput;
    ~THandleLogOutput() override;

protected:
    bool DoOpenLog() override;
    bool DoCloseLog() override;
    bool DoFlushLog() override;
    bool WriteMsg(std::string_view ALine) override;

private:
    bool DiscardHeldLines(qint64 ASizeBefore);

    QFile FFile;
    QByteArray FHeld;  // lines taken since the last flush
};

// ---------------------------------------------------------------------------
// The writer thread.
//
// A line leaves the queue only once the file has it. While the file cannot be
// opened or written the lines stay queued (within the queue limit) and are
// tried again after a pause; the failure is told once on standard error. Lines
// that find the queue full are counted, and the log says where they went
// missing with a line "N log lines were lost" once it can be written again.

class TLogThread {
public:
    TLogThread(TLogOutput& AOutput, QString AModuleName);
    ~TLogThread();  // stops the thread, writing what is still queued
    TLogThread(const TLogThread&) = delete;
    TLogThread& operator=(const TLogThread&) = delete;

    void Start();
    // Queues a line; waits (bounded) while the queue is full.
    void Enqueue(std::string AMsg);
    // Asks the thread to write what is queued and end; returns when it has.
    void Stop();
    bool Stopping() const { return FStopping.load(std::memory_order_relaxed); }

    int QueueLimit() const { return FQueueLimit; }
    void SetQueueLimit(int AValue) { FQueueLimit = AValue; }
    int FlushLimit() const { return FFlushLimit; }
    void SetFlushLimit(int AValue) { FFlushLimit = AValue; }
    int QueueSize() const { return FQueueSize.load(std::memory_order_relaxed); }
    // Lines that found the queue full and were not kept.
    std::int64_t DroppedLines() const { return FDropped.load(); }
    // Bursts that ended with lines the file did not take.
    std::int64_t FailedBursts() const { return FFailedBursts.load(); }
    QString LastError() const;

    // Deletes the oldest log files of the module beyond LogFilesToKeep.
    void PurgeOldLogs();

private:
    // A queued line, or the place of lines that found the queue full.
    struct TLogEntry {
        std::string Text;
        std::int64_t Lost = 0;  // not 0: no line, but the count of lines lost here
    };

    bool WaitForRoom(std::unique_lock<std::mutex>& ALock);
    void NoteLostLine();
    void Execute();
    bool TakeQueuedEntries();
    void TakeIncoming();
    bool WriteBurst();
    bool WriteHeldEntries();
    bool WriteEntry(const TLogEntry& AEntry);
    bool FlushWritten();
    void CommitWritten();
    void OutputWorks();
    void ReportOutputFailure(const QString& AText);
    void ReportLinesLostAtStop();
    void PurgeWhenDue();
    void FormatTimePrefix(std::string& AOut);
    void SetLastError(const QString& AText);

    TLogOutput& FLogOutput;
    QString FModuleName;
    std::thread FThread;

    mutable std::mutex FCS;              // the incoming entries
    std::condition_variable FWake;       // lines queued or stop requested
    std::condition_variable FRoom;       // the queue fell below its limit
    std::vector<TLogEntry> FIncoming;    // entries queued since the writer last took them
    bool FWriterWaiting = false;
    std::atomic<int> FCallersWaiting{0};

    // The writer's own: entries taken from FIncoming. Those before FFlushed are
    // on file; those from FFlushed to FNext are written but not yet flushed.
    std::vector<TLogEntry> FPending;
    std::size_t FFlushed = 0;
    std::size_t FNext = 0;
    std::string FLine;

    std::atomic<int> FQueueSize{0};      // queued lines not yet on file
    std::atomic<int> FQueueLimit;
    std::atomic<int> FFlushLimit;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FOutputFailing{false};
    bool FFailureReported = false;
    std::atomic<std::int64_t> FDropped{0};
    std::atomic<std::int64_t> FFailedBursts{0};
    int FLinesSinceFlush = 0;
    std::chrono::steady_clock::time_point FLastPurge{};
    bool FPurgedOnce = false;

    std::mutex FPurgeLock;
    mutable std::mutex FErrorLock;
    QString FLastError;

    // Cached local time of the second being written, "yyyy-mm-dd hh:nn:ss."
    std::int64_t FCachedSecond = -1;
    char FCachedPrefix[64] = {};
};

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
