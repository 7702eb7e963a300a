#include "uKestrelSupportNotices.h"

#include "uKestrelConnection.h"
#include "uKestrelConnectorSettings.h"
#include "uKestrelDatabase.h"
#include "uVkFileVersion.h"
#include "uVkLogging.h"

#include <QCoreApplication>

namespace kestrel {

namespace {
const char* const ProductCode = "KESTRELV9";
}

QString BuildVersion()
{
    static const QString version = [] {
        try {
            const QString embedded = vk::platform::ReadFileVersionText(QCoreApplication::applicationFilePath());
            if (!embedded.isEmpty())
                return embedded;
        } catch (const std::exception&) {
            // A program without an embedded version (a test program) sends the
            // version of its source; the start-up log reports both programs' versions.
        }
        return QStringLiteral(KESTREL_FILE_VERSION_TEXT);
    }();
    return version;
}

vk::TSupportNotifier ConnectorNotifier() { return vk::TSupportNotifier(QLatin1String(ProductCode), BuildVersion()); }

QString TConnectorNotices::ClientID() const { return SupportClientID(FSettings); }

void TConnectorNotices::SendSupportException(const std::exception& AError, const QString& AArea) const
{
    try {
        ConnectorNotifier().Exc(ClientID(), AError, AArea);
    } catch (const std::exception& e) {
        vk::LogSwallowed(AArea, QStringLiteral("reporting an error to support"), e);
    }
}

void TConnectorNotices::SendSupportError(const QString& AMessage, const QString& AArea) const
{
    try {
        ConnectorNotifier().Error(ClientID(), AMessage, AArea);
    } catch (const std::exception& e) {
        vk::LogSwallowed(AArea, QStringLiteral("reporting an error to support"), e);
    }
}

void TConnectorNotices::SendSupportInfo(const QString& AMessage, const QString& AArea, const QString& AWhat) const
{
    try {
        ConnectorNotifier().Info(ClientID(), 1, AMessage, AArea);
    } catch (const std::exception& e) {
        vk::LogSwallowed(AArea, AWhat, e);
    }
}

void TConnectorNotices::ReportSessionFailure(const std::exception& AError) const
{
    try {
        vk::TSupportNotifier notifier = ConnectorNotifier();
        if (dynamic_cast<const EDatabaseError*>(&AError) && vk::ExceptionMessage(AError).contains(QLatin1String("ORA-01034")))
            notifier.Info(ClientID(), 1, QStringLiteral("Database is currently down for maintenance"), QStringLiteral("GetSession"));
        else
            notifier.Exc(ClientID(), AError, QStringLiteral("GetSession"));
    } catch (const std::exception& e) {
        vk::LogSwallowed("GetSession", "reporting the failed session to support", e);
    } catch (...) {
        vk::LogSwallowedUnknown("GetSession", "reporting the failed session to support");
    }
}

void GetSessionTellingSupport(const TConnectorNotices& ANotices, TKestrelDatabase& ADatabase, const QString& ADbHostName)
{
    try {
        ADatabase.GetSession(ADbHostName);
    } catch (const std::exception& e) {
        ANotices.ReportSessionFailure(e);
        throw;
    }
}

TSessionGuard OpenSessionTellingSupport(const TConnectorNotices& ANotices, TKestrelDatabase& ADatabase, const QString& ADbHostName)
{
    try {
        return TSessionGuard(ADatabase, ADbHostName);
    } catch (const std::exception& e) {
        ANotices.ReportSessionFailure(e);
        throw;
    }
}

}  // namespace kestrel
