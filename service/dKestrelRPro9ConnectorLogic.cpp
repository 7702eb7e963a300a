/*
 * Plans, runs and reports the inventory scans of the service. The constructor loads the
 * configuration and starts logging; Enable then checks the database, makes the directories and
 * starts two timers. The idle timer rereads the configuration and reschedules when needed, while
 * the process timer enters DoRun, which takes the run lock, scans client by client and computes
 * the next start before it reports. FClosing, FAbort and the stop signal are what the loops look
 * at to end early, FStopWait cuts pauses short, and FProcessing keeps an idle tick out of a run.
 */
#include "dKestrelRPro9ConnectorLogic.h"

#include "uKestrelRunClosing.h"
#include "uVkFileVersion.h"
#include "uVkPlatform.h"
#include "uVkRegistry.h"
#include "uVkServiceHost.h"
#include "uKestrelBatchWriter.h"
#include "uKestrelSupportNotices.h"
#include "uKestrelSchedule.h"
#include "uKestrelServiceDirectory.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkLogging.h"
#include "uVkStepContext.h"
#include "uVkTextStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::AppLogInfo;
using vk::LogSwallowed;
namespace LogType = vk::LogType;

namespace {

// The default end of the program after a scan found missing data: at once
// on the program's main thread; from the thread a run works on, through the
// main thread's event loop (the run itself ends at its next check).
void EndProgram(int ACode)
{
    // Without an application object, or on its own thread, the direct exit below is taken. From
    // another thread the exit is only queued, so this function returns and the caller carries on
    // until it sees a stop.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [ACode] { QCoreApplication::exit(ACode); }, Qt::QueuedConnection);
        return;
    }
    // std::exit does not come back, so logging is ended before it.
    vk::EndAppLogging();
    std::exit(ACode);
}

// An unreadable version gives an empty text instead of an exception, so a missing program file
// costs the start-up log one value and does not stop the start.
QString FileVersionOf(const QString& APath)
{
    try {
        return vk::platform::ReadFileVersionText(APath);
    } catch (const std::exception& e) {
        LogSwallowed(QStringLiteral("Connector"), QStringLiteral("reading the file version of ") + APath, e);
        return {};
    }
}

QString DateTimeText(const QDateTime& AValue) { return AValue.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")); }

const char* const LocalUpcColumnText = "LOCAL_UPC of the table CMS.INVN_SBS";

}  // namespace


// ----- clock -----------------------------------------------------------------------------

QDateTime TScheduleClock::Now() const { return QDateTime::currentDateTime().toTimeZone(Zone()); }

// Now converts to this zone and the schedule computations are given it too, so both must keep
// coming from the same place.
QTimeZone TScheduleClock::Zone() const { return QTimeZone::systemTimeZone(); }

// ----- creation and start ----------------------------------------------------------------------

TdlgConnectorLogic::TdlgConnectorLogic(TConfigStore& AStore, TKestrelDatabase& ADatabase, bool AConsoleMode, bool AOneShot,
                                       QObject* AParent)
    : QObject(AParent),
      FStore(AStore),
      FDatabase(ADatabase),
      FNotices(AStore.Settings()),
      FConsoleMode(AConsoleMode),
      FOneShot(AOneShot),
      FClock(std::make_shared<TScheduleClock>()),
      FUptime(&vk::platform::SystemUptimeMs),
      FExitHandler(&EndProgram)
{
    // One minute holds only until SetTimerInterval or RearmAfterFailure puts in the real interval;
    // a one-shot start skips that computation and keeps it.
    tmProcess.setInterval(60000);
    // Qt's default coarse timer may be off by five percent, which on an interval of one hour would
    // be three minutes.
    tmProcess.setTimerType(Qt::PreciseTimer);
    tmIdle.setInterval(5000);
    connect(&tmProcess, &QTimer::timeout, this, [this] { tmProcessTimer(); });
    connect(&tmIdle, &QTimer::timeout, this, [this] { tmIdleTimer(); });
    tmStart.setSingleShot(true);
    connect(&tmStart, &QTimer::timeout, this, [this] { EnableNow(); });

    QString productVersion = BuildVersion();
    if (productVersion.size() > 6) {
        const qsizetype second = productVersion.indexOf(QLatin1Char('.'), productVersion.indexOf(QLatin1Char('.')) + 1);
        if (second > 0 && second < productVersion.size() - 1)
            productVersion.truncate(second);
    }
    FVersionCaption = QStringLiteral("Version: %1").arg(productVersion);
    FBuildCaption = QStringLiteral("Build: %1").arg(BuildVersion());
    FEnabled = false;
    InitService();
    AppLog(1, "Service started.", LogType::Info, "");
}

TdlgConnectorLogic::~TdlgConnectorLogic() = default;

