#include "uKestrelProductSettings.h"

#include "uVkRegistry.h"

namespace kestrel {

const QStringList& ProductSettingNames()
{
    static const QStringList names = {
        QStringLiteral("CACertificateFile"),     QStringLiteral("DatabasePassword"),      QStringLiteral("DatabaseUser"),
        QStringLiteral("DefaultUploadPassword"), QStringLiteral("MetricsFile"),           QStringLiteral("OdbcConnectionString"),
        QStringLiteral("OracleOdbcDriver"),      QStringLiteral("ServiceAccount"),        QStringLiteral("SupportClientID"),
        QStringLiteral("SupportEnvelopeKey"),    QStringLiteral("SupportFtpHost"),        QStringLiteral("SupportFtpPassword"),
        QStringLiteral("SupportHost"),           QStringLiteral("SupportPort"),           QStringLiteral("TnsAdmin"),
        QStringLiteral("UploadRetries"),         QStringLiteral("UploadRetryPauseSeconds"), QStringLiteral("UploadUnderTemporaryName"),
    };
    return names;
}

QStringList MisspelledProductSettings()
{
    const QString key = QString::fromLatin1(vk::platform::ProductSettingsKey);
    QStringList warnings;
    for (const QString& name : vk::platform::RegistryValueNames(key)) {
        if (ProductSettingNames().contains(name))
            continue;
        for (const QString& known : ProductSettingNames())
            if (known.compare(name, Qt::CaseInsensitive) == 0)
                warnings << QStringLiteral("The value \"%1\" under %2 in %3 is not read: the setting is spelt \"%4\" (letter case "
                                           "counts); rename it")
                                .arg(name, key, vk::platform::RegistryPlaceText(), known);
    }
    return warnings;
}

}  // namespace kestrel
