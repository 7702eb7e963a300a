/*
 * Takes the connector logic through the life of a systemd service: installation, start, execution,
 * stop and removal. ServiceStart makes the logic, and ServiceExecute then runs it on a thread of
 * its own while the calling thread's event loop takes stop requests and the logic's signals.
 * ServiceStop sets FStopRequested, disables the logic and quits that loop, after which
 * ServiceExecute ends the logic's thread and returns the exit code. Installation and removal make
 * a logic too, but only initialise it and never start its thread.
 */
#include "uKestrelRPro9Service.h"

#include "uVkPlatform.h"
#include "uVkRegistry.h"
#include "uVkServiceHost.h"
#include "uVkSystemdNotify.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelLogicThread.h"
#include "uKestrelServiceDirectory.h"
#include "uKestrelServiceStatus.h"
#include "uVkLogging.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace kestrel {

using vk::AppLog;
namespace LogType = vk::LogType;

namespace {
const char* const ExecuteArea = "Connector.TKestrelRPro9Connector.ServiceExecute";
}  // namespace

TKestrelRPro9Connector::TKestrelRPro9Connector(bool ASilent, QObject* AParent) : QObject(AParent), FSilent(ASilent) {}

TKestrelRPro9Connector::~TKestrelRPro9Connector() = default;

// Replaces any logic made before. The debug switch is kept in this object and has to be handed to
// each new logic.
void TKestrelRPro9Connector::MakeLogic()
{
    FLogic = std::make_unique<TdlgConnectorLogic>(FStore, FDatabase, false);
    FLogic->SetDebugSwitch(FDebugSwitch);
}

// Writes to standard output; the silent mode holds back only this text, not the log lines.
void TKestrelRPro9Connector::Message(const QString& AText) const
{
    if (!FSilent)
        std::printf("%s\n", qPrintable(AText));
}

void TKestrelRPro9Connector::ServiceAfterInstall()
{
    using namespace vk::platform;
    const QString name = QLatin1String(ServiceName);
    RegistryWriteString(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\") + name,
                        QStringLiteral("Description"), QLatin1String(ServiceDescription));
    // A registry file that cannot be written (a full disk) ends the installation
    // with its error and a non-zero exit code, the file unchanged.
    const QString programDir = IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
    // Comes before the unit is installed, so an error here leaves no new unit behind.
    RecordServiceDirectory(programDir);
    const QString account = InstallServiceUnit(name, QLatin1String(ServiceDisplayName), QCoreApplication::applicationFilePath(),
                                               programDir, ProductSetting(QStringLiteral("ServiceAccount"), QLatin1String(ServiceAccount)));
    MakeLogic();
    FLogic->InitService();
    AppLog(1, "Service installed.", LogType::Info, "");
    AppLog(1, "Registry key for execution path was created.", LogType::Info, "");
    FLogic.reset();
    // An empty account name means that the service runs as root, and is shown that way here and in
    // the message.
    AppLog(1, QStringLiteral("The service runs as %1.").arg(account.isEmpty() ? QStringLiteral("root") : account), LogType::Info, "");
    Message(QStringLiteral("The service %1 was installed (%2); it runs as %3.")
                .arg(name, ServiceUnitPath(name), account.isEmpty() ? QStringLiteral("root") : account));
}

// The logic made here stays alive until ServiceAfterUninstall has logged its last line and frees
// it.
void TKestrelRPro9Connector::ServiceBeforeUninstall()
{
    MakeLogic();
    FLogic->InitService();
    AppLog(1, "Uninstalling service", LogType::Info, "");
}

void TKestrelRPro9Connector::ServiceAfterUninstall()
{
    // Done first, so an exception here means that the removal is not logged or announced as done.
    vk::platform::RemoveServiceUnit(QLatin1String(ServiceName));
    AppLog(1, "Service uninstalled.", LogType::Info, "");
    FLogic.reset();
    Message(QStringLiteral("The service %1 was removed.").arg(QLatin1String(ServiceName)));
}

// Has to run before ServiceExecute, which uses FLogic without a test.
void TKestrelRPro9Connector::ServiceStart()
{
    MakeLogic();
    AppLog(1, "Service started.", LogType::Info, "");
}

