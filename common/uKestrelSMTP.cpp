#include "uKestrelSMTP.h"
#include "uVkStepContext.h"

#include "uKestrelFTP.h"
#include "uVkLogging.h"
#include "uVkNet.h"

namespace kestrel {

TKestrelSMTP::TKestrelSMTP(const TKestrelEndPoint& AEndPoint)
    : Username(AEndPoint.Username), Password(AEndPoint.Password), FEndPoint(AEndPoint)
{
    SplitHostPort(AEndPoint.HostText, 0, Host, Port);
}

vk::TMailOptions TKestrelSMTP::MailOptions() const
{
    vk::TMailOptions options;
    options.DebugSmtp = FEndPoint.DebugSmtp;
    options.ParameterLogger = ParameterLogger;
    options.UseStartTls = FEndPoint.StartTls;
    options.ExplicitPort = Port;
    options.AbortRequested = AbortRequested;
    options.OnStatus = OnStatus;
    return options;
}

QString TKestrelSMTP::HostAndPort() const { return QStringLiteral("%1:%2").arg(Host).arg(vk::MailPort(vk::ImplicitTlsPort, MailOptions())); }

void TKestrelSMTP::TransmitBatch(const QString& APath, const QString& AClientID, const QString& AToAddr)
{
    const char* area = "TKestrelSMTP.TransmitBatch";
    vk::AppLogEnter(9, area);
    vk::TStepContext steps(QStringLiteral("TKestrelSMTP.TransmitBatch"), QStringLiteral("sending the batch to %1").arg(HostAndPort()));
    try {
        try {
            const QStringList files{APath};
            vk::SendEmail(Host, Username, Password, FEndPoint.FromAddr, FEndPoint.FromName,
                          AToAddr, QStringLiteral("Inventory feed from ") + AClientID, files, false, &files, false,
                          vk::ImplicitTlsPort, true, MailOptions());
            steps.Step(QStringLiteral("disconnecting from SMTP server"));
        } catch (const std::exception& e) {
            vk::AppLogRaisedOn(e, area);
            Disconnect();
            vk::AppLog(9, "Leaving critical section", vk::LogType::Info, area);
            throw;
        }
        Disconnect();
        vk::AppLog(9, "Leaving critical section", vk::LogType::Info, area);
    } catch (const std::exception& e) {
        // The caller logs the failure once, with the client it concerns.
        vk::AppLogRaisedOn(e, steps.Where());
        throw;
    }
    vk::AppLogExit(9, area);
}

}  // namespace kestrel
