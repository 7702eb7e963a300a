// KestrelRPro9Service: the connector service program.
//
//   KestrelRPro9Service                 service mode (foreground, under systemd)
//   KestrelRPro9Service -console        the same logic with a window (KestrelRPro9ServiceConsole, started in its place)
//   KestrelRPro9Service -runonce        one run at once, then exit (0 completed, 2 failed, 3 an upload failed, 4 no configuration,
//                                       5 another run was under way throughout the wait)
//   KestrelRPro9Service -INSTALL|-UNINSTALL [-SILENT]
//   other switches: -debug, -database=FILE, -loglevel=N, -logmachine=Y, -tracelogdir=DIR
//   -help, --help, --version; anything else is refused (exit code 2)

#include "uVkFileAccess.h"
#include "uKestrelStartUp.h"
#include "uVkFileVersion.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelRPro9Service.h"
#include "uKestrelRunOnceSummary.h"
#include "uKestrelServiceSwitches.h"
#include "uVkJournalSink.h"
#include "uVkLogging.h"
#include "uVkServiceHost.h"
#include "uVkSwitches.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

KESTREL_EMBED_FILE_VERSION(KESTREL_FILE_VERSION_TEXT)

namespace {

// -console: the window lives in a program of its own beside this one, so that
// the service itself carries no widget or graphics library. It replaces this
// process and takes the same switches; returns only when it cannot start.
int StartConsoleProgram(char* argv[])
{
    const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                              QLatin1String(kestrel::ConsoleProgramName));
    argv[0] = const_cast<char*>(path.constData());
    ::execv(path.constData(), argv);
    const int error = errno;
    std::fprintf(stderr, "KestrelRPro9Service: the console window program %s could not be started: %s\n", path.constData(),
                 std::strerror(error));
    return 1;
}

// Exit codes of -runonce.
enum TRunOnceExit {
    RunOnceCompleted = 0,     // every batch written, every configured upload done
    RunOnceError = 1,         // the program could not start the run (or restarts on missing data)
    RunOnceFailed = 2,        // the database was not ready, a client got no batch, or a stop ended the run
    RunOnceUploadFailed = 3,  // every batch written, but an upload failed
    RunOnceNoConfig = 4,      // no usable configuration file
    RunOnceBusy = 5,          // another run held the program directory's run lock for the whole wait: nothing was done
};

// The run's outcome on the terminal: what it did on standard output, why it
// failed and its warnings on standard error; the log has the details.
void PrintRunOnceSummary(const kestrel::TdlgConnectorLogic& ALogic)
{
    const kestrel::TRunOnceSummary summary = kestrel::RunOnceSummary(ALogic.LastRun(), ALogic.LastRunClosingLine(),
                                                                     ALogic.LastRunFailureReason(), ALogic.LastRunWarnings());
    for (const QString& line : summary.Out)
        std::fprintf(stdout, "KestrelRPro9Service: %s\n", qPrintable(line));
    std::fflush(stdout);
    for (const QString& line : summary.Err)
        std::fprintf(stderr, "KestrelRPro9Service: %s\n", qPrintable(line));
    if (!summary.Err.isEmpty() || !ALogic.LastRunFailureReason().isEmpty())
        std::fprintf(stderr, "KestrelRPro9Service: the log in %s tells more\n", qPrintable(vk::LogDir()));
}

int RunOnce(const kestrel::TServiceRunOptions& AOptions)
{
    kestrel::TConfigStore store;
    kestrel::TKestrelDatabase database;
    database.SetEmbeddedFile(AOptions.DatabaseFile);
    kestrel::TdlgConnectorLogic logic(store, database, true, true);
    logic.SetDebugSwitch(AOptions.Debug);
    // SIGTERM and SIGINT end the run at its next check, as in service mode:
    // a batch not yet complete is removed and the exit code tells of the stop.
    vk::platform::TStopRequestWatcher stopRequests;
    QObject::connect(&stopRequests, &vk::platform::TStopRequestWatcher::StopRequested, &logic, [&logic] { logic.Disable(); });
    // A file of no known setting is foreign or garbled: a run on defaults alone
    // would have nothing to do and say it completed.
    if (!store.LoadConfig() || store.LastConfigHeldNoSetting()) {
        const QString message =
            QStringLiteral("No usable configuration file \"%1\" (missing, empty, unreadable or holding no known setting); nothing was run")
                .arg(kestrel::ConfigFilePath());
        vk::AppLogErr(message, "RunOnce");
        std::fprintf(stderr, "KestrelRPro9Service: %s\n", qPrintable(message));
        return RunOnceNoConfig;
    }
    // "restartonmissingdata" ends the program with exit code 1 once the run has
    // stopped: after its journal line and its lines on the terminal.
    std::optional<int> endRequested;
    logic.SetExitHandler([&endRequested](int ACode) { endRequested = ACode; });
    logic.Enable();
    logic.RunNow();
    logic.Disable();
    PrintRunOnceSummary(logic);
    if (endRequested)
        return *endRequested;
    if (logic.LastRunFoundAnotherRun())
        return RunOnceBusy;
    switch (logic.LastRunOutcome()) {
    case kestrel::TRunOutcome::Completed:
        return RunOnceCompleted;
    case kestrel::TRunOutcome::UploadFailed:
        return RunOnceUploadFailed;
    case kestrel::TRunOutcome::Failed:
    case kestrel::TRunOutcome::Interrupted:
        break;
    }
    return RunOnceFailed;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before any file is made: logs, batches and the configuration are the
    // service account's and its group's, never other users'.
    vk::platform::RestrictNewFilesToOwnerAndGroup();
    const QStringList given = vk::GivenArguments(argc, argv);
    if (const std::optional<int> code = kestrel::CheckServiceSwitches(given, KESTREL_FILE_VERSION_TEXT))
        return *code;
    using TMode = kestrel::TServiceRunOptions::TMode;
    const kestrel::TServiceRunOptions options = kestrel::ReadServiceRunOptions(given);
    QCoreApplication app(argc, argv);
    if (options.Mode == TMode::Console)
        return StartConsoleProgram(argv);
    vk::ApplyLogSwitches(options.Log);
    // Under systemd the warnings and errors also go to the journal.
    if (vk::StandardErrorIsJournal())
        vk::SetJournalSink(STDERR_FILENO);
    kestrel::Init(QString::fromLatin1(kestrel::ServiceModuleName));

    int code = 0;
    try {
        if (options.Mode == TMode::Install) {
            kestrel::TKestrelRPro9Connector(options.Silent).ServiceAfterInstall();
        } else if (options.Mode == TMode::Uninstall) {
            kestrel::TKestrelRPro9Connector service(options.Silent);
            service.ServiceBeforeUninstall();
            service.ServiceAfterUninstall();
        } else if (options.Mode == TMode::RunOnce) {
            code = RunOnce(options);
        } else {
            kestrel::TKestrelRPro9Connector service;
            service.Database().SetEmbeddedFile(options.DatabaseFile);
            service.SetDebugSwitch(options.Debug);
            service.ServiceStart();
            code = service.ServiceExecute();
        }
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "KestrelRPro9Service");
        std::fprintf(stderr, "KestrelRPro9Service: %s\n", qPrintable(vk::ExceptionMessage(e)));
        code = 1;
    }
    kestrel::Done();
    return code;
}