// The order matters: the recorded directory must be in force before the configuration is loaded
// and the log started, and the timer interval needs the loaded settings. Exceptions pass through
// to whoever constructs the object.
void TdlgConnectorLogic::InitService()
{
    const char* area = "Connector.InitService";
    vk::TStepContext steps{QLatin1String(area)};
    // A failure is told by the caller, which ends the program; the steps say where it stood.
    if (!FConsoleMode) {
        // With a console the program directory stays as it is; otherwise the recorded one replaces
        // it, and an empty record changes nothing.
        steps.Step(QStringLiteral("reading registry"));
        const QString directory = RecordedServiceDirectory();
        if (!directory.isEmpty()) {
            // Set first, as the log directory on the next line is built from ProgramDir().
            vk::SetProgramDir(directory);
            vk::SetLogDir(vk::ProgramDir() + QStringLiteral("logs") + vk::platform::PathDelim());
        }
    }
    steps.Step(QStringLiteral("reading config"));
    FStore.LoadConfig();
    steps.Step(QStringLiteral("starting logging"));
    vk::StartAppLogging(QLatin1String(ServiceModuleName), false);
    const QString rule(54, QLatin1Char('='));
    AppLogInfo(1, rule, area);
    AppLogInfo(1, QStringLiteral("KestrelRPro9Service.exe:      ") + FileVersionOf(ProgramFilePath(ServiceModuleName)), "");
    AppLogInfo(1, QStringLiteral("KestrelRPro9Configurator.exe: ") + FileVersionOf(ProgramFilePath(ConfiguratorModuleName)), "");
    AppLogInfo(1, QStringLiteral("Loglevel: ") + QString::number(vk::GetAppLogLevel()), "");
    AppLogInfo(1, "Configuration:", area);
    AppLogInfo(1, rule, area);
    AppLogInfo(1, FStore.ConfigLog(), area);  // passwords are masked in ConfigLog
    AppLogInfo(1, rule, area);
    steps.Step(QStringLiteral("setting timer interval"));
    if (!FOneShot)
        SetTimerInterval();
    AppLogExit(9, area);
}

// The return value and FDatabaseReady are two different answers. The function returns true once
// the queries have gone through, even when the local UPC column is missing; FDatabaseReady is true
// only if that column exists too. A failure is caught here and left as text in FLastDatabaseError.
bool TdlgConnectorLogic::InitDatabase()
{
    const char* area = "Connector.TKestrelRPro9Connector.InitDatabase";
    AppLogEnter(1, area);
    bool result = false;
    // The readiness a run acts on is this check's alone: a database that
    // answered the run before may fail now.
    FDatabaseReady = false;
    FLastDatabaseError.clear();
    try {
        {
            TSessionGuard session = OpenSessionTellingSupport(FNotices, FDatabase, Settings().DbHostName);
            // Read to see that the database answers; the facts are kept by the database layer.
            QString schemaVersion;
            QString buildNumber;
            GetRProVersion(session.Connection(), schemaVersion, buildNumber);
            int sbsNo = 0;
            int storeNo = 0;
            GetSbsAndStoreNo(session.Connection(), sbsNo, storeNo);
            FDatabaseReady = DoesLocalUPCExist(session.Connection());
            if (!FDatabaseReady) {
                FLastDatabaseError = QStringLiteral("The Retail Pro database has no column %1 (the local UPC); no run can read the "
                                                    "inventory until it exists")
                                         .arg(QLatin1String(LocalUpcColumnText));
                vk::AppLogErr(FLastDatabaseError, area);
            }
            result = true;
            // Reached only when all the queries went through; after an exception the session is
            // left to the guard's destructor.
            session.Release();
        }
        FBatchPath = BatchDirectory() + vk::platform::PathDelim();
        if (!QDir(FBatchPath).exists() && !QDir().mkpath(FBatchPath))
            throw vk::Exception(QStringLiteral("Unable to create the batch directory ") + FBatchPath);
    } catch (const std::exception& e) {
        FLastDatabaseError = vk::ExceptionMessage(e);
        vk::AppLogExc(e, area);
    }
    AppLogExit(1, area);
    return result;
}

void TdlgConnectorLogic::WaitForOracleSettle()
{
    // An embedded database file is served without the wait, however short the uptime.
    if (!FDatabase.EmbeddedFile().isEmpty())
        return;  // only an Oracle server starting with the machine needs the time
    const int seconds = OracleSettleSeconds(FUptime());  // 64 bits: no wrap after 49.7 days
    if (seconds > 0) {
        AppLog(1, QStringLiteral("Pausing %1 seconds past system start time to allow Oracle to settle...").arg(seconds),
               LogType::Info, "Connector.Enable");
        // Pause multiplies by FPauseScale, so the real wait equals the seconds logged above only
        // at a scale of 1. A stop cuts it short, which is why Enable looks at FClosing right after
        // this method.
        Pause(int(seconds * 1000));
        AppLog(1, "Oracle pause completed, continuing.", LogType::Info, "Connector.Enable");
    }
}

