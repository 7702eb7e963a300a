#include "uKestrelEndPoint.h"

#include "uKestrelConfigStore.h"
#include "uVkRegistry.h"

namespace kestrel {

bool UploadUnderTemporaryNameSetting()
{
    const QString value = vk::platform::ProductSetting(QStringLiteral("UploadUnderTemporaryName"), QString()).trimmed().toLower();
    // Blanks and case do not matter: " TRUE " turns it on, while "on" or a missing setting leaves
    // it off.
    return value == QLatin1String("true") || value == QLatin1String("yes") || value == QLatin1String("1");
}

TKestrelEndPoint FtpEndPoint(const TConnectorSettings& ASettings)
{
    TKestrelEndPoint out;
    out.HostText = ASettings.FtpHost;
    out.Username = ASettings.FtpUserName;
    out.Password = ASettings.FtpPassword;
    out.Directory = ASettings.FtpDirectory;
    out.UploadUnderTemporaryName = UploadUnderTemporaryNameSetting();
    out.DebugLog = ASettings.Debug;
    return out;
}

TKestrelEndPoint SftpEndPoint(const TConnectorSettings& ASettings)
{
    TKestrelEndPoint out = FtpEndPoint(ASettings);
    // The directory is not trimmed: blanks around it stay part of the name.
    out.HostText = out.HostText.trimmed();
    out.Username = out.Username.trimmed();
    out.Password = out.Password.trimmed();
    return out;
}

TKestrelEndPoint SmtpEndPoint(const TConnectorSettings& ASettings)
{
    // Directory and UploadUnderTemporaryName keep their defaults, as they have no meaning for
    // e-mail.
    TKestrelEndPoint out;
    out.HostText = ASettings.SmtpHost;
    out.Username = ASettings.SmtpUserName;
    out.Password = ASettings.SmtpPassword;
    out.StartTls = ASettings.SmtpUseTls;
    out.FromAddr = ASettings.UploadFromAddr;
    out.FromName = ASettings.UploadFromName;
    out.DebugSmtp = ASettings.DebugSmtp;
    return out;
}

}  // namespace kestrel
