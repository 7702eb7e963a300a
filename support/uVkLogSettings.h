#pragma once
// The settings every logger reads: the program, log and trace directories,
// the limits of the writer threads, and the clock of the log writer, with
// the local-time helpers the writers share.

#include <QString>

#include <atomic>
#include <chrono>
#include <ctime>

namespace vk {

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

// The log writer's clock now, and the parts of a time the writers format.
std::chrono::system_clock::time_point LogClockNow();
std::tm LogLocalTime(std::chrono::system_clock::time_point ATime);
int LogMillisecondOf(std::chrono::system_clock::time_point ATime);
QString LogFormatYmd(const std::tm& ATime);  // "yyyymmdd"
// A log directory not set, or the relative default, becomes "logs" under
// the program directory (a logger's start).
void PlaceDefaultLogDirUnderProgramDir();
// Clears the log and trace directories (the end of the program).
void ForgetLogDirs();

}  // namespace vk