// Can be called again after Disable. A stop may arrive during any of the waits in here, so
// FClosing is checked anew before each stage, and the timers start only if it is still clear at
// the end.
void TdlgConnectorLogic::Enable()
{
    const char* area = "Connector.Enable";
    AppLogEnter(1, area);
    vk::TStepContext steps{QLatin1String(area)};
    // A failure is told by the caller, which ends the program; the steps say where it stood.
    FClosing = false;
    // Must come before the look at FShutDown. Shutdown sets FShutDown first and then FClosing: if
    // it came before this point, the check below closes again; if it comes later, its own Disable
    // does so. Checking first and resetting afterwards could lose a shutdown.
    FStopWait.Reset();
    if (FShutDown) {  // a shutdown that came meanwhile stays in force
        FClosing = true;
        FStopWait.Wake();
    }
    FProcessing = false;
    if (!FDatabaseReady) {
        steps.Step(QStringLiteral("starting database connection"));
        WaitForOracleSettle();
        if (FClosing) {
            AppLog(0, "Service is closing... aborting database connection...", LogType::Warning, area);
        } else {
            // Takes the return value, so a database that answers without the local UPC column
            // counts as ready here. The notifier step below tells that case apart by
            // LocalUpcExists, and each run checks again for itself.
            FDatabaseReady = InitDatabase();
            if (FDatabaseReady)
                AppLog(1, "Database connection established", LogType::Info, area);
            else
                AppLog(1, "Database is not ready; pausing...", LogType::Warning, area);
        }
    }
    if (!FClosing) {
        steps.Step(QStringLiteral("creating directories"));
        FBatchPath = BatchDirectory() + vk::platform::PathDelim();
        FBackupPath = MakeBatchDirectories(area);
        steps.Step(QStringLiteral("loading config"));
        // Tries until the configuration loads or FClosing is set, with a pause of two seconds
        // (times FPauseScale) between attempts.
        while (!FClosing && !FStore.LoadConfig()) {
            AppLog(0, "Configuration not found.  Pausing...", LogType::Error, "");
            Pause(2000);
        }
        FRunRequests.ForgetTakenUp();
    }
    if (FClosing) {
        AppLog(0, "Service is closing... aborting startup...", LogType::Warning, area);
    } else {
        steps.Step(QStringLiteral("instantiating notifier"));
        vk::TSupportNotifier notifier = ConnectorNotifier();
        // The first alert is for a database that gave no answer, the second for one that answered
        // but lacks the column; at most one of them is sent.
        if (!FDatabaseReady)
            notifier.Alert(FNotices.ClientID(), 1, QStringLiteral("The database was not ready."), QLatin1String(area));
        else if (!FDatabase.Facts().LocalUpcExists)
            notifier.Alert(FNotices.ClientID(), 1,
                           QStringLiteral("The database was not ready: it has no column %1.").arg(QLatin1String(LocalUpcColumnText)),
                           QLatin1String(area));
        if (Settings().NotifyOnStartup) {
            steps.Step(QStringLiteral("sending start-up notification"));
            notifier.Alert(FNotices.ClientID(), 1, QStringLiteral("The Kestrel service has restarted."), QLatin1String(area));
        }
        steps.Step(QStringLiteral("freeing notifier"));
    }
    // Asked again because a stop may have come while the alerts were being sent; the timers must
    // not start after it.
    if (FClosing) {
        AppLog(0, "Service is closing... aborting startup...", LogType::Warning, area);
    } else {
        steps.Step(QStringLiteral("turning on timers"));
        tmProcess.start();
        tmIdle.start();
        FEnabled = true;
        AppLog(1,
               QStringLiteral("Connector logic enabled, awaiting trigger.  Process timer interval currently set to %1 seconds")
                   .arg(tmProcess.interval() / 1000),
               LogType::Info, area);
    }
    AppLogExit(9, area);
}

// FClosing is set before the wake, so that a thread released from its pause finds the flag already
// up. The timers are not touched: a tick that still arrives sees FClosing, stops its timer and
// does no work.
void TdlgConnectorLogic::Disable()
{
    FDatabaseReady = false;
    FClosing = true;
    FEnabled = false;
    FStopWait.Wake();
}

// Unlike Disable alone this outlasts a later Enable, which clears FClosing but puts it back when
// FShutDown is set. The flag has to be set before Disable runs for that to hold.
void TdlgConnectorLogic::Shutdown()
{
    FShutDown = true;
    Disable();
}

// Returns at once; the start happens in EnableNow when the timer fires in the event loop. A second
// call replaces the wait still running. The product is formed in 64 bits, so 30 seconds at a scale
// of 1 give 30000 ms.
void TdlgConnectorLogic::EnableAfter(int ASeconds)
{
    tmStart.setInterval(int(qint64(ASeconds) * 1000 * FPauseScale));
    tmStart.start();
}

