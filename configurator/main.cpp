// KestrelRPro9Configurator: the administrator's program. It opens the
// configuration window; on a server without a display its command line shows
// and sets the configuration (-show, -set=KEY=VALUE, -stores, -vendors) and
// sends the support package (-support-package), tells the state of the
// service (-service-status) and runs the connection tests and the batch push
// (-test-ftp, -test-email=ADDRESS, -test-support, -push-last).

#include "fKestrel9Config.h"
#include "fKestrelCheckService.h"
#include "uKestrelConfigCommandLine.h"
#include "uKestrelConnectionTests.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelSupportPackage.h"
#include "uVkFileAccess.h"
#include "uVkFileVersion.h"
#include "uVkLogging.h"
#include "uVkMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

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
    kestrel::ReadDatabaseSwitch(AArgs);
    kestrel::BuildVersion = QStringLiteral(KESTREL_FILE_VERSION_TEXT);
    kestrel::Init(QString::fromLatin1(kestrel::ConfiguratorModuleName));
}

// -set switches are saved first, then the connection tests run.
int RunSettingsAndConnectionTests(const QStringList& AArgs, QTextStream& AOut, QTextStream& AErr)
{
    int code = kestrel::HasConfigCommand(AArgs) ? kestrel::RunConfigCommand(AArgs, AOut, AErr) : 0;
    if (code == 0 && kestrel::HasConnectionTestCommand(AArgs))
        code = kestrel::RunConnectionTestCommand(AArgs, AOut, AErr);
    return code;
}

using THeadlessCommand = int (*)(const QStringList& AArgs, QTextStream& AOut, QTextStream& AErr);

// The command line needs no display: it runs without a GUI platform.
int RunHeadless(int argc, char* argv[], THeadlessCommand ACommand)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    StartProgram(args);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code = ACommand(args, out, err);
    kestrel::Done();
    return code;
}

// Qt ends a windowed program at once when there is no display to open it on;
// say what can be done instead.
bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int NoDisplay()
{
    std::fprintf(stderr,
                 "KestrelRPro9Configurator: there is no display for the configuration window.\n"
                 "Without one, use: -show | -set=KEY=VALUE ... | -stores | -vendors[=LETTER] | -test-ftp |\n"
                 "  -test-email=ADDRESS | -test-support | -push-last | -support-package | -service-status\n"
                 "  [-database=FILE]  (see the README)\n");
    return 2;
}

int RunWindow(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString title = QStringLiteral("Kestrel Configurator for Retail Pro 9");
    QApplication::setApplicationName(title);
    vk::SetMessageTitle(title);
    StartProgram(QCoreApplication::arguments());
    int code = 1;
    {
        kestrel::TfrmKestrelConfig window;
        window.show();
        code = QApplication::exec();
    }
    kestrel::Done();
    return code;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before any file is made: what the administrator saves or logs is shared
    // with the service account's group, never with other users.
    vk::platform::RestrictNewFilesToOwnerAndGroup();
    const QStringList args = Arguments(argc, argv);
    if (kestrel::HasSupportPackageSwitch(args))
        return RunHeadless(argc, argv, &kestrel::RunSupportPackageSwitch);
    if (kestrel::HasServiceStatusSwitch(args))
        return RunHeadless(argc, argv, &kestrel::RunServiceStatusCommand);
    if (kestrel::HasConfigCommand(args) || kestrel::HasConnectionTestCommand(args))
        return RunHeadless(argc, argv, &RunSettingsAndConnectionTests);
    if (!DisplayAvailable())
        return NoDisplay();
    return RunWindow(argc, argv);
}
