// KestrelRPro9Service: the connector service program.
//
//   KestrelRPro9Service                 service mode (foreground, under systemd)
//   KestrelRPro9Service -console        the same logic with a window
//   KestrelRPro9Service -runonce        one run at once, then exit (0 completed, 2 failed, 3 an upload failed, 4 no configuration)
//   KestrelRPro9Service -INSTALL|-UNINSTALL [-SILENT]
//   other switches: -debug, -database=FILE, -loglevel=N, -logmachine=Y, -tracelogdir=DIR
//   -help, --help, --version; anything else is refused (exit code 2)

#include "fConsoleWindow.h"
#include "uVkFileAccess.h"
#include "uVkFileVersion.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelRPro9Service.h"
#include "uVkJournalSink.h"
#include "uVkLogging.h"
#include "uVkServiceHost.h"
#include "uVkSwitches.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

KESTREL_EMBED_FILE_VERSION(KESTREL_FILE_VERSION_TEXT)

namespace {

bool HasSwitch(int argc, char* argv[], const char* AName)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return vk::FindCmdLineSwitch(args, QLatin1String(AName));
}

const char* const Usage =
    "Usage: KestrelRPro9Service [-console | -runonce | -INSTALL [-SILENT] | -UNINSTALL [-SILENT]]\n"
    "                           [-debug] [-database=FILE] [-loglevel=N] [-logmachine=Y|N] [-tracelogdir=DIR]\n"
    "  (no switch)   service mode: runs in the foreground until SIGTERM or SIGINT (systemd)\n"
    "  -console      the same logic with a small window (needs a display)\n"
    "  -runonce      one run now, then exit: 0 completed, 1 could not start, 2 failed,\n"
    "                3 an upload failed, 4 no usable configuration\n"
    "  -INSTALL      writes the systemd unit KestrelRPro9Connector and the registry values\n"
    "  -UNINSTALL    removes the unit\n"
    "  -help, --help this text; --version the program's version\n";

// Refuses what the program does not know, or a combination that names two
// modes, before anything is started; answers -help and --version. Returns
// the exit code when the program is to end here.
std::optional<int> CheckSwitches(const QStringList& AArgs)
{
    using Spec = vk::TSwitchSpec;
    QString refused = vk::RefusedSwitch(AArgs, {{"console"}, {"runonce"}, {"install"}, {"uninstall"}, {"silent"}, {"debug"},
                                                {"database", Spec::NeedsValue}, {"loglevel", Spec::NeedsValue},
                                                {"logmachine", Spec::NeedsValue}, {"tracelogdir", Spec::NeedsValue}});
    int modes = 0;
    for (const char* mode : {"console", "runonce", "install", "uninstall"})
        modes += vk::FindCmdLineSwitch(AArgs, QLatin1String(mode)) ? 1 : 0;
    if (refused.isEmpty() && modes > 1)
        refused = QStringLiteral("-console, -runonce, -INSTALL and -UNINSTALL exclude each other");
    if (const std::optional<int> answered = vk::AnswerSwitches(AArgs, refused, "KestrelRPro9Service", Usage, KESTREL_FILE_VERSION_TEXT))
        return answered;
    if (vk::FindCmdLineSwitch(AArgs, QStringLiteral("console")) && !vk::DisplayAvailable()) {
        std::fputs("KestrelRPro9Service: there is no display for -console; run the service without it "
                   "(service mode) or -runonce\n",
                   stderr);
        return 2;
    }
    return std::nullopt;
}

// Exit codes of -runonce.
enum TRunOnceExit {
    RunOnceCompleted = 0,     // every batch written, every configured upload done
    RunOnceError = 1,         // the program could not start the run (or restarts on missing data)
    RunOnceFailed = 2,        // the database was not ready, a client got no batch, or a stop ended the run
    RunOnceUploadFailed = 3,  // every batch written, but an upload failed
    RunOnceNoConfig = 4,      // no usable configuration file
};

int RunOnce()
{
    kestrel::TdlgConnectorLogic logic(true);
    // SIGTERM and SIGINT end the run at its next check, as in service mode:
    // a batch not yet complete is removed and the exit code tells of the stop.
    vk::platform::TStopRequestWatcher stopRequests;
    QObject::connect(&stopRequests, &vk::platform::TStopRequestWatcher::StopRequested, &logic, [&logic] { logic.Disable(); });
    // A file of no known setting is foreign or garbled: a run on defaults alone
    // would have nothing to do and say it completed.
    if (!kestrel::LoadConfig() || kestrel::LastConfigHeldNoSetting()) {
        const QString message =
            QStringLiteral("No usable configuration file \"%1\" (missing, empty, unreadable or holding no known setting); nothing was run")
                .arg(kestrel::ConfigFilePath());
        vk::AppLogErr(message, "RunOnce");
        std::fprintf(stderr, "KestrelRPro9Service: %s\n", qPrintable(message));
        return RunOnceNoConfig;
    }
    logic.Enable();
    logic.RunNow();
    logic.Disable();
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
    {
        QStringList given;
        for (int i = 1; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        if (const std::optional<int> code = CheckSwitches(given))
            return *code;
    }
    const bool console = HasSwitch(argc, argv, "console");
    std::unique_ptr<QCoreApplication> app =
        console ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    vk::ReadLogSwitches(args);
    kestrel::ReadDatabaseSwitch(args);
    kestrel::DebugSwitch = HasSwitch(argc, argv, "debug");
    // Under systemd the warnings and errors also go to the journal.
    if (vk::StandardErrorIsJournal())
        vk::SetJournalSink(STDERR_FILENO);
    kestrel::Init(QString::fromLatin1(kestrel::ServiceModuleName));

    int code = 0;
    try {
        if (HasSwitch(argc, argv, "install")) {
            kestrel::TKestrelRPro9Connector(HasSwitch(argc, argv, "silent")).ServiceAfterInstall();
        } else if (HasSwitch(argc, argv, "uninstall")) {
            kestrel::TKestrelRPro9Connector service(HasSwitch(argc, argv, "silent"));
            service.ServiceBeforeUninstall();
            service.ServiceAfterUninstall();
        } else if (HasSwitch(argc, argv, "runonce")) {
            code = RunOnce();
        } else if (console) {
            kestrel::dlgConnectorLogic = new kestrel::TdlgConnectorLogic(true);
            {
                kestrel::TConsoleWindow window(*kestrel::dlgConnectorLogic);
                window.show();
                code = QApplication::exec();
            }
            delete kestrel::dlgConnectorLogic;
            kestrel::dlgConnectorLogic = nullptr;
        } else {
            kestrel::TKestrelRPro9Connector service;
            service.ServiceStart();
            code = service.ServiceExecute();
            delete kestrel::dlgConnectorLogic;
            kestrel::dlgConnectorLogic = nullptr;
        }
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "KestrelRPro9Service");
        std::fprintf(stderr, "KestrelRPro9Service: %s\n", qPrintable(vk::ExceptionMessage(e)));
        code = 1;
    }
    kestrel::Done();
    return code;
}
