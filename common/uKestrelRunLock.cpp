/*
 * Keeps processes from working at the same time by polling a lock file. Acquire tries the lock,
 * and between attempts hands the waiting to the caller's APause, which is how a stop request gets
 * in. Take wraps Acquire with the log lines for a wait and for a failed lock; a Busy or Stopped
 * result is returned without a line of its own, for the caller to report.
 */
#include "uKestrelRunLock.h"

#include "uKestrelBatchNames.h"
#include "uVkLogging.h"
#include "uVkPlatform.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>

namespace kestrel {

namespace {

// How often a waiting process tries the lock again.
constexpr int RetryMs = 200;

QString WaitText(int AWaitMs)
{
    // Rounds up, so 1500 ms reads as 2 seconds.
    const int seconds = (AWaitMs + 999) / 1000;
    // Minutes are used only from two up and when they come out even: 900000 ms is "15 minutes",
    // while 60000 ms stays "60 seconds" and 150000 ms "150 seconds".
    if (seconds >= 120 && seconds % 60 == 0)
        return QStringLiteral("%1 minutes").arg(seconds / 60);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

}  // namespace

QString RunLockPath() { return vk::platform::JoinPath(BatchDirectory(), QLatin1String(RunLockFileName)); }

TRunLock::TRunLock(QString APath) : FLock(APath.isEmpty() ? RunLockPath() : std::move(APath)) {}

TRunLock::TResult TRunLock::Acquire(int AWaitMs, const std::function<bool(int)>& APause, const std::function<void()>& AOnWait)
{
    // Comes before the first attempt because a lock file cannot be created in a missing directory.
    QDir().mkpath(QFileInfo(FLock.Path()).absolutePath());
    QElapsedTimer waited;
    waited.start();
    for (bool first = true;; first = false) {
        switch (FLock.TryLock()) {
            case vk::platform::TFileLock::TAttempt::Held:
                return TResult::Held;
            case vk::platform::TFileLock::TAttempt::Failed:
                return TResult::Failed;
            case vk::platform::TFileLock::TAttempt::Busy:
                break;
        }
        if (first && AOnWait)
            AOnWait();
        // Measured from the start of the call, so time spent in AOnWait and in the attempts counts
        // too. With AWaitMs 0 there is one attempt, and AOnWait still runs if it finds the lock
        // busy.
        const qint64 left = AWaitMs - waited.elapsed();
        if (left <= 0)
            return TResult::Busy;
        // The last pause is cut to the time left and followed by one more attempt: a wait of 300
        // ms pauses for 200 and then at most 100. APause must be set, as it is called without a
        // test.
        if (APause(int(std::min<qint64>(left, RetryMs))))
            return TResult::Stopped;
    }
}

TRunLock::TResult TRunLock::Take(const QString& AWhat, const char* AArea, int AWaitMs, const std::function<bool(int)>& APause,
                                 const std::function<void()>& AOnWait)
{
    const TResult result = Acquire(AWaitMs, APause, [&] {
        vk::AppLog(1, RunLockWaitText(AWhat, AWaitMs), vk::LogType::Info, AArea);
        if (AOnWait)
            AOnWait();
    });
    // The first letter is raised because the name opens this sentence: "this run" becomes "This
    // run".
    if (result == TResult::Failed)
        vk::AppLog(0, RunLockFailedText(AWhat.left(1).toUpper() + AWhat.mid(1), *this), vk::LogType::Warning, AArea);
    return result;
}

QString RunLockWaitText(const QString& AWhat, int AWaitMs)
{
    return QStringLiteral("Another run of the connector is under way in this program directory; %1 waits up to %2 for it to end")
        .arg(AWhat, WaitText(AWaitMs));
}

QString RunLockBusyText(const QString& AWhat, int AWaitMs)
{
    return QStringLiteral("%1 was skipped: another run of the connector was under way in this program directory for the whole "
                          "%2 it waited (it holds the lock file of the batch directory)")
        .arg(AWhat, WaitText(AWaitMs));
}

QString RunLockFailedText(const QString& AWhat, const TRunLock& ALock)
{
    return QStringLiteral("%1 goes on without the run lock: \"%2\" could not be opened (%3), so another run of the connector "
                          "in this program directory would not be kept out")
        .arg(AWhat, ALock.Path(), ALock.Error());
}

}  // namespace kestrel
