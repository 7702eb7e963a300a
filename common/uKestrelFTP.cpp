#include "uKestrelFTP.h"

#include "VkCurl.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uVkLogging.h"
#include "uVkTextStream.h"

#include <QIODevice>
#include <QUrl>

namespace kestrel {

using vk::AppLog;
using vk::LogType::Info;

QString RemoteFileName(const QString& APath)
{
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
        cut = std::max(cut, APath.lastIndexOf(separator));
    return APath.mid(cut + 1);
}

void SplitHostPort(const QString& AText, int ADefaultPort, QString& AHost, int& APort)
{
    AHost = AText;
    APort = ADefaultPort;
    const qsizetype colon = AText.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    bool ok = false;
    const int port = AText.mid(colon + 1).toInt(&ok);
    if (ok && port > 0 && port < 65536) {
        AHost = AText.left(colon);
        APort = port;
    }
}

EKestrelFTPError::EKestrelFTPError(const QString& AMessage, const QString& AReply)
    : vk::Exception(AReply.isEmpty() ? AMessage : AMessage + QStringLiteral(" (server replied: ") + AReply + QLatin1Char(')')),
      FReply(AReply)
{
}

// ----- TKestrelFTP -------------------------------------------------------------

TKestrelFTP::TKestrelFTP() : FCurl(std::make_unique<vk::TCurlHandle>())
{
    SplitHostPort(ConnectorSettings.FtpHost, 21, Host, Port);
    Username = ConnectorSettings.FtpUserName;
    Password = ConnectorSettings.FtpPassword;
}

TKestrelFTP::~TKestrelFTP()
{
    try {
        Disconnect();
    } catch (...) {
    }
}

QByteArray TKestrelFTP::Url(const QString& APath) const
{
    // A path relative to the login directory; the name is encoded so that it
    // can only ever name one file there.
    return QStringLiteral("ftp://%1:%2/").arg(Host).arg(Port).toUtf8() + QUrl::toPercentEncoding(APath);
}

void TKestrelFTP::SetCommonOptions()
{
    vk::TCurlHandle& c = *FCurl;
    const QByteArray user = Username.toUtf8();
    const QByteArray password = Password.toUtf8();
    c.SetOpt(CURLOPT_USERNAME, user.constData());  // curl keeps its own copies
    c.SetOpt(CURLOPT_PASSWORD, password.constData());
    c.SetOpt(CURLOPT_CONNECTTIMEOUT, 30L);
    // Give up on a server that stops answering instead of waiting for ever.
    c.SetOpt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    c.SetOpt(CURLOPT_LOW_SPEED_TIME, 60L);
    c.SetOpt(CURLOPT_FTP_RESPONSE_TIMEOUT, 60L);
}

void TKestrelFTP::Connect()
{
    vk::TCurlHandle& c = *FCurl;
    SetCommonOptions();
    const QByteArray url = Url(QString());
    c.SetOpt(CURLOPT_URL, url.constData());
    c.SetOpt(CURLOPT_UPLOAD, 0L);
    c.SetOpt(CURLOPT_NOBODY, 1L);  // log in, look at the directory, transfer nothing
    const CURLcode code = c.Perform();
    if (code != CURLE_OK) {
        FConnected = false;
        throw EKestrelFTPError(QStringLiteral("Unable to log in to FTP server %1:%2 as %3: %4")
                                   .arg(Host).arg(Port).arg(Username, c.ErrorText(code)),
                               code == CURLE_LOGIN_DENIED || c.ResponseCode() >= 400 ? c.CodeReply() : QString());
    }
    FConnected = true;
    if (OnConnected)
        OnConnected();
}

namespace {
size_t ReadFromDevice(char* ABuffer, size_t ASize, size_t ACount, void* ADevice)
{
    const qint64 got = static_cast<QIODevice*>(ADevice)->read(ABuffer, qint64(ASize * ACount));
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}
}  // namespace

void TKestrelFTP::Put(QIODevice& AStream, const QString& ARemoteName)
{
    vk::TCurlHandle& c = *FCurl;
    if (!AStream.seek(0))
        throw EKestrelFTPError(QStringLiteral("Unable to rewind the file for ") + ARemoteName, QString());
    SetCommonOptions();
    const QByteArray url = Url(ARemoteName);
    c.SetOpt(CURLOPT_URL, url.constData());
    c.SetOpt(CURLOPT_NOBODY, 0L);
    c.SetOpt(CURLOPT_UPLOAD, 1L);  // STOR: creates or replaces the file
    c.SetOpt(CURLOPT_READFUNCTION, &ReadFromDevice);
    c.SetOpt(CURLOPT_READDATA, static_cast<void*>(&AStream));
    c.SetOpt(CURLOPT_INFILESIZE_LARGE, curl_off_t(AStream.size()));
    const CURLcode code = c.Perform();
    c.SetOpt(CURLOPT_UPLOAD, 0L);
    if (code == CURLE_OK)
        return;
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_LOGIN_DENIED ||
        code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
        code == CURLE_FTP_ACCEPT_TIMEOUT)
        FConnected = false;
    throw EKestrelFTPError(QStringLiteral("Unable to store %1 on FTP server %2:%3: %4")
                               .arg(ARemoteName, Host).arg(Port).arg(c.ErrorText(code)),
                           c.ResponseCode() >= 400 ? c.CodeReply() : QString());
}

void TKestrelFTP::Disconnect()
{
    const bool wasConnected = FConnected;
    FConnected = false;
    FCurl->Reset();  // closes the control connection with QUIT
    if (wasConnected && OnDisconnected)
        OnDisconnected();
}

bool TKestrelFTP::TransmitBatch(const QString& APath, vk::TAnsiTextStream& AStream)
{
    const char* area = "TKestrelFTP.TransmitBatch";
    vk::AppLogEnter(9, area);
    QString step;
    bool stored = false;
    try {
        try {
            step = QStringLiteral("obtaining stream reference");
            QIODevice* stream = AStream.Stream();
            if (!stream)
                throw vk::EStreamError(QStringLiteral("The batch file is not open"));
            step = QStringLiteral("connecting to FTP server");
            if (Connected()) {
                step = QStringLiteral("rewinding stream");
                step = QStringLiteral("calling FTP Put");
                Put(*stream, RemoteFileName(APath));
                stored = true;
            }
        } catch (const std::exception& e) {
            vk::AppLogExc(e, "TKestrelFTP.TransmitBatch");
        }
        step = QStringLiteral("disconnecting from FTP server");
        AppLog(9, "Leaving critical section", Info, area);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, QStringLiteral("TKestrelFTP.TransmitBatch while ") + step);
        throw;
    }
    vk::AppLogExit(9, area);
    return stored;
}

// ----- TKestrelSFTP ---------------------------------------------------------------

TKestrelSFTP::TKestrelSFTP() : vk::TSFTP(ConnectorSettings.FtpHost.trimmed(), 22, vk::AppLogger()) {}

bool TKestrelSFTP::Connect()
{
    return vk::TSFTP::Connect(ConnectorSettings.FtpUserName.trimmed(), ConnectorSettings.FtpPassword.trimmed());
}

bool TKestrelSFTP::ChangeDir(const QString& APath) { return ChDir(APath); }

void TKestrelSFTP::TransmitBatch(const QString& APath) { Put(APath, RemoteFileName(APath)); }

}  // namespace kestrel
