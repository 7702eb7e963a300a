#include "uKestrelSupportNotices.h"

#include "uKestrelConnectorSettings.h"
#include "uVkLogging.h"

namespace kestrel {

namespace {
const char* const ProductCode = "KESTRELV9";
}

QString BuildVersion;

vk::TSupportNotifier ConnectorNotifier() { return vk::TSupportNotifier(QLatin1String(ProductCode), BuildVersion); }

void SendSupportException(const std::exception& AError, const QString& AArea)
{
    try {
        ConnectorNotifier().Exc(SupportClientID(), AError, AArea);
    } catch (const std::exception& e) {
        vk::LogSwallowed(AArea, QStringLiteral("reporting an error to support"), e);
    }
}

void SendSupportError(const QString& AMessage, const QString& AArea)
{
    try {
        ConnectorNotifier().Error(SupportClientID(), AMessage, AArea);
    } catch (const std::exception& e) {
        vk::LogSwallowed(AArea, QStringLiteral("reporting an error to support"), e);
    }
}

void SendSupportInfo(const QString& AMessage, const QString& AArea, const QString& AWhat)
{
    try {
        ConnectorNotifier().Info(SupportClientID(), 1, AMessage, AArea);
    } catch (const std::exception& e) {
        vk::LogSwallowed(AArea, AWhat, e);
    }
}

}  // namespace kestrel
