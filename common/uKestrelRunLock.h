#pragma once
// The run lock of a program directory. The service's runs, -runonce and Push
// Last (the window's and the command line's) share the batch directory, its
// archive, the upload end-points and the journal of runs: each holds this
// lock for the whole of its work, so that no process writes, sends or
// archives a batch another one is still writing. It is a lock file in the
// batch directory ("Batch/KestrelRPro9.lock") locked with flock: the kernel
// releases it when its holder ends, however it ends.
//
// Who waits how long for it (the README says the same):
//   a scheduled run or a run request   RunLockWaitScheduledSeconds, then the run is skipped
//   -runonce                            RunLockWaitRunOnceSeconds, then it exits with its "busy" code
//   Push Last                           RunLockWaitPushLastSeconds, then nothing is sent
// A stop request ends a wait at once. A lock file that cannot be opened at all
// (a read-only directory) is one warning, and the work goes on without it.

#include "uVkFileLock.h"

#include <QString>

#include <functional>

namespace kestrel {

inline constexpr const char* RunLockFileName = "KestrelRPro9.lock";
inline constexpr int RunLockWaitScheduledSeconds = 15 * 60;
inline constexpr int RunLockWaitRunOnceSeconds = 5 * 60;
inline constexpr int RunLockWaitPushLastSeconds = 60;

// The run lock's file: RunLockFileName in the batch directory.
QString RunLockPath();

class TRunLock {
public:
    // APath: the lock file; by default RunLockPath() (its directory is made when missing).
    explicit TRunLock(QString APath = {});

    enum class TResult {
        Held,     // this process may do its work now
        Busy,     // another process held the lock for the whole wait
        Stopped,  // a stop request ended the wait
        Failed,   // the lock file could not be opened or locked (Error() says why): the work goes on unlocked, with a warning
    };
    // Takes the lock, waiting up to AWaitMs while another process holds it.
    // APause(ms) waits up to ms and returns true when a stop request ends the
    // wait; AOnWait is called once when the lock is busy at the first attempt.
    TResult Acquire(int AWaitMs, const std::function<bool(int)>& APause, const std::function<void()>& AOnWait = {});
    // Acquire as every holder does it, logged in AArea: the wait as it begins
    // (RunLockWaitText, INFO) and a lock file that cannot be had at all
    // (RunLockFailedText, WARNING: the work goes on without it). AWhat names
    // the holder in those lines ("this run", "Push Last").
    TResult Take(const QString& AWhat, const char* AArea, int AWaitMs, const std::function<bool(int)>& APause,
                 const std::function<void()>& AOnWait = {});
    void Release() { FLock.Unlock(); }
    bool Held() const { return FLock.Held(); }
    QString Path() const { return FLock.Path(); }
    QString Error() const { return FLock.Error(); }

private:
    vk::platform::TFileLock FLock;
};

// The log line of a wait that begins: "Another run ... is under way ...; waiting up to ...".
QString RunLockWaitText(const QString& AWhat, int AWaitMs);
// The line of work skipped because another process held the lock throughout.
QString RunLockBusyText(const QString& AWhat, int AWaitMs);
// The warning of a lock that could not be taken at all.
QString RunLockFailedText(const QString& AWhat, const TRunLock& ALock);

}  // namespace kestrel
