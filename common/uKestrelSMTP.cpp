#include "uKestrelSMTP.h"

#include "uKestrelFTP.h"
#include "uVkLogging.h"
#include "uVkNet.h"

namespace kestrel {

TKestrelSMTP::TKestrelSMTP(const TKestrelEndPoint& AEndPoint)
    : Username(AEndPoint.Username), Password(AEndPoint.Password), FEndPoint(AEndPoint)
{
    SplitHostPort(AEndPoint.HostText, 0, Host, Port);
}

void TKestrelSMTP::TransmitBatch(const QString& APath, const QString& AClientID, const QString& AToAddr)
{
    const char* area = "TKestrelSMTP.TransmitBatch";
    vk::AppLogEnter(9, area);
    QString step;
    try {
        try {
            const QStringList files{APath};
            vk::TMailOptions options;
            options.DebugSmtp = FEndPoint.DebugSmtp;
            options.UseStartTls = FEndPoint.StartTls;
            options.ExplicitPort = Port;
            options.AbortRequested = AbortRequested;
            options.OnStatus = OnStatus;
            vk::SendEmail(Host, Username, Password, FEndPoint.FromAddr, FEndPoint.FromName,
                          AToAddr, QStringLiteral("Inventory feed from ") + AClientID, files, false, &files, false,
                          vk::ImplicitTlsPort, true, options);
            step = QStringLiteral("disconnecting from SMTP server");
        } catch (const std::exception& e) {
            vk::AppLogExc(e, area);
            Disconnect();
            vk::AppLog(9, "Leaving critical section", vk::LogType::Info, area);
            throw;
        }
        Disconnect();
        vk::AppLog(9, "Leaving critical section", vk::LogType::Info, area);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, QStringLiteral("TKestrelSMTP.TransmitBatch while ") + step);
        throw;
    }
    vk::AppLogExit(9, area);
}

}  // namespace kestrel
