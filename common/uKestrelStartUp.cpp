#include "uKestrelStartUp.h"

#include "uKestrelConfigStore.h"
#include "uKestrelProductSettings.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkFileVersion.h"
#include "uVkLogging.h"
#include "uVkQtMessages.h"
#include "uVkRegistry.h"

#include <QFile>
#include <QFileInfo>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::LogType::Info;

namespace {

void RenameLegacyConfigFiles()
{
    const QString dir = vk::ProgramDir();
    const QString current = dir + QString::fromLatin1(ConfigFileName);
    if (QFile::exists(current))
        return;
    for (const char* legacy : {"KestrelConnector.cfg", "KestrelV9.cfg"}) {
        const QString old = dir + QString::fromLatin1(legacy);
        if (QFile::exists(old)) {
            QFile::rename(old, current);  // a failed move is ignored
            return;
        }
    }
}

void LogProgramVersion(const char* ABaseName)
{
    const QString path = ProgramFilePath(ABaseName);
    const QString programName = QFileInfo(path).fileName();
    try {
        const QString version = vk::platform::ReadFileVersionText(path);
        AppLog(0, programName + QStringLiteral(" (") + path + QStringLiteral("): ") + version, Info, "Init");
    } catch (const std::exception& e) {
        AppLog(0,
               QStringLiteral("Unable to acquire the version number for \"") + path + QStringLiteral("\": ") +
                   vk::ExceptionMessage(e),
               Info, "");
    }
}

// The registry layer cannot log: what its file holds that is not read (also
// a product setting spelt in other letters) is told here, once a start.
void LogRegistryFileProblems()
{
    for (const QString& problem : vk::platform::RegistryFileProblems() + MisspelledProductSettings())
        AppLog(0, problem, vk::LogType::Warning, "Init");
}

}  // namespace

// ----- start and end ------------------------------------------------------------------

void Init(const QString& AModuleName)
{
    vk::StartAppLogging(AModuleName, false);
    vk::RouteQtMessagesToAppLog();
    LogProgramVersion(ServiceModuleName);
    LogProgramVersion(ConfiguratorModuleName);
    AppLog(0, QStringLiteral("ExeDir: ") + vk::ProgramDir(), Info, "Init");
    AppLog(0, QStringLiteral("LogDir: ") + vk::LogDir(), Info, "Init");
    LogRegistryFileProblems();
    AppLogEnter(9, "Init");
    RenameLegacyConfigFiles();
    AppLogExit(9, "Init");
}

void Done() { vk::EndAppLogging(); }

}  // namespace kestrel
