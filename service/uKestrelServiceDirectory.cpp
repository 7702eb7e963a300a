#include "uKestrelServiceDirectory.h"

#include "uKestrelConnectorSettings.h"
#include "uVkPlatform.h"
#include "uVkRegistry.h"

namespace kestrel {

namespace {

const char* const ValueName = "ServiceDirectory";

QString InstallKey() { return QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\") + QLatin1String(ServiceName); }

// Where an older release recorded it.
const char* const LogicKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrel\\dlgConnectorLogic";

}  // namespace

void RecordServiceDirectory(const QString& ADirectory)
{
    vk::platform::RegistryWriteString(InstallKey(), QLatin1String(ValueName), ADirectory);
}

QString RecordedServiceDirectory()
{
    for (const QString& key : {InstallKey(), QString::fromLatin1(LogicKey)}) {
        const QString directory = vk::platform::RegistryReadString(key, QLatin1String(ValueName)).trimmed();
        if (!directory.isEmpty())
            return vk::platform::IncludeTrailingPathDelimiter(directory);
    }
    return {};
}

}  // namespace kestrel