// Runs from a timer's slot, and an exception must not escape into Qt's event loop, so it is turned
// into the text of EnableFinished: the message, with the step in parentheses when known. An empty
// text means that Enable threw nothing, which is also so when a stop cut the start short.
void TdlgConnectorLogic::EnableNow()
{
    emit EnableStarted();
    try {
        Enable();
        emit EnableFinished(QString());
    } catch (const std::exception& e) {
        const QString where = vk::ExceptionContext(e);
        emit EnableFinished(where.isEmpty() ? vk::ExceptionMessage(e) : QStringLiteral("%1 (%2)").arg(vk::ExceptionMessage(e), where));
    }
}

// Kept apart from Disable because a QTimer may be stopped only from the thread it lives in, while
// Disable merely sets flags and wakes the wait.
void TdlgConnectorLogic::StopTimers()
{
    tmStart.stop();
    tmProcess.stop();
    tmIdle.stop();
}

// Gives the delay still to be waited for by the caller. Once ScheduleByInterval has worked it into
// the next start it is 0, so that it is not spent twice: a setting of 120 gives 120 under the
// weekly schedule but 0 after an interval computation.
int TdlgConnectorLogic::ConnectDelaySeconds() const
{
    if (FConnectDelayFactored)
        return 0;
    if (Settings().DbConnectDelay < 0) {
        AppLog(0, QStringLiteral("The database connect delay %1 is negative; using 0").arg(Settings().DbConnectDelay),
               LogType::Warning, "Connector.TKestrelRPro9Connector.ServiceExecute");
        return 0;
    }
    return Settings().DbConnectDelay;
}

// Waits; Disable or a stop signal ends the wait at once.
void TdlgConnectorLogic::Pause(int AMilliseconds)
{
    // A stop that is already known skips the wait altogether. The scaled time is cut to whole
    // milliseconds, so a scale of 0 makes no pause.
    if (!ShuttingDown())
        FStopWait.WaitFor(int(AMilliseconds * FPauseScale));
}

void TdlgConnectorLogic::SetTitle(const QString& ATitle)
{
    FTitle = ATitle;
    emit TitleChanged(ATitle);
}

bool TdlgConnectorLogic::DebugOutput() const { return Settings().Debug || FDebugSwitch; }

// ----- the timers -------------------------------------------------------------------------------------------

void TdlgConnectorLogic::tmIdleTimer()
{
    // Stopped during the work and started again at the end, so the five seconds count from the end
    // of one check to the next. The early return below leaves it stopped; DoRun or the next Enable
    // starts it again.
    tmIdle.stop();
    // A tick never starts inside a run (the run lets its thread's events run
    // and switches the idle timer on again when it ends).
    if (FProcessing || FClosing)
        return;
    try {
        bool scheduleChanged = false;
        FStore.LoadConfig(scheduleChanged);
        FRunRequests.ForgetTakenUp();
        // An inactive process timer means that no run is being waited for, so there is nothing to
        // reschedule; a run request then stays in the settings until SetTimerInterval is next
        // called.
        if ((scheduleChanged || Settings().RunImmediate) && tmProcess.isActive()) {
            if (Settings().RunImmediate)
                AppLog(1, "Run Immediate detected; calling SetTimerInterval", LogType::Info, "tmIdleTimer");
            tmProcess.stop();
            try {
                SetTimerInterval();
            } catch (const std::exception& e) {
                // SetTimerInterval has already logged the error and told support before it threw;
                // here it only remains to keep a run due.
                LogSwallowed(QStringLiteral("tmIdleTimer"), QStringLiteral("setting timer interval"), e);
                RearmAfterFailure();
            }
            tmProcess.start();
        }
    } catch (const std::exception& e) {
        // Swallowed so that the restart below is reached and the configuration is tried again at
        // the next tick.
        LogSwallowed(QStringLiteral("tmIdleTimer"), QStringLiteral("checking the configuration"), e);
    }
    if (!FClosing)
        tmIdle.start();
}

void TdlgConnectorLogic::tmProcessTimer() { DoRun(); }

// Runs in the calling thread and returns when the run is over; true only for a completed run. It
// does not ask whether Enable was called, but after Disable or Shutdown it makes no run and
// returns false.
bool TdlgConnectorLogic::RunNow(TRunTrigger ATrigger)
{
    FRecorder.SetNextTrigger(ATrigger);
    tmProcess.stop();
    return DoRun();
}

