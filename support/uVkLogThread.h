#pragma once

#include "uVkLogOutput.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vk {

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

}  // namespace vk
