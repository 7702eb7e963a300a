#include "uKestrelFTP.h"

#include "uVkCurl.h"
#include "uVkRegistry.h"
#include "uVkHostPort.h"
#include "uVkLogging.h"

#include <QIODevice>
#include <QUrl>

namespace kestrel {

using vk::AppLog;
using vk::LogType::Info;

// Cuts after the last separator of either system: in "C:\out\b.xml" that is position 6, leaving
// "b.xml". Without a separator cut stays -1 and the whole text is the name; a path ending in one
// gives an empty name.
QString RemoteFileName(const QString& APath)
{
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
        cut = std::max(cut, APath.lastIndexOf(separator));
    return APath.mid(cut + 1);
}

void SplitHostPort(const QString& AText, int ADefaultPort, QString& AHost, int& APort)
{
    const vk::THostPort named = vk::ParseHostPort(AText, ADefaultPort);
    // When the port is invalid the whole text stands as the host, so the failure message shows
    // what was configured.
    AHost = named.PortInvalid ? AText : named.Host;
    APort = named.Port;
}

EKestrelFTPError::EKestrelFTPError(const QString& AMessage, const QString& AReply, const QString& AHost, int APort, int ACurlCode,
                                   int AReplyCode, TUploadStage AStage)
    : EUploadFailure(AReply.isEmpty() ? AMessage : AMessage + QStringLiteral(" (server replied: ") + AReply + QLatin1Char(')'),
                     ACurlCode == CURLE_ABORTED_BY_CALLBACK ? TUploadFailureKind::Stopped : CurlFailureKind(ACurlCode, AReplyCode),
                     AHost, APort, AStage),
      FReply(AReply), FCurlCode(ACurlCode), FReplyCode(AReplyCode)
{
}

EKestrelSFTPError::EKestrelSFTPError(const vk::TSFTP& AClient, TUploadStage AStage)
    : EUploadFailure(AClient.LastErrorMessage(), SftpFailureKind(AClient.LastFailure()), AClient.Host(), AClient.Port(), AStage),
      FFailure(AClient.LastFailure()), FStatus(AClient.LastStatus())
{
}

bool EKestrelFTPError::Aborted() const { return FCurlCode == CURLE_ABORTED_BY_CALLBACK; }

QString StopCutUploadWarning(const QString& ARemoteName)
{
    return QStringLiteral("The stop may have cut the upload of %1 short: the server may hold part of it under that name "
                          "(the registry setting UploadUnderTemporaryName avoids this)")
        .arg(ARemoteName);
}

QString SftpDirectoryNotOpenedWarning(const TKestrelEndPoint& AEndPoint, const QString& AReason)
{
    // One arg call with three texts fills the places in a single pass, so a "%2" inside the
    // directory name is not replaced in turn.
    return QStringLiteral("The directory \"%1\" could not be opened on the SFTP server %2 (%3); batches go to the login "
                          "directory as always")
        .arg(AEndPoint.Directory, AEndPoint.HostText, AReason);
}

void LogFtpStatusLine(const QString& AStatus)
{
    AppLog(1, QStringLiteral("     ...status: ") + AStatus, Info, "IdFTP1Status");
}

// ----- TKestrelFTP -------------------------------------------------------------

TKestrelFTP::TKestrelFTP(const TKestrelEndPoint& AEndPoint)
    : Username(AEndPoint.Username),
      Password(AEndPoint.Password),
      UploadUnderTemporaryName(AEndPoint.UploadUnderTemporaryName),
      FCurl(std::make_unique<vk::TCurlHandle>())
{
    // Port 21 applies when the text names none: "host" gives 21, "host:2121" gives 2121.
    SplitHostPort(AEndPoint.HostText, 21, Host, Port);
}

// Disconnect runs the OnDisconnected handler, which may raise; nothing may leave a destructor.
TKestrelFTP::~TKestrelFTP()
{
    try {
        Disconnect();
    } catch (const std::exception& e) {
        vk::LogSwallowed("TKestrelFTP", "disconnecting from the FTP server", e);
    } catch (...) {
        vk::LogSwallowedUnknown("TKestrelFTP", "disconnecting from the FTP server");
    }
}

// Builds the directory part of an FTP URL, where curl changes into each name between slashes. "/a
// b/c" becomes "%2Fa%20b/c/", "a//b" becomes "a/b/", and an empty text stays empty, meaning the
// login directory.
QByteArray TKestrelFTP::DirectoryPath(const QString& ADirectory)
{
    QByteArray path;
    QString rest = ADirectory;
    if (rest.startsWith(QLatin1Char('/'))) {
        path = "%2F";  // from the root, not from the login directory
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
    }
    for (const QString& name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path += QUrl::toPercentEncoding(name) + '/';
    // The root alone needs its own slash, giving "%2F/"; otherwise a file name appended to it
    // would merge with the "%2F".
    if (path == "%2F")
        path += '/';
    return path;
}

QByteArray TKestrelFTP::Url(const QString& APath) const
{
    // A path relative to the login directory (or the directory changed to);
    // the name is encoded so that it can only ever name one file there.
    return QStringLiteral("ftp://%1:%2/").arg(vk::UrlHost(Host)).arg(Port).toUtf8() + DirectoryPath(FDirectory) +
           QUrl::toPercentEncoding(APath);
}

// Connect, ChangeDir and Put call this first and then add the options of their own request.
void TKestrelFTP::SetCommonOptions()
{
    vk::TCurlHandle& c = *FCurl;
    const QByteArray user = Username.toUtf8();
    const QByteArray password = Password.toUtf8();
    c.RequireOpt(CURLOPT_USERNAME, user.constData());  // curl keeps its own copies
    c.RequireOpt(CURLOPT_PASSWORD, password.constData());
    c.RequireOpt(CURLOPT_CONNECTTIMEOUT, 30L);
    // Give up on a server that stops answering instead of waiting for ever.
    c.RequireOpt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit above: less than 1 byte a second for this long ends the transfer.
    // The next option covers the wait for a reply, when no data flows.
    c.RequireOpt(CURLOPT_LOW_SPEED_TIME, long(IdleTimeoutSeconds));
    c.RequireOpt(CURLOPT_FTP_RESPONSE_TIMEOUT, long(IdleTimeoutSeconds));
    // No rename commands of an earlier upload may run after this request.
    c.RequireOpt(CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
}

// Reports a failure by its result instead of raising, so that Put can still report how the
// transfer itself ended.
bool TKestrelFTP::ClearUploadOptions()
{
    vk::TCurlHandle& c = *FCurl;
    return c.SetOpt(CURLOPT_UPLOAD, 0L) == CURLE_OK && c.SetOpt(CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr)) == CURLE_OK;
}

int TKestrelFTP::Perform()
{
    // Handed over before each request, so a callback assigned after construction or between
    // requests takes effect with the next one.
    FCurl->AbortRequested = AbortRequested;
    FCurl->OnReply = OnStatus;
    return FCurl->Perform();
}

void TKestrelFTP::RaiseFailure(const QString& AWhat, int ACode, TUploadStage AStage)
{
    const vk::TCurlHandle& c = *FCurl;
    const auto code = CURLcode(ACode);
    const QString reason = c.Aborted() ? vk::TransferAbortedText() : c.ErrorText(code);
    const long reply = c.ResponseCode();
    const bool refused = reply >= 400 || code == CURLE_LOGIN_DENIED;
    throw EKestrelFTPError(QStringLiteral("%1 FTP server %2:%3: %4").arg(AWhat, Host).arg(Port).arg(reason),
                           refused ? c.CodeReply() : QString(), Host, Port, ACode, refused ? int(reply) : 0, AStage);
}

void TKestrelFTP::Connect()
{
    vk::TCurlHandle& c = *FCurl;
    SetCommonOptions();
    const QByteArray url = Url(QString());
    c.RequireOpt(CURLOPT_URL, url.constData());
    c.RequireOpt(CURLOPT_UPLOAD, 0L);
    c.RequireOpt(CURLOPT_NOBODY, 1L);  // log in, look at the directory, transfer nothing
    const int code = Perform();
    if (code != CURLE_OK) {
        FConnected = false;
        RaiseFailure(QStringLiteral("Unable to log in as %1 to").arg(Username), code, TUploadStage::Connecting);
    }
    FConnected = true;
    if (OnConnected)
        OnConnected();
}

namespace {
// Feeds curl from the device. A result of 0 means the end of the file to curl, so a read error
// must return the abort value instead; curl then ends with CURLE_ABORTED_BY_CALLBACK.
size_t ReadFromDevice(char* ABuffer, size_t ASize, size_t ACount, void* ADevice)
{
    const qint64 got = static_cast<QIODevice*>(ADevice)->read(ABuffer, qint64(ASize * ACount));
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

// The commands that give the file stored as ATemporaryName its final name. Not
// every server renames onto an existing file, so an old file of that name goes
// first ("*": its absence is no failure).
vk::TCurlSlistPtr RenameCommands(const QString& ATemporaryName, const QString& AFinalName)
{
    vk::TCurlSlistPtr commands;
    // The order matters: the old file must be gone before RNTO, and RNTO must directly follow
    // RNFR. The names carry no path because the commands run in the directory the upload changed
    // into.
    for (const QString& command : {QStringLiteral("*DELE ") + AFinalName, QStringLiteral("RNFR ") + ATemporaryName,
                                   QStringLiteral("RNTO ") + AFinalName})
        vk::AppendToSlist(commands, command.toUtf8());
    return commands;
}

// Tells errors after which the control connection cannot be counted on from those that concern one
// request only. A refused upload, for instance, falls under default and leaves the connection
// usable for the next file.
bool EndsTheConnection(int ACode)
{
    switch (ACode) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_LOGIN_DENIED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_ABORTED_BY_CALLBACK:
        return true;
    default:
        return false;
    }
}
}  // namespace

void TKestrelFTP::Put(QIODevice& AStream, const QString& ARemoteName)
{
    vk::TCurlHandle& c = *FCurl;
    if (!AStream.seek(0))
        throw EKestrelFTPError(QStringLiteral("Unable to rewind the file for ") + ARemoteName, QString(), Host, Port);
    SetCommonOptions();
    const QString storedName = UploadUnderTemporaryName ? ARemoteName + vk::TemporaryUploadSuffix() : ARemoteName;
    const QByteArray url = Url(storedName);
    c.RequireOpt(CURLOPT_URL, url.constData());
    c.RequireOpt(CURLOPT_NOBODY, 0L);
    c.RequireOpt(CURLOPT_UPLOAD, 1L);  // STOR: creates or replaces the file
    c.RequireOpt(CURLOPT_READFUNCTION, &ReadFromDevice);
    c.RequireOpt(CURLOPT_READDATA, static_cast<void*>(&AStream));
    c.RequireOpt(CURLOPT_INFILESIZE_LARGE, curl_off_t(AStream.size()));
    vk::TCurlSlistPtr rename;
    if (UploadUnderTemporaryName) {
        rename = RenameCommands(storedName, ARemoteName);  // sent only after a completed STOR
        c.RequireOpt(CURLOPT_POSTQUOTE, rename.get());
    }
    const int code = Perform();
    // The handle must not keep the upload mode nor the list freed on return;
    // a handle that cannot be cleared is not used again (Connect starts afresh).
    if (!ClearUploadOptions())
        FConnected = false;
    if (code == CURLE_OK)
        return;
    if (EndsTheConnection(code))
        FConnected = false;
    RaiseFailure(QStringLiteral("Unable to store %1 on").arg(ARemoteName), code, TUploadStage::Transferring);
}

void TKestrelFTP::ChangeDir(const QString& ADirectory)
{
    vk::TCurlHandle& c = *FCurl;
    if (!FConnected)
        throw EKestrelFTPError(QStringLiteral("Unable to change to the directory \"%1\": not connected").arg(ADirectory), QString(), Host, Port);
    // A relative directory is taken from the current one.
    const QString target = ADirectory.startsWith(QLatin1Char('/')) || FDirectory.isEmpty()
                               ? ADirectory
                               : FDirectory + QLatin1Char('/') + ADirectory;
    SetCommonOptions();
    const QByteArray url = QStringLiteral("ftp://%1:%2/").arg(vk::UrlHost(Host)).arg(Port).toUtf8() + DirectoryPath(target);
    c.RequireOpt(CURLOPT_URL, url.constData());
    c.RequireOpt(CURLOPT_UPLOAD, 0L);
    c.RequireOpt(CURLOPT_NOBODY, 1L);  // CWD into each name, transfer nothing
    const int code = Perform();
    if (code != CURLE_OK) {
        if (EndsTheConnection(code))
            FConnected = false;
        RaiseFailure(QStringLiteral("Unable to change to the directory \"%1\" on").arg(ADirectory), code, TUploadStage::Connecting);
    }
    FDirectory = target;
}

void TKestrelFTP::Disconnect()
{
    // Remembered so that the handler runs once for each connection: the destructor after an
    // explicit Disconnect reports nothing. The directory is forgotten as well, and the next
    // Connect starts in the login directory.
    const bool wasConnected = FConnected;
    FConnected = false;
    FDirectory.clear();
    FCurl->Reset();  // closes the control connection with QUIT
    if (wasConnected && OnDisconnected)
        OnDisconnected();
}

// ----- TKestrelSFTP ---------------------------------------------------------------

TKestrelSFTP::TKestrelSFTP(const TKestrelEndPoint& AEndPoint)
    : vk::TSFTP(AEndPoint.HostText, 22, vk::AppLogger()), FEndPoint(AEndPoint)
{
    UploadUnderTemporaryName = AEndPoint.UploadUnderTemporaryName;
}

// Logs in with the account of the end-point kept since construction, so callers need not pass it
// again.
bool TKestrelSFTP::Connect() { return vk::TSFTP::Connect(FEndPoint.Username, FEndPoint.Password); }

bool TKestrelSFTP::ChangeDir(const QString& APath) { return ChDir(APath); }

}  // namespace kestrel
