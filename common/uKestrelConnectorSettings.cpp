#include "uKestrelConnectorSettings.h"

#include "uVkLogging.h"
#include "uVkPlatform.h"
#include "uVkRegistry.h"

namespace kestrel {

// ----- defaults ------------------------------------------------------------------

QString DefaultUploadHost() { return QStringLiteral("ftp.kestrelinventory.com"); }
QString DefaultUploadAccount() { return QStringLiteral("rpro9@kestrelinventory.com"); }
QString DefaultUploadPassword()
{
    return vk::platform::ProductSetting(QStringLiteral("DefaultUploadPassword"), QStringLiteral("Qm7#tRw2Lx"));
}
QString DefaultSupportFtpUser() { return QStringLiteral("nrvsupport"); }
QString DefaultSupportFtpPassword()
{
    return vk::platform::ProductSetting(QStringLiteral("SupportFtpPassword"), QStringLiteral("vbn%8Kute"));
}

QString SupportClientID(const TConnectorSettings& ASettings)
{
    const QString configured = vk::platform::ProductSetting(QStringLiteral("SupportClientID"), QString()).trimmed();
    if (!configured.isEmpty())
        return configured;
    for (const QString& entry : ASettings.ClientIDList) {
        const QString clientID = entry.section(QLatin1Char('='), 1).section(QLatin1Char(';'), 0, 0).trimmed();
        if (!clientID.isEmpty())
            return clientID;
    }
    return vk::platform::ComputerName();
}

QString ProgramFilePath(const char* ABaseName)
{
#ifdef _WIN32
    return vk::ProgramDir() + QLatin1String(ABaseName) + QStringLiteral(".exe");
#else
    return vk::ProgramDir() + QLatin1String(ABaseName);
#endif
}

}  // namespace kestrel