// The frame of every run, timed or asked for. Whatever happens to the scan, control comes back
// here to compute the next start, restart the timers, close the record and emit RunEnded; only a
// run refused because of FClosing leaves earlier.
bool TdlgConnectorLogic::DoRun()
{
    const char* area = "Connector.tmProcessTimer";
    AppLogEnter(9, area);
    vk::TStepContext steps(QLatin1String(area), QStringLiteral("disabling timer"));
    // Failed is the starting value, so a run that breaks off before LogRunEnd, or skips its scan
    // for the database, counts as failed without anybody setting it.
    FLastRunOutcome = TRunOutcome::Failed;
    FLastRunClosingLine.clear();
    FLastRunFailureReason.clear();
    FLastRunWarnings.clear();
    FRestartingForMissingData = false;
    FTally.Clear();
    tmProcess.stop();
    tmIdle.stop();
    // This exit comes before the recorder's Begin and leaves both timers stopped; no RunEnded is
    // emitted for it.
    if (FClosing) {
        FLastRunOutcome = TRunOutcome::Interrupted;
        FLastRunFailureReason = QStringLiteral("the program was stopping; no run was made");
        AppLogExit(9, area);
        return false;
    }
    FProcessing = true;
    FLastRunFoundAnotherRun = false;
    FAbort = false;  // an abort of the run before must not end this one's wait for the lock
    // Held to the end of the run, past its journal line.
    TRunLock lock;
    // May wait for another run to end. Held and Failed both go on to the scan, while the other
    // results only note why nothing was done.
    const TRunLock::TResult locked = TakeRunLock(lock);
    // Pairs with End further down, which is reached on the paths with and without the lock alike.
    FRecorder.Begin();
    bool databaseNotReady = false;
    if (locked == TRunLock::TResult::Held || locked == TRunLock::TResult::Failed)
        databaseNotReady = !ScanUnderRunLock(steps);
    else
        NoteRunLockNotTaken(locked);
    // Every run ends by computing the next one, also a run that failed; a
    // one-shot run has no next one (and leaves a run request to the service).
    steps.Step(QStringLiteral("setting timer interval"));
    try {
        if (!FOneShot)
            SetTimerInterval();
    } catch (const std::exception& e) {
        LogSwallowed(area, steps.Current(), e);
        RearmAfterFailure();
    }
    // A stop during the run leaves both timers off, and only a new Enable starts them.
    if (!FClosing) {
        tmProcess.start();
        if (!tmIdle.isActive())
            tmIdle.start();
    }
    // Cleared only after the next start is computed, so NextRunChanged, emitted from within
    // SetTimerInterval, still says that a run is under way.
    FProcessing = false;
    // The two special texts go first because in both cases FLastRunOutcome is plain Failed, and
    // the record would not show that the database or another run was the reason.
    FRecorder.End(databaseNotReady          ? QLatin1String(RunOutcomeText::DatabaseNotReady)
                  : FLastRunFoundAnotherRun ? QLatin1String(RunOutcomeText::AnotherRunUnderWay)
                                            : RunOutcomeName(FLastRunOutcome),
                  FNextRun, MetricsScopeOf(Settings()));
    emit RunEnded(int(FLastRunOutcome), FTally.FailedUploadHost(), FDatabaseReady, FNextRun);
    AppLogExit(9, area);
    return FLastRunOutcome == TRunOutcome::Completed;
}

// The run's work once it holds the run lock; false when the database was
// not ready (the run then skipped its scan).
bool TdlgConnectorLogic::ScanUnderRunLock(vk::TStepContext& ASteps)
{
    const char* area = "Connector.tmProcessTimer";
    // Tells the catch block which kind of failure it has: before the session is open the run is
    // skipped, afterwards it has failed.
    bool sessionOpen = false;
    try {
        AppLog(1, "======Starting run========", LogType::Info, area);
        AppLog(1, QStringLiteral("Version:  ") + FVersionCaption, LogType::Info, area);
        AppLog(1, QStringLiteral("Build:    ") + FBuildCaption, LogType::Info, area);
        AppLog(1, QStringLiteral("Loglevel: ") + QString::number(vk::GetAppLogLevel()), LogType::Info, "");
        WarnOfDamagedConfig();
        CheckLastSuccessfulRun();
        // One session for the whole run: the database check shares it with the scan.
        ASteps.Step(QStringLiteral("getting session"));
        TSessionGuard session = OpenSessionTellingSupport(FNotices, FDatabase, Settings().DbHostName);
        sessionOpen = true;
        // The return value is left aside on purpose: it is true even without the local UPC column,
        // whereas FDatabaseReady is what the scan needs.
        InitDatabase();
        if (!FDatabaseReady)
            return SkipForDatabase();
        ASteps.Step(QStringLiteral("scanning inventory"));
        ScanInventory();
        ASteps.Step(QStringLiteral("releasing session"));
        // Comes before LogRunEnd, so an error while releasing goes to the catch block and the run
        // is not reported as completed.
        session.Release();
        LogRunEnd();
    } catch (const std::exception& e) {
        vk::AppLogExc(e, ASteps.Where());
        // With the session open the outcome stays Failed from DoRun and the closing line stays
        // empty; true is still returned, as the database was not what kept the run from its scan.
        FLastRunFailureReason = vk::ExceptionMessage(e);
        if (!sessionOpen) {  // the database cannot be reached: the run is skipped, not failed
            FDatabaseReady = false;
            FLastDatabaseError = vk::ExceptionMessage(e);
            return SkipForDatabase();
        }
    }
    return true;
}

