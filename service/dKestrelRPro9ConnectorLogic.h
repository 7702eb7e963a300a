#pragma once
// The connector logic: two timers on one thread. The process timer starts a
// run (database check, inventory scan of every client, batch files, uploads,
// archive) and then computes when the next run is due; the idle timer reloads
// the configuration every 5 seconds and recomputes the schedule when it
// changed or an immediate run was asked for.
//
// The logic knows no window: console mode shows its labels and status text
// through the TitleChanged signal.

#include "uKestrelBatchFiles.h"
#include "uKestrelClientScan.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRunLock.h"
#include "uKestrelRunRecorder.h"
#include "uKestrelRunRequests.h"
#include "uKestrelRunTally.h"
#include "uKestrelSupportNotices.h"

#include <QDateTime>
#include <QIODevice>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>

#include "uVkOncePer.h"
#include "uVkStepContext.h"
#include "uVkStopWait.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vk {
class TAnsiTextStream;
}

namespace kestrel {

class TKestrelDatabase;
class TKestrelDataset;

// The clock and time zone of the schedule; tests give their own.
class TScheduleClock {
public:
    virtual ~TScheduleClock() = default;
    virtual QDateTime Now() const;  // in Zone()
    virtual QTimeZone Zone() const;
};



class TdlgConnectorLogic : public QObject {
    Q_OBJECT
public:
    // Creation: version labels, InitService.
    // AStore holds the settings the logic loads, reads and saves, ADatabase
    // the Retail Pro database it reads; both outlive the logic.
    // AOneShot (-runonce): each run is the only one, with no schedule around
    // it: the logic computes no next run, takes up no run request (that is
    // the service's) and waits RunLockWaitRunOnceSeconds for the run lock.
    TdlgConnectorLogic(TConfigStore& AStore, TKestrelDatabase& ADatabase, bool AConsoleMode = false, bool AOneShot = false,
                       QObject* AParent = nullptr);
    ~TdlgConnectorLogic() override;

    void InitService();
    bool InitDatabase();
    void Enable();
    // Disable may be called from any thread: it ends a wait at once and a
    // run at its next check.
    void Disable();
    // Disable for good: a later Enable (one already under way, say) stays disabled.
    void Shutdown();
    // Enable after ASeconds, by a timer of the logic's thread (service and
    // console mode, where the logic works on a thread of its own); the
    // outcome comes as EnableFinished.
    void EnableAfter(int ASeconds);
    // Stops every timer (on the logic's thread, before it leaves it).
    void StopTimers();
    void StopEvent() { FAbort = true; }
    // One run now, whatever the schedule says; true when it completed
    // (LastRunOutcome tells more). ATrigger: what the journal of runs names as its start.
    bool RunNow(TRunTrigger ATrigger = TRunTrigger::RunOnce);
    TRunOutcome LastRunOutcome() const { return FLastRunOutcome; }
    // The last run did nothing: another process's run held the program
    // directory's run lock for the whole wait.
    bool LastRunFoundAnotherRun() const { return FLastRunFoundAnotherRun; }
    // What the last run did, client by client, as its journal line tells it.
    const TRunRecord& LastRun() const { return FRecorder.Run(); }
    // The last run's closing line in the log (the line that says how it
    // ended); empty when it ended before one (an error the log tells).
    QString LastRunClosingLine() const { return FLastRunClosingLine; }
    // Why the last run did not complete (the database's error, the faults
    // met, the first failed upload's error); empty when it completed.
    QString LastRunFailureReason() const { return FLastRunFailureReason; }
    // The warnings of the last run that change what it did (no client
    // configured, a damaged configuration file whose lost lines changed a setting).
    QStringList LastRunWarnings() const { return FLastRunWarnings; }


    void SetTimerInterval();
    void CheckLastSuccessfulRun();
    void ScanInventory();

    // State.
    QTimer& ProcessTimer() { return tmProcess; }
    QTimer& IdleTimer() { return tmIdle; }
    QString Title() const { return FTitle; }
    QDateTime NextRun() const { return FNextRun; }
    QString VersionCaption() const { return FVersionCaption; }
    QString BuildCaption() const { return FBuildCaption; }
    bool Enabled() const { return FEnabled; }
    // The pause before Enable in service mode: "dbconnectdelay", unless the
    // interval schedule has already taken it into account (then 0).
    int ConnectDelaySeconds() const;

