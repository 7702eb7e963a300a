// KestrelRPro9Configurator: the administrator's program. It opens the
// configuration window; on a server without a display its command line shows
// and sets the configuration (-show, -set=KEY=VALUE, -stores, -vendors) and
// sends the support package (-support-package), tells the state of the
// service (-service-status), starts and stops it (-service-start,
// -service-stop) and runs the connection tests and the batch push
// (-test-ftp, -test-email=ADDRESS, -test-support, -push-last), and tells how
// the connector is doing (-status[=json]).

#include "uKestrelStartUp.h"
#include "uKestrelConfigCommandLine.h"
#include "uKestrelConnectionCommand.h"
#include "uKestrelConfigStore.h"
#include "uKestrelDatabase.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelServiceCommand.h"
#include "uKestrelStatusCommand.h"
#include "uKestrelSupportNotices.h"
#include "uKestrelSupportPackage.h"
#include "uVkFileAccess.h"
#include "uVkFileVersion.h"
#include "uVkLogging.h"
#include "uVkSwitches.h"
#if KESTREL_WITH_WINDOW
#include "uKestrelConfiguratorWindow.h"
#endif

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

KESTREL_EMBED_FILE_VERSION(KESTREL_FILE_VERSION_TEXT)

namespace {

const char* const Usage =
    "Usage: KestrelRPro9Configurator [-database=FILE] [-loglevel=N] [-logmachine=Y|N] [-tracelogdir=DIR]\n"
    "  (no command)                 the configuration window (needs a display)\n"
    "  -show | -set=KEY=VALUE ... | -stores | -vendors[=LETTER]\n"
    "  -test-ftp | -test-email=ADDRESS | -test-support | -push-last   (after any -set)\n"
    "  -support-package | -service-status | -service-start | -service-stop   (each on its own)\n"
    "  -status[=json]               how the connector is doing; exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
    "  -loglevel=N                  0 (errors and warnings only) to 9 (everything)\n"
    "  -help, --help this text; --version the program's version\n"
    "  A switch may begin with -, -- or /; its value follows = or :.\n";

// The command line read against the configurator's switches; commands that
// cannot go together are refused.
vk::TSwitches ConfiguratorSwitches(const QStringList& AArgs)
{
    using Spec = vk::TSwitchSpec;
    vk::TSwitches switches(AArgs, {{"show"}, {"set", Spec::NeedsValue}, {"stores"}, {"vendors", Spec::MayHaveValue}, {"test-ftp"},
                                   {"test-email", Spec::MayHaveValue}, {"test-support"}, {"push-last"}, {"support-package"},
                                   {"service-status"}, {"service-start"}, {"service-stop"}, {"status", Spec::MayHaveValue},
                                   {"database", Spec::NeedsValue}});
    const int commands =
        switches.CountGiven({"show", "set", "stores", "vendors", "test-ftp", "test-email", "test-support", "push-last"}) > 0 ? 1 : 0;
    if (commands + switches.CountGiven({"support-package", "service-status", "service-start", "service-stop", "status"}) > 1)
        switches.Refuse(QStringLiteral(
            "-status, -support-package, -service-status, -service-start and -service-stop each run on their own, without other commands"));
    return switches;
}

void StartProgram(const vk::TSwitches& ASwitches)
{
    vk::AnnounceLogLevelChanges = true;
    vk::ApplyLogSwitches(ASwitches.Log());
    kestrel::Init(QString::fromLatin1(kestrel::ConfiguratorModuleName));
}

// -set switches are saved first, then the connection tests run.
int RunSettingsAndConnectionTests(kestrel::TConfigStore& AStore, kestrel::TKestrelDatabase& ADatabase, const vk::TSwitches& ASwitches,
                                  QTextStream& AOut, QTextStream& AErr)
{
    int code = kestrel::HasConfigCommand(ASwitches) ? kestrel::RunConfigCommand(AStore, ADatabase, ASwitches, AOut, AErr) : 0;
    if (code == 0 && kestrel::HasConnectionTestCommand(ASwitches))
        code = kestrel::RunConnectionTestCommand(AStore, ASwitches, AOut, AErr);
    return code;
}

using THeadlessCommand = int (*)(kestrel::TConfigStore& AStore, kestrel::TKestrelDatabase& ADatabase, const vk::TSwitches& ASwitches,
                                 QTextStream& AOut, QTextStream& AErr);

// The support package reads no database.
int RunSupportPackage(kestrel::TConfigStore& AStore, kestrel::TKestrelDatabase&, const vk::TSwitches& ASwitches, QTextStream& AOut,
                      QTextStream& AErr)
{
    return kestrel::RunSupportPackageSwitch(AStore, ASwitches, AOut, AErr);
}

// The service commands work without the settings and the database.
template <int (*ACommand)(const vk::TSwitches&, QTextStream&, QTextStream&)>
int WithoutSettings(kestrel::TConfigStore&, kestrel::TKestrelDatabase&, const vk::TSwitches& ASwitches, QTextStream& AOut,
                    QTextStream& AErr)
{
    return ACommand(ASwitches, AOut, AErr);
}

// The command line needs no display: it runs without a GUI platform.
int RunHeadless(int argc, char* argv[], const vk::TSwitches& ASwitches, THeadlessCommand ACommand)
{
    QCoreApplication app(argc, argv);
    StartProgram(ASwitches);
    QTextStream out(stdout);
    QTextStream err(stderr);
    kestrel::TConfigStore store;
    kestrel::TKestrelDatabase database;
    database.ReadDatabaseSwitch(ASwitches);
    const int code = ACommand(store, database, ASwitches, out, err);
    kestrel::Done();
    return code;
}

// -status starts no logging: monitoring may ask every minute, and the daily
// log would fill with its start lines.
int RunStatus(int argc, char* argv[], const vk::TSwitches& ASwitches)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    kestrel::TConfigStore store;
    return kestrel::RunStatusCommand(store, ASwitches, out, err);
}