// A run whose database is not ready does nothing but say so; false, for ScanUnderRunLock.
bool TdlgConnectorLogic::SkipForDatabase()
{
    const QString line = QStringLiteral("Database could not be properly accessed; skipping this run...");
    AppLog(0, line, LogType::Warning, "Connector.tmProcessTimer");
    // The outcome is not touched and stays Failed; the false below is what lets DoRun record the
    // database as the reason.
    SetClosingLine(line, FLastDatabaseError);
    return false;
}

// How long a run waits for the program directory's run lock: another
// process's run, or a Push Last, may be writing or sending the batches.
int TdlgConnectorLogic::RunLockWaitMs() const
{
    return int((FOneShot ? RunLockWaitRunOnceSeconds : RunLockWaitScheduledSeconds) * 1000 * FPauseScale);
}

// A lock file that cannot be had at all (a read-only directory) costs the
// run nothing but a warning: a directory no run can write holds no batch of another.
TRunLock::TResult TdlgConnectorLogic::TakeRunLock(TRunLock& ALock)
{
    // The first callback does the waiting and returns true to give up. StopRequested is asked
    // besides the wait itself because it also covers FAbort, which DoRun has cleared just before.
    return ALock.Take(
        QStringLiteral("this run"), "Connector.tmProcessTimer", RunLockWaitMs(),
        [this](int AMs) { return FStopWait.WaitFor(AMs) || StopRequested(); },
        [this] { SetTitle(QStringLiteral("Waiting for another run to end")); });
}

// A run that did not get the lock does nothing but say why.
void TdlgConnectorLogic::NoteRunLockNotTaken(TRunLock::TResult AResult)
{
    const char* area = "Connector.tmProcessTimer";
    // FLastRunFoundAnotherRun stays false here, so the record shows an interrupted run, not one
    // that found another under way.
    if (AResult == TRunLock::TResult::Stopped) {
        FLastRunOutcome = TRunOutcome::Interrupted;
        const QString line = QStringLiteral("The run was stopped while it waited for another run to end; it did nothing");
        AppLog(0, line, LogType::Warning, area);
        SetClosingLine(line, QStringLiteral("a stop request ended the wait for another run"));
        return;
    }
    FLastRunFoundAnotherRun = true;
    FLastRunOutcome = TRunOutcome::Failed;
    const QString line = RunLockBusyText(QStringLiteral("This run"), RunLockWaitMs());
    AppLog(0, line, LogType::Warning, area);
    SetClosingLine(line, line);
}

// The closing line of a run that got through the scan, and its outcome: it
// names every kind of fault the run met.
void TdlgConnectorLogic::LogRunEnd()
{
    const char* area = "Connector.tmProcessTimer";
    // The tally holds what each client's scan reported, and the stop state is added at this
    // moment. The outcome then picks the log level: information for a completed run, a warning for
    // an interrupted one, an error for the rest.
    FLastRunOutcome = FTally.Outcome(StopRequested());
    const TRunClosing closing = RunClosing(FLastRunOutcome, FTally, FRecorder.Run(), FRestartingForMissingData);
    if (FLastRunOutcome == TRunOutcome::Completed)
        AppLog(1, closing.Line, LogType::Info, area);
    else if (FLastRunOutcome == TRunOutcome::Interrupted)
        AppLog(0, closing.Line, LogType::Warning, area);
    else
        vk::AppLogErr(closing.Line, area);
    SetClosingLine(closing.Line, closing.Reason);
}

void TdlgConnectorLogic::SetClosingLine(const QString& ALine, const QString& AReason)
{
    FLastRunClosingLine = ALine;
    FLastRunFailureReason = AReason;
}

// A warning that changes what the run does: in the log, and kept for the run's summary.
void TdlgConnectorLogic::NoteRunWarning(const QString& AText, const char* AArea)
{
    AppLog(0, AText, LogType::Warning, AArea);
    FLastRunWarnings << AText;
}

// A damaged file's lost lines read as a missing line reads: a flag that is
// on by default is then off (no e-mail upload, say) and the run still completes.
void TdlgConnectorLogic::WarnOfDamagedConfig()
{
    if (const QString warning = FStore.LastConfigDamageWarning(); !warning.isEmpty())
        NoteRunWarning(warning, "Connector.tmProcessTimer");
}

// When the schedule itself cannot be computed, try again after the default interval.
void TdlgConnectorLogic::RearmAfterFailure()
{
    // Ten minutes in milliseconds. The timer and the announced time are set from the same figure
    // so that they agree; starting the timer is left to the caller.
    tmProcess.setInterval(600000);
    SetNextRun(FClock->Now().addMSecs(600000));
}

