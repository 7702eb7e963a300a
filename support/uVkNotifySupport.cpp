#include "uVkNotifySupport.h"

#include "uVkCurl.h"
#include "uVkRegistry.h"
#include "uVkAbstractResponse.h"
#include "uVkHostPort.h"
#include "uVkLogging.h"

#include <QDateTime>

namespace vk {

namespace {

constexpr int DefaultSupportPort = 21502;
constexpr int DefaultFtpPort = 21;
const char* const DefaultSupportHostName = "support.nrvsoftware.com";

// "SupportHost": "name", "name:port" or "[address]:port".
THostPort SupportHostSetting()
{
    return ParseHostPort(platform::ProductSetting(QStringLiteral("SupportHost"), QLatin1String(DefaultSupportHostName)).trimmed(),
                         DefaultSupportPort);
}

}  // namespace

QString SupportHost() { return SupportHostSetting().Host; }

int SupportPort()
{
    const THostPort host = SupportHostSetting();
    if (host.PortNamed)
        return host.Port;
    int port = DefaultSupportPort;
    return ReadPortNumber(platform::ProductSetting(QStringLiteral("SupportPort"), QString()).trimmed(), port) ? port
                                                                                                              : DefaultSupportPort;
}

THostPort SupportFtpHost()
{
    const QString text = platform::ProductSetting(QStringLiteral("SupportFtpHost"), QString()).trimmed();
    THostPort host = ParseHostPort(text.isEmpty() ? QString::fromLatin1(DefaultSupportHostName) : text, DefaultFtpPort);
    if (host.PortInvalid)
        AppLog(1, QStringLiteral("The setting SupportFtpHost \"%1\" names no port from 1 to 65535; port %2 is used")
                      .arg(text)
                      .arg(DefaultFtpPort),
               LogType::Warning, "SupportFtpHost");
    return host;
}

namespace {

size_t CollectBody(char* AData, size_t ASize, size_t ACount, void* ABody)
{
    static_cast<QByteArray*>(ABody)->append(AData, qsizetype(ASize * ACount));
    return ASize * ACount;
}

// Posts AEnvelope to AURI and returns the response body.
QByteArray Post(const QString& AURI, const QByteArray& AEnvelope)
{
    TCurlHandle http;
    const QByteArray url = AURI.toUtf8();
    QByteArray body;
    http.RequireOpt(CURLOPT_URL, url.constData());
    http.RequireOpt(CURLOPT_POST, 1L);
    http.RequireOpt(CURLOPT_POSTFIELDS, AEnvelope.constData());
    http.RequireOpt(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(AEnvelope.size()));
    http.RequireOpt(CURLOPT_CONNECTTIMEOUT_MS, TSupportNotifier::ConnectTimeoutMs);
    // The read time-out: give up when nothing arrives for that long.
    http.RequireOpt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    http.RequireOpt(CURLOPT_LOW_SPEED_TIME, std::max(1L, TSupportNotifier::ReadTimeoutMs / 1000));
    http.RequireOpt(CURLOPT_TIMEOUT_MS, TSupportNotifier::ConnectTimeoutMs + 4 * TSupportNotifier::ReadTimeoutMs);
    http.RequireOpt(CURLOPT_WRITEFUNCTION, &CollectBody);
    http.RequireOpt(CURLOPT_WRITEDATA, &body);
    http.RequireOpt(CURLOPT_FAILONERROR, 1L);
    const CURLcode code = http.Perform();
    if (code != CURLE_OK)
        throw Exception(QStringLiteral("Posting to %1 failed: %2").arg(AURI, http.ErrorText(code)));
    return body;
}

}  // namespace

TSupportNotifier::TSupportNotifier(const QString& AProductID, const QString& AVersion)
    : FProductID(AProductID),
      FVersion(AVersion),
      FURI(QStringLiteral("http://%1:%2").arg(UrlHost(SupportHost())).arg(SupportPort()))
{
}

void TSupportNotifier::Log(const QString& AClientID, int ALevel, const QString& AMessage, const QString& ALogType,
                           const QString& AArea)
{
    try {
        QString message = AMessage;
        message.replace(QLatin1Char('"'), QLatin1Char('\''));
        TLogRequest request;
        TAbstractResponse response;
        request.EventDatetime = QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss.zzz"));
        request.SetClientID(AClientID);
        request.ProductID = FProductID;
        request.Version = FVersion;
        request.Level = ALevel;
        request.LogMessage = message;
        request.LogType = ALogType;
        request.Area = AArea;
        response.AssignFromRequest(&request);

        const QByteArray body = Post(FURI, request.GetAsString().toLatin1());
        if (body.isEmpty())
            throw Exception(QStringLiteral("The registration server is down for maintenance. Please try again later."));
        response.SetAsString(QString::fromLatin1(body));
        if (response.ResponseType() == TResponseType::rsSuccess)
            AppLog(1, "Support notification sent", LogType::Info, "");
        else
            AppLogErr(QStringLiteral("Support notification failed: ") + response.ResponseText(), "");
    } catch (const std::exception& e) {
        AppLogExc(e, "TSupportNotifier.Log");
    } catch (...) {
        LogSwallowedUnknown("TSupportNotifier.Log", "sending a notice to support");
    }
}

void TSupportNotifier::Info(const QString& AClientID, int ALevel, const QString& AMessage, const QString& AArea)
{
    Log(AClientID, ALevel, AMessage, QStringLiteral("INFO"), AArea);
}

void TSupportNotifier::Warning(const QString& AClientID, int ALevel, const QString& AMessage, const QString& AArea)
{
    Log(AClientID, ALevel, AMessage, QStringLiteral("WARNING"), AArea);
}

void TSupportNotifier::Alert(const QString& AClientID, int ALevel, const QString& AMessage, const QString& AArea)
{
    Log(AClientID, ALevel, AMessage, QStringLiteral("ALERT"), AArea);
}

void TSupportNotifier::Error(const QString& AClientID, const QString& AMessage, const QString& AArea)
{
    Log(AClientID, 0, AMessage, QStringLiteral("ERROR"), AArea);
}

void TSupportNotifier::Exc(const QString& AClientID, const std::exception& E, const QString& AArea)
{
    try {
        QString message = ExceptionClassName(E) + QStringLiteral(": ") + ExceptionMessage(E);
        // Where it was raised, when that says more than the area reporting it.
        const QString context = ExceptionContext(E);
        if (!context.isEmpty() && context != AArea)
            message += QStringLiteral(" (raised at ") + context + QLatin1Char(')');
        Log(AClientID, 0, message, QStringLiteral("EXCEPTION"), AArea);
    } catch (const std::exception& e) {
        LogSwallowed("TSupportNotifier.Exc", "describing an error for support", e);
    } catch (...) {
        LogSwallowedUnknown("TSupportNotifier.Exc", "describing an error for support");
    }
}

}  // namespace vk