// The headless commands, for where the window cannot open: AWhy says why not.
int NoWindow(const char* AWhy)
{
    std::fprintf(stderr,
                 "KestrelRPro9Configurator: %s\n"
                 "Without one, use: -show | -set=KEY=VALUE ... | -stores | -vendors[=LETTER] | -test-ftp |\n"
                 "  -test-email=ADDRESS | -test-support | -push-last | -support-package | -service-status |\n"
                 "  -service-start | -service-stop | -status[=json]\n"
                 "  [-database=FILE]  (see the README)\n",
                 AWhy);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before any file is made: what the administrator saves or logs is shared
    // with the service account's group, never with other users.
    vk::platform::RestrictNewFilesToOwnerAndGroup();
    const vk::TSwitches switches = ConfiguratorSwitches(vk::GivenArguments(argc, argv));
    // A monitoring plugin answers a usage error as UNKNOWN, on stdout.
    QTextStream standardOutput(stdout);
    if (const std::optional<int> code = kestrel::RefusedStatusCommand(switches, standardOutput))
        return *code;
    if (const std::optional<int> code = vk::AnswerSwitches(switches, "KestrelRPro9Configurator", Usage, KESTREL_FILE_VERSION_TEXT))
        return *code;
    if (kestrel::HasStatusSwitch(switches))
        return RunStatus(argc, argv, switches);
    if (kestrel::HasSupportPackageSwitch(switches))
        return RunHeadless(argc, argv, switches, &RunSupportPackage);
    if (kestrel::HasServiceStatusSwitch(switches))
        return RunHeadless(argc, argv, switches, &WithoutSettings<&kestrel::RunServiceStatusCommand>);
    if (kestrel::HasServiceActionSwitch(switches))
        return RunHeadless(argc, argv, switches, &WithoutSettings<&kestrel::RunServiceActionCommand>);
    if (kestrel::HasConfigCommand(switches) || kestrel::HasConnectionTestCommand(switches))
        return RunHeadless(argc, argv, switches, &RunSettingsAndConnectionTests);
#if KESTREL_WITH_WINDOW
    // Qt ends a windowed program at once when there is no display to open it on.
    if (!vk::DisplayAvailable())
        return NoWindow("there is no display for the configuration window.");
    return kestrel::RunConfigurationWindow(argc, argv, switches, &StartProgram);
#else
    return NoWindow("this build has no configuration window (it was built for servers, without the window libraries).");
#endif
}