// Blocks until the service ends. The result is 0 after a requested stop and 1 when the logic could
// not be enabled.
int TKestrelRPro9Connector::ServiceExecute()
{
    auto* watcher = new vk::platform::TStopRequestWatcher(this);
    connect(watcher, &vk::platform::TStopRequestWatcher::StopRequested, this, [this] { ServiceStop(); });
    int exitCode = 0;
    // The line `systemctl status` shows follows the logic from here on.
    TKestrelServiceStatus status(*FLogic, [this](const QString& AText) { NoteNotifyResult(vk::platform::NotifyStatus(AText)); });
    // The logic works on a thread of its own; this thread's event loop takes
    // the stop request, which ends the logic's waits and runs at once.
    TLogicThread logicThread(*FLogic);
    // A READY=1 the full notification socket did not take is tried again each
    // second, without waiting: until systemd has it, the start is not over.
    QTimer readyAgain;
    readyAgain.setInterval(1000);
    // Any result but a full queue ends the retries, a failure included. The status is asked for
    // anew each time, so a late notice carries the current line.
    connect(&readyAgain, &QTimer::timeout, this, [&readyAgain, &status] {
        if (vk::platform::NotifyReady(status.Current(), 0) != vk::platform::TNotifyResult::QueueFull)
            readyAgain.stop();
    });
    // Both signals are connected before EnableAfter is queued, so neither can be missed. With this
    // as the context object, the handlers run on this object's thread and not on the logic's.
    connect(FLogic.get(), &TdlgConnectorLogic::EnableStarted, this, [this] {
        AppLog(9, "Calling logic.Enable", LogType::Info, ExecuteArea);
        NoteNotifyResult(vk::platform::NotifyStatus(QStringLiteral("Starting: checking the database, the directories and the configuration")));
    });
    connect(FLogic.get(), &TdlgConnectorLogic::EnableFinished, this, [this, &status, &readyAgain](const QString& AError) {
        if (AError.isEmpty()) {
            AppLog(1, "Kestrel for Retail Pro 9 service entering execution loop", LogType::Info, ExecuteArea);
            // An empty error text means success. Only a full queue starts the timer; other results
            // are just noted.
            const vk::platform::TNotifyResult ready = vk::platform::NotifyReady(status.Current());
            NoteNotifyResult(ready);
            if (ready == vk::platform::TNotifyResult::QueueFull)
                readyAgain.start();
            return;
        }
        vk::AppLogErr(QStringLiteral("The service ends with exit code 1: %1. The service manager starts it again after 10 "
                                     "seconds, at most 5 times in 10 minutes.")
                          .arg(AError),
                      ExecuteArea);
        // Makes exec() below return 1, so the logic's thread is still ended in order before the
        // process exits.
        QCoreApplication::exit(1);  // systemd restarts a service that ended with a failure
    });
    const int delay = FLogic->ConnectDelaySeconds();
    AppLog(1, QStringLiteral("Pausing %1 seconds to allow Oracle to settle.").arg(delay), LogType::Info, ExecuteArea);
    NoteNotifyResult(vk::platform::NotifyStatus(QStringLiteral("Starting: pausing %1 seconds for the database to settle").arg(delay)));
    TdlgConnectorLogic* logic = FLogic.get();
    // Queued so that it runs on the logic's thread. A direct call would spend the delay on this
    // thread and keep its event loop from taking a stop request.
    QMetaObject::invokeMethod(logic, [logic, delay] { logic->EnableAfter(delay); }, Qt::QueuedConnection);
    // quit() has no effect before exec() has started, so a stop that came earlier is known only by
    // this flag; the exit code then stays 0.
    if (!FStopRequested)
        exitCode = QCoreApplication::exec();
    AppLog(1, "Kestrel for Retail Pro 9 service shutting down", LogType::Info, "");
    // Waits for a run under way and hands the logic back to this thread. The destructor of
    // logicThread calls Stop again, which returns at once because the thread no longer runs.
    logicThread.Stop();
    vk::AppLogExit(1, ExecuteArea);
    return exitCode;
}

// A notice systemd did not take is a WARNING, once an hour: a socket that
// stays full would otherwise put one in the log for every status line.
void TKestrelRPro9Connector::NoteNotifyResult(vk::platform::TNotifyResult AResult)
{
    using vk::platform::TNotifyResult;
    // Due() is asked last, so notices that were sent, or had no socket to go to, do not use up the
    // hourly warning.
    if (AResult == TNotifyResult::Sent || AResult == TNotifyResult::NoSocket || !FNotifyWarnings.Due())
        return;
    AppLog(0,
           QStringLiteral("A notice to systemd (NOTIFY_SOCKET=%1) was dropped: %2. The service goes on; further dropped "
                          "notices are not logged for an hour.")
               .arg(qEnvironmentVariable("NOTIFY_SOCKET"), vk::platform::NotifyResultText(AResult)),
           LogType::Warning, ExecuteArea);
}

void TKestrelRPro9Connector::ServiceStop()
{
    vk::AppLogEnter(9, "Connector.ServiceStop");
    AppLog(1, "Service stopping...", LogType::Info, "Connector.ServiceStop");
    FStopRequested = true;
    NoteNotifyResult(vk::platform::NotifyStopping());
    // There is no logic yet when the stop comes before ServiceStart.
    if (FLogic)
        FLogic->Disable();
    // Only asks the event loop to end; the wait for the logic's thread follows in ServiceExecute.
    QCoreApplication::quit();
    AppLog(1, "Service stopped", LogType::Info, "Connector.ServiceStop");
    vk::AppLogExit(9, "Connector.ServiceStop");
}

}  // namespace kestrel
