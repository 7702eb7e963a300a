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
#include "uKestrelConnectionTests.h"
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

QStringList Arguments(int argc, char* argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

void StartProgram(const QStringList& AArgs)
{
    vk::AnnounceLogLevelChanges = true;
    vk::ReadLogSwitches(AArgs);
    kestrel::Init(QString::fromLatin1(kestrel::ConfiguratorModuleName));
}

// -set switches are saved first, then the connection tests run.
int RunSettingsAndConnectionTests(kestrel::TConfigStore& AStore, kestrel::TKestrelDatabase& ADatabase, const QStringList& AArgs,
                                  QTextStream& AOut, QTextStream& AErr)
{
    int code = kestrel::HasConfigCommand(AArgs) ? kestrel::RunConfigCommand(AStore, ADatabase, AArgs, AOut, AErr) : 0;
    if (code == 0 && kestrel::HasConnectionTestCommand(AArgs))
        code = kestrel::RunConnectionTestCommand(AStore, AArgs, AOut, AErr);
    return code;
}

using THeadlessCommand = int (*)(kestrel::TConfigStore& AStore, kestrel::TKestrelDatabase& ADatabase, const QStringList& AArgs,
                                 QTextStream& AOut, QTextStream& AErr);

// The support package reads no database.
int RunSupportPackage(kestrel::TConfigStore& AStore, kestrel::TKestrelDatabase&, const QStringList& AArgs, QTextStream& AOut,
                      QTextStream& AErr)
{
    return kestrel::RunSupportPackageSwitch(AStore, AArgs, AOut, AErr);
}

// The service commands work without the settings and the database.
template <int (*ACommand)(const QStringList&, QTextStream&, QTextStream&)>
int WithoutSettings(kestrel::TConfigStore&, kestrel::TKestrelDatabase&, const QStringList& AArgs, QTextStream& AOut, QTextStream& AErr)
{
    return ACommand(AArgs, AOut, AErr);
}

// The command line needs no display: it runs without a GUI platform.
int RunHeadless(int argc, char* argv[], THeadlessCommand ACommand)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    StartProgram(args);
    QTextStream out(stdout);
    QTextStream err(stderr);
    kestrel::TConfigStore store;
    kestrel::TKestrelDatabase database;
    database.ReadDatabaseSwitch(args);
    const int code = ACommand(store, database, args, out, err);
    kestrel::Done();
    return code;
}

const char* const Usage =
    "Usage: KestrelRPro9Configurator [-database=FILE] [-loglevel=N] [-logmachine=Y|N] [-tracelogdir=DIR]\n"
    "  (no command)                 the configuration window (needs a display)\n"
    "  -show | -set=KEY=VALUE ... | -stores | -vendors[=LETTER]\n"
    "  -test-ftp | -test-email=ADDRESS | -test-support | -push-last   (after any -set)\n"
    "  -support-package | -service-status | -service-start | -service-stop   (each on its own)\n"
    "  -status[=json]               how the connector is doing; exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
    "  -help, --help this text; --version the program's version\n";

// Refuses unknown switches and commands that cannot go together, before
// anything is started; answers -help and --version. Returns the exit code
// when the program is to end here.
std::optional<int> CheckSwitches(const QStringList& AArgs)
{
    using Spec = vk::TSwitchSpec;
    const QStringList given = AArgs.mid(1);
    QString refused = vk::RefusedSwitch(
        given, {{"show"}, {"set", Spec::NeedsValue}, {"stores"}, {"vendors", Spec::MayHaveValue}, {"test-ftp"},
                {"test-email", Spec::MayHaveValue}, {"test-support"}, {"push-last", Spec::MayHaveValue},
                {"support-package", Spec::MayHaveValue}, {"service-status", Spec::MayHaveValue}, {"service-start", Spec::MayHaveValue},
                {"status", Spec::MayHaveValue},
                {"service-stop", Spec::MayHaveValue}, {"database", Spec::NeedsValue},
                {"loglevel", Spec::NeedsValue}, {"logmachine", Spec::NeedsValue}, {"tracelogdir", Spec::NeedsValue}});
    bool commands = false;
    for (const char* command : {"show", "set", "stores", "vendors", "test-ftp", "test-email", "test-support", "push-last"})
        commands = commands || vk::SwitchGiven(given, command);
    int groups = int(commands);
    for (const char* alone : {"support-package", "service-status", "service-start", "service-stop", "status"})
        groups += int(vk::SwitchGiven(given, alone));
    if (refused.isEmpty() && groups > 1)
        refused = QStringLiteral(
            "-status, -support-package, -service-status, -service-start and -service-stop each run on their own, without other commands");
    return vk::AnswerSwitches(given, refused, "KestrelRPro9Configurator", Usage, KESTREL_FILE_VERSION_TEXT);
}

// -status starts no logging: monitoring may ask every minute, and the daily
// log would fill with its start lines.
int RunStatus(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    kestrel::TConfigStore store;
    return kestrel::RunStatusCommand(store, QCoreApplication::arguments(), out, err);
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
    const QStringList args = Arguments(argc, argv);
    if (const std::optional<int> code = CheckSwitches(args))
        return *code;
    if (kestrel::HasStatusSwitch(args))
        return RunStatus(argc, argv);
    if (kestrel::HasSupportPackageSwitch(args))
        return RunHeadless(argc, argv, &RunSupportPackage);
    if (kestrel::HasServiceStatusSwitch(args))
        return RunHeadless(argc, argv, &WithoutSettings<&kestrel::RunServiceStatusCommand>);
    if (kestrel::HasServiceActionSwitch(args))
        return RunHeadless(argc, argv, &WithoutSettings<&kestrel::RunServiceActionCommand>);
    if (kestrel::HasConfigCommand(args) || kestrel::HasConnectionTestCommand(args))
        return RunHeadless(argc, argv, &RunSettingsAndConnectionTests);
#if KESTREL_WITH_WINDOW
    // Qt ends a windowed program at once when there is no display to open it on.
    if (!vk::DisplayAvailable())
        return NoWindow("there is no display for the configuration window.");
    return kestrel::RunConfigurationWindow(argc, argv, &StartProgram);
#else
    return NoWindow("this build has no configuration window (it was built for servers, without the window libraries).");
#endif
}
