// KestrelRPro9Configurator: the administrator's program. Without a display it
// offers the configuration on the command line (-show, -set=KEY=VALUE).

#include "uKestrelConfigCommandLine.h"
#include "uVkFileVersion.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkLogging.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

KESTREL_EMBED_FILE_VERSION(KESTREL_FILE_VERSION_TEXT)

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    vk::AnnounceLogLevelChanges = true;
    vk::ReadLogSwitches(args);
    kestrel::ReadDatabaseSwitch(args);
    kestrel::BuildVersion = QStringLiteral(KESTREL_FILE_VERSION_TEXT);
    kestrel::Init(QString::fromLatin1(kestrel::ConfiguratorModuleName));

    int code = 1;
    if (kestrel::HasConfigCommand(args)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        code = kestrel::RunConfigCommand(args, out, err);
    } else {
        std::fprintf(stderr,
                     "Usage: KestrelRPro9Configurator -show | -set=KEY=VALUE [-set=KEY=VALUE ...] | -stores | -vendors[=LETTER]\n"
                     "       [-database=FILE]\n"
                     "The configuration window is not available in this build.\n");
    }
    kestrel::Done();
    return code;
}