// Alerts support when the last upload is more than two days old, dates being counted in days: with
// a last upload at 45000.25 nothing is sent at 45002.20, but an alert goes out at 45002.30. No
// recorded upload (0) and upload by e-mail are left out. It runs at the start of each scan run, so
// the alert repeats while the state lasts, and its own failure does not stop the run.
void TdlgConnectorLogic::CheckLastSuccessfulRun()
{
    try {
        const TDateTime last = Settings().LastSuccessfulUpload;
        const QDateTime lastTime = vk::DateTimeToQt(last);
        if (last > 0 && vk::Now() - 2.0 > last && !Settings().UseEmailToUploadFiles) {
            vk::TSupportNotifier notifier = ConnectorNotifier();
            notifier.Alert(FNotices.ClientID(), 1,
                           QStringLiteral("No successful uploads since ") + lastTime.toString(QStringLiteral("MM-dd-yyyy hh:mm:ss")),
                           QStringLiteral("CheckLastSuccessfulRun"));
        }
    } catch (const std::exception& e) {
        LogSwallowed(QStringLiteral("CheckLastSuccessfulRun"), QStringLiteral("checking the last upload"), e);
    }
}

// ----- the schedule ------------------------------------------------------------------------------------------------

void TdlgConnectorLogic::SetNextRun(const QDateTime& ANextRun)
{
    FNextRun = ANextRun;
    emit NextRunChanged(ANextRun, FProcessing);
}

// Sets the interval and the next start but does not start the timer; the callers do that. A run
// request goes before either schedule. Errors are logged, told to support and thrown on: the idle
// tick and DoRun answer with RearmAfterFailure, while in InitService they end the construction.
void TdlgConnectorLogic::SetTimerInterval()
{
    const char* area = "Connector.SetTimerInterval";
    AppLogEnter(9, area);
    try {
        AppLog(2, "Calculating next start time", LogType::Info, area);
        if (Settings().RunImmediate) {
            AppLog(1, "Run Immediate detected; setting run time to Now", LogType::Info, area);
            SetNextRun(FClock->Now());
            FRecorder.SetNextTrigger(TRunTrigger::RunRequest);
            // One second from the timer's start, practically at once, yet the run still begins
            // from the event loop and not inside this computation.
            tmProcess.setInterval(1000);
            // The request is used up here. If it stayed, the computation at the end of the
            // requested run would find it again and runs would follow one another without end.
            Settings().RunImmediate = false;
            FRunRequests.Consume();
        } else if (Settings().ScanScheduling == 1) {
            ScheduleWeekly();
        } else {
            // Any value other than 0 and 1 is treated as 0, with a line in the log, so an unknown
            // setting still leads to a next run.
            if (Settings().ScanScheduling != 0)
                AppLog(1, "Schedule type is invalid!  Switching to schedule by interval...", LogType::Info, area);
            ScheduleByInterval();
        }
        SetTitle(QStringLiteral("Idle.  Next run will start at %1, timer set to %2 seconds")
                     .arg(DateTimeText(FNextRun))
                     .arg(tmProcess.interval() / 1000));
        AppLog(1, FTitle, LogType::Info, area);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, area);
        FNotices.SendSupportException(e, QLatin1String(area));
        throw;
    }
    AppLogExit(9, area);
}

void TdlgConnectorLogic::ScheduleByInterval()
{
    const char* area = "Connector.SetTimerInterval";
    AppLog(1, "Scheduling by interval", LogType::Info, area);
    // The configured delay is taken into account at each computation (the
    // pause before the start then need not wait for it); the setting itself
    // keeps its value.
    const qint64 delay = std::max(0, Settings().DbConnectDelay);
    // From now on ConnectDelaySeconds returns 0, as the delay is part of the start computed below.
    FConnectDelayFactored = true;
    const TNextRun run = NextRunByInterval(FClock->Now(), FClock->Zone(), Settings().ScanInterval, Settings().SleepBegin,
                                           Settings().SleepEnd, delay);
    if (run.ScanIntervalReplaced)
        AppLog(0,
               QStringLiteral("The scan interval %1 ms is below one minute; using %2").arg(Settings().ScanInterval).arg(run.UsedScanIntervalMs),
               LogType::Warning, area);
    if (delay > 0)
        AppLog(1, QStringLiteral("Factoring in Oracle delay of %1 seconds").arg(delay), LogType::Info, area);  // already seconds
    if (run.AfterSleepPeriod)
        AppLog(1, QStringLiteral("Next run will be after the configured sleep period, starting at ") + DateTimeText(run.At),
               LogType::Info, area);
    // QTimer takes its interval as an int of milliseconds, which reaches to about 24.8 days.
    tmProcess.setInterval(int(run.IntervalMs));
    SetNextRun(run.At);
}

