// KestrelRPro9Service: the connector service program.

#include "VkFileVersion.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkLogging.h"

#include <QCoreApplication>

#include <cstdio>

KESTREL_EMBED_FILE_VERSION(KESTREL_FILE_VERSION_TEXT)

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    vk::ReadLogSwitches(args);
    kestrel::ReadDatabaseSwitch(args);
    kestrel::BuildVersion = QStringLiteral(KESTREL_FILE_VERSION_TEXT);
    kestrel::Init(QString::fromLatin1(kestrel::ServiceModuleName));

    // The connector logic itself is not part of this build yet: the program
    // loads and reports its configuration so that the set-up can be checked.
    const bool loaded = kestrel::LoadConfig();
    vk::AppLog(1, QStringLiteral("Configuration loaded: ") + (loaded ? QStringLiteral("yes") : QStringLiteral("no")),
               vk::LogType::Info, "Main");
    vk::AppLog(1, kestrel::ConfigLog, vk::LogType::Info, "Main");
    std::fprintf(stderr, "KestrelRPro9Service %s: the connector logic is not available in this build.\n",
                 KESTREL_FILE_VERSION_TEXT);
    kestrel::Done();
    return 3;
}