    TConnectorSettings& Settings() const { return FStore.Settings(); }
    // The switch "debug": record-level diagnostics, as the setting "debug" gives.
    void SetDebugSwitch(bool AOn) { FDebugSwitch = AOn; }

    // What the logic depends on, replaceable by tests.
    void SetClock(std::shared_ptr<TScheduleClock> AClock) { FClock = std::move(AClock); }
    void SetUptimeSource(std::function<quint64()> AUptime) { FUptime = std::move(AUptime); }
    // Called to end the program after a scan found missing data (default: exit code).
    void SetExitHandler(std::function<void(int)> AHandler) { FExitHandler = std::move(AHandler); }
    // Pauses of the logic (the restart wait, the configuration wait).
    void SetPauseScale(double AScale) { FPauseScale = AScale; }

    // A stop or abort was asked for (also a stop signal not yet seen by the event loop).
    bool StopRequested() const;
    // The program is closing: Disable was called, or a stop signal arrived
    // that the event loop has not passed on yet.
    bool ShuttingDown() const;

signals:
    void TitleChanged(const QString& ATitle);
    // EnableAfter's pause is over and Enable begins.
    void EnableStarted();
    // EnableAfter's Enable ended: AError is empty when it succeeded.
    void EnableFinished(const QString& AError);
    // The scan turns to the client ANumber of ACount.
    void ClientScanStarted(const QString& AClientID, int ANumber, int ACount);
    // A run has ended (AOutcome: a TRunOutcome; the host of its first failed
    // upload; whether the database was ready) and the next one is set. The
    // signals carry what they tell: a receiver on another thread reads
    // nothing of the logic.
    void RunEnded(int AOutcome, const QString& AFailedHost, bool ADatabaseReady, const QDateTime& ANextRun);
    // AInRun: the schedule was set by a run that is still under way.
    void NextRunChanged(const QDateTime& ANextRun, bool AInRun);

private:
    void tmProcessTimer();
    void tmIdleTimer();
    bool DoRun();
    bool ScanUnderRunLock(vk::TStepContext& ASteps);
    int RunLockWaitMs() const;
    bool SkipForDatabase();
    TRunLock::TResult TakeRunLock(TRunLock& ALock);
    void NoteRunLockNotTaken(TRunLock::TResult AResult);
    void LogRunEnd();
    void SetClosingLine(const QString& ALine, const QString& AReason = {});
    void WarnOfDamagedConfig();
    void NoteRunWarning(const QString& AText, const char* AArea);
    void RearmAfterFailure();
    void ScheduleByInterval();
    void ScheduleWeekly();
    void SetNextRun(const QDateTime& ANextRun);
    void WaitForOracleSettle();
    void Pause(int AMilliseconds);
    void EnableNow();
    void SetTitle(const QString& ATitle);
    bool DebugOutput() const;
    TClientScanRun ScanRun();

    TConfigStore& FStore;
    TKestrelDatabase& FDatabase;
    TConnectorNotices FNotices;
    bool FDebugSwitch = false;

    // Children of the logic, so that they move with it to its thread.
    QTimer tmProcess{this};
    QTimer tmIdle{this};
    QTimer tmStart{this};
    vk::platform::TStopWait FStopWait;
    QString FVersionCaption;
    QString FBuildCaption;

    QString FBackupPath;
    QString FBatchPath;
    bool FProcessing = false;
    std::atomic<bool> FClosing{false};
    std::atomic<bool> FShutDown{false};
    QDateTime FNextRun;
    std::atomic<bool> FAbort{false};
    QString FTitle;
    std::atomic<bool> FEnabled{false};
    std::atomic<bool> FDatabaseReady{false};
    bool FConsoleMode;
    bool FConnectDelayFactored = false;
    TRunOutcome FLastRunOutcome = TRunOutcome::Failed;
    bool FLastRunFoundAnotherRun = false;
    QString FLastRunClosingLine;
    QString FLastRunFailureReason;
    QStringList FLastRunWarnings;
    QString FLastDatabaseError;  // why the last InitDatabase found the database not ready
    bool FRestartingForMissingData = false;
    const bool FOneShot;
    TRunTally FTally;  // what the current run met
    TRunRecorder FRecorder;
    TRunRequests FRunRequests{FStore, FNotices};  // the journal of runs

    std::shared_ptr<TScheduleClock> FClock;
    std::function<quint64()> FUptime;
    std::function<void(int)> FExitHandler;
    double FPauseScale = 1.0;
};

}  // namespace kestrel