void TdlgConnectorLogic::ScheduleWeekly()
{
    const char* area = "Connector.SetTimerInterval";
    AppLog(1, "Scheduling by configured times", LogType::Info, area);
    // Read once, so the target and the day and time in the log line belong to the same moment,
    // even across midnight.
    const QDateTime now = FClock->Now();
    const TNextRun run = NextRunWeekly(now, FClock->Zone(), Settings().WeeklyTimes);
    // A target above 0 means that a configured time was found. The logged day counts from Sunday
    // as 1: Qt's 7 for Sunday gives 7 % 7 + 1 = 1 and its 6 for Saturday gives 7. The time is a
    // fraction of the day, so 18:00 shows as 0.7500.
    if (run.WeeklyTarget > 0)
        AppLog(9,
               QString::asprintf("Calculating next interval: target=[%5.4f] thisday=[%d] thistime=[%5.4f]", run.WeeklyTarget,
                                 now.date().dayOfWeek() % 7 + 1, now.time().msecsSinceStartOfDay() / 86400000.0),
               LogType::Info, area);
    else
        AppLog(9, "No times configured, setting next batch in 24 hours", LogType::Info, area);
    tmProcess.setInterval(int(run.IntervalMs));
    SetNextRun(run.At);
}

// ----- the scan ------------------------------------------------------------------------------------------------------

bool TdlgConnectorLogic::StopRequested() const { return FAbort || ShuttingDown(); }

// FAbort is left out: it ends the current run but not the program, so pauses and the next schedule
// must not take it for a shutdown.
bool TdlgConnectorLogic::ShuttingDown() const { return FClosing || vk::platform::StopSignalReceived(); }

void TdlgConnectorLogic::ScanInventory()
{
    const char* area = "ScanInventory";
    AppLogEnter(5, area);
    vk::TStepContext steps{QLatin1String(area)};
    try {
        if (Settings().ClientIDList.isEmpty()) {
            NoteRunWarning(QStringLiteral("No client IDs were found.  The system hasn't been properly configured."), area);
        } else {
            Settings().LastQuery = vk::Now();
            FAbort = false;
            steps.Step(QStringLiteral("building client list"));
            const TClientWorkList work = kestrel::BuildClientList(Settings().ClientIDList);
            // A refused entry does not stop the others: it is logged, reported and tallied, and
            // the accepted clients are scanned all the same.
            for (const QString& refusal : work.Refusals) {
                vk::AppLogErr(refusal, area);
                FNotices.SendSupportError(refusal, QLatin1String(area));
                FTally.NoteRefusedClient();
            }
            FRecorder.NoteRefusedClients(work.Refused);
            const QString vendorFilter = kestrel::BuildVendorFilter(Settings().VendorList);
            if (work.Clients.isEmpty() && work.Refusals.isEmpty())
                NoteRunWarning(QStringLiteral("No configured stores were found.  The system hasn't been properly configured."), area);
            TClientScan scan(FStore, ScanRun());
            for (qsizetype i = 0; i < work.Clients.size(); ++i) {
                const TClientWork& client = work.Clients[i];
                // Looked at between clients; within a client the scan can ask through the Aborted
                // and ShuttingDown callbacks. Clients already done keep their results in the
                // tally.
                if (StopRequested()) {
                    AppLog(1, "Stopping scan in progress in order to close app", LogType::Info, area);
                    break;
                }
                // The position is counted from 1 for display: the first of three clients is
                // announced as 1 of 3.
                emit ClientScanStarted(client.ClientID, int(i) + 1, int(work.Clients.size()));
                const TClientScanResult result = scan.Scan(client, vendorFilter);
                FTally.NoteClient(result);
                FRecorder.NoteClient(client.ClientID, result);
            }
            AppLog(9, "Processing completed.", LogType::Info, area);
        }
    } catch (const std::exception& e) {
        // Support is told here, where the step is known; ScanUnderRunLock catches the rethrown
        // error and writes the log line.
        FNotices.SendSupportException(e, steps.Where());
        throw;  // the run's one line for it is the run's
    }
    AppLogExit(9, area);
}

// ----- batch records ---------------------------------------------------------------------------------------------------

TClientScanRun TdlgConnectorLogic::ScanRun()
{
    // The callbacks hold this object's pointer, so the result must not outlive it. Session,
    // BackupPath and Debug are read once now, which requires the run's session to be open already,
    // as it is when ScanUnderRunLock calls ScanInventory.
    TClientScanRun run;
    run.Aborted = [this] { return FAbort.load(); };
    run.ShuttingDown = [this] { return ShuttingDown(); };
    run.SetTitle = [this](const QString& ATitle) { SetTitle(ATitle); };
    run.RestartForMissingData = [this] {
        AppLog(0, "Database issues detected; restarting service in 10 seconds...", LogType::Error, "ScanInventory");
        Pause(10000);
        // Both flags are set before the exit handler is called. EndProgram may end the process
        // there and then, or only queue the exit and return; in the second case the run goes on to
        // LogRunEnd, which needs the first flag for its closing line.
        FRestartingForMissingData = true;
        FAbort = true;  // no further client in this run
        FExitHandler(1);
    };
    run.ReportConfigSaveFailure = [this](const std::exception& AError, const QString& AMethod) { FRunRequests.ReportSaveFailure(AError, AMethod); };
    run.Session = FDatabase.Session();
    run.BackupPath = FBackupPath;
    run.Debug = DebugOutput();
    return run;
}

}  // namespace kestrel
