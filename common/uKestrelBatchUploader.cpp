#include "uKestrelBatchUploader.h"

#include "uKestrelFTP.h"
#include "uKestrelSMTP.h"
#include "uVkLogging.h"
#include "uVkTextStream.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace kestrel {

using vk::AppLog;
namespace LogType = vk::LogType;

QString UploadChannelName(TUploadChannel AChannel)
{
    switch (AChannel) {
        case TUploadChannel::Ftp:
            return QStringLiteral("FTP");
        case TUploadChannel::Sftp:
            return QStringLiteral("SFTP");
        case TUploadChannel::Email:
            break;
    }
    return QStringLiteral("e-mail");
}

QString UploadChannelTitle(TUploadChannel AChannel)
{
    QString name = UploadChannelName(AChannel);
    name[0] = name[0].toUpper();
    return name;
}

QString NoEmailAddressText(const QString& AClientID)
{
    return QStringLiteral("Client ID \"%1\" was not configured with an Kestrel email address -- skipping SMTP transmission").arg(AClientID);
}

// ----- TBatchUploader ------------------------------------------------------------------------------

TBatchUploader::TBatchUploader(TUploadChannel AChannel, TKestrelEndPoint AEndPoint)
    : FChannel(AChannel), FEndPoint(std::move(AEndPoint))
{
}

TBatchUploader::~TBatchUploader() = default;

QString PartialUploadWarning(const TBatchUploader& AUploader, const QString& ARemoteName)
{
    if (AUploader.Channel() == TUploadChannel::Email || !AUploader.TransferBegun() || AUploader.EndPoint().UploadUnderTemporaryName)
        return {};
    if (AUploader.TransferCutByStop())
        return StopCutUploadWarning(ARemoteName);
    return QStringLiteral("The upload of %1 failed after the file had begun to travel: the server may hold part of it under that "
                          "name until the next complete upload (the registry setting UploadUnderTemporaryName avoids this)")
        .arg(ARemoteName);
}

namespace {

// The step of the error line of a failed upload by AProtocol ("FTP", "SFTP").
QString StepText(TUploadStage AStage, const QString& AProtocol)
{
    switch (AStage) {
        case TUploadStage::Reading:
            return QStringLiteral("opening the batch file");
        case TUploadStage::Connecting:
            return QStringLiteral("connecting to %1 server").arg(AProtocol);
        case TUploadStage::Transferring:
            return QStringLiteral("calling %1 Put").arg(AProtocol);
        case TUploadStage::Idle:
        case TUploadStage::Done:
            break;
    }
    return QStringLiteral("disconnecting from %1 server").arg(AProtocol);
}

}  // namespace

QString TBatchUploader::FailureText(const QString& ARemoteName, const std::exception& AError) const
{
    const QString protocol = UploadChannelName(FChannel);
    return QStringLiteral("%1 upload of %2 failed while %3: %4")
        .arg(protocol, ARemoteName, StepText(FStage, protocol), vk::ExceptionMessage(AError));
}

void TBatchUploader::Connected() const
{
    if (OnConnected)
        OnConnected();
}

void TBatchUploader::Disconnected() const
{
    if (OnDisconnected)
        OnDisconnected();
}

void TBatchUploader::Status(const QString& AText) const
{
    if (OnStatus)
        OnStatus(AText);
}

void TBatchUploader::Failed(const std::exception_ptr& AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (EUploadFailure& e) {
        e.SetStage(FStage);
    } catch (...) {
    }
    Close();  // the stage stays the one that failed
}

void TBatchUploader::Connect()
{
    if (IsConnected())
        return;
    SetStage(TUploadStage::Connecting);
    try {
        DoConnect();
    } catch (...) {
        Failed(std::current_exception());
        throw;
    }
}

void TBatchUploader::Send(const TBatchUpload& AUpload)
{
    FTransferBegun = false;
    SendOnce(AUpload);
}

void TBatchUploader::SendOnce(const TBatchUpload& AUpload)
{
    Connect();
    try {
        DoSend(AUpload);
    } catch (...) {
        Failed(std::current_exception());
        throw;
    }
    SetStage(TUploadStage::Done);
}

void TBatchUploader::SendWithRetries(const TBatchUpload& AUpload, const TUploadRetryPolicy& APolicy, const QString& ALogArea)
{
    FTransferBegun = false;
    RunWithRetries(APolicy, [&] { SendOnce(AUpload); }, IsTransientUploadFailure, AbortRequested, {}, ALogArea);
}

void TBatchUploader::Close() noexcept
{
    try {
        DoClose();
    } catch (const std::exception& e) {
        vk::LogSwallowed("TBatchUploader.Close", QStringLiteral("closing the connection to %1").arg(FEndPoint.HostText), e);
    } catch (...) {
        vk::AppLogErr(QStringLiteral("Closing the connection to %1 failed").arg(FEndPoint.HostText), "TBatchUploader.Close");
    }
}

// ----- FTP ---------------------------------------------------------------------------------------

TFtpBatchUploader::TFtpBatchUploader(const TKestrelEndPoint& AEndPoint) : TBatchUploader(TUploadChannel::Ftp, AEndPoint) {}

TFtpBatchUploader::~TFtpBatchUploader() { Close(); }

QString TFtpBatchUploader::HostAndPort() const
{
    QString host;
    int port = 21;
    SplitHostPort(EndPoint().HostText, 21, host, port);  // as the client reads it
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

bool TFtpBatchUploader::IsConnected() const { return FFtp && FFtp->Connected(); }

void TFtpBatchUploader::DoConnect()
{
    FFtp = std::make_unique<TKestrelFTP>(EndPoint());
    FFtp->AbortRequested = AbortRequested;
    FFtp->OnConnected = [this] {
        AppLog(1, "Connected to Kestrel site.", LogType::Info, "IdFTP1Connected");
        AppLog(1, "     ...logged in.", LogType::Info, "IdFTP1AfterClientLogin");
        Connected();
    };
    FFtp->OnDisconnected = [this] {
        AppLog(1, "Disconnected from Kestrel site.", LogType::Info, "IdFTP1Disconnected");
        Disconnected();
    };
    FFtp->OnStatus = [this](const QString& AText) {
        LogFtpStatusLine(AText);
        Status(AText);
    };
    FFtp->Connect();
    if (!FFtp->Connected())
        throw EKestrelFTPError(QStringLiteral("Not connected to %1").arg(HostAndPort()), QString(), FFtp->Host, FFtp->Port);
}

void TFtpBatchUploader::DoSend(const TBatchUpload& AUpload)
{
    SetStage(TUploadStage::Reading);
    QFile file(AUpload.LocalPath);
    if (!file.open(QIODevice::ReadOnly))
        throw vk::EStreamError(QStringLiteral("Cannot open \"%1\": %2").arg(AUpload.LocalPath, file.errorString()));
    SetStage(TUploadStage::Transferring);
    AppLog(1, "     ...work begin", LogType::Info, "IdFTP1WorkBegin");
    FFtp->Put(file, AUpload.RemoteName);
    AppLog(1, "     ...work end", LogType::Info, "IdFTP1WorkEnd");
    AppLog(1, "     ...put completed.", LogType::Info, "IdFTP1AfterPut");
}

void TFtpBatchUploader::DoClose()
{
    if (!FFtp)
        return;
    const std::unique_ptr<TKestrelFTP> ftp = std::move(FFtp);
    if (ftp->Connected())
        ftp->Disconnect();
}

// ----- SFTP --------------------------------------------------------------------------------------

namespace {

constexpr const char* SftpArea = "SendSFTP";

void LogSftpStep(const QString& AText) { AppLog(9, AText, LogType::Info, SftpArea); }

}  // namespace

TSftpBatchUploader::TSftpBatchUploader(const TKestrelEndPoint& AEndPoint) : TBatchUploader(TUploadChannel::Sftp, AEndPoint) {}

TSftpBatchUploader::~TSftpBatchUploader() { Close(); }

QString TSftpBatchUploader::FailureText(const QString& ARemoteName, const std::exception& AError) const
{
    const auto* sftpError = dynamic_cast<const EKestrelSFTPError*>(&AError);
    if (!sftpError)
        return TBatchUploader::FailureText(ARemoteName, AError);
    if (sftpError->Stage() == TUploadStage::Connecting)
        return QStringLiteral("Unable to connect to SFTP server: %1").arg(sftpError->Message());
    return QStringLiteral("SFTP upload of %1 failed with status %2: %3").arg(ARemoteName).arg(sftpError->Status()).arg(sftpError->Message());
}

bool TSftpBatchUploader::IsConnected() const { return FSftp && FSftp->Connected(); }

void TSftpBatchUploader::DoConnect()
{
    FSftp = std::make_unique<TKestrelSFTP>(EndPoint());
    FSftp->AbortRequested = AbortRequested;
    LogSftpStep(QStringLiteral("connecting to SFTP server"));
    if (!FSftp->Connect())
        throw EKestrelSFTPError(*FSftp, TUploadStage::Connecting);
    Connected();
    LogSftpStep(QStringLiteral("changing directories..."));
    if (!EndPoint().Directory.isEmpty()) {
        LogSftpStep(QStringLiteral("changing directory"));
        // The directory is only opened: the batch goes to the login
        // directory whether or not it opens.
        if (!FSftp->ChangeDir(EndPoint().Directory))
            AppLog(0, SftpDirectoryNotOpenedWarning(EndPoint(), FSftp->LastErrorMessage()), LogType::Warning, SftpArea);
    }
}

void TSftpBatchUploader::DoSend(const TBatchUpload& AUpload)
{
    SetStage(TUploadStage::Transferring);
    LogSftpStep(QStringLiteral("calling SFTP Put"));
    LogSftpStep(QStringLiteral("transmitting..."));
    if (!FSftp->Put(AUpload.LocalPath, AUpload.RemoteName))
        throw EKestrelSFTPError(*FSftp, TUploadStage::Transferring);
    LogSftpStep(QStringLiteral("Done."));
    if (EndPoint().DebugLog)
        LogSftpStep(QStringLiteral("Done, last error message: \"%1\"").arg(FSftp->LastErrorMessage()));
}

void TSftpBatchUploader::DoClose()
{
    if (!FSftp)
        return;
    const std::unique_ptr<TKestrelSFTP> sftp = std::move(FSftp);
    LogSftpStep(QStringLiteral("disconnecting..."));
    const bool wasConnected = sftp->Connected();
    sftp->Disconnect();
    LogSftpStep(QStringLiteral("disconnected."));
    if (wasConnected)
        Disconnected();
}

// ----- e-mail ------------------------------------------------------------------------------------

TMailBatchUploader::TMailBatchUploader(const TKestrelEndPoint& AEndPoint)
    : TBatchUploader(TUploadChannel::Email, AEndPoint), FSmtp(std::make_unique<TKestrelSMTP>(AEndPoint))
{
}

TMailBatchUploader::~TMailBatchUploader() = default;

TUploadProblem TMailBatchUploader::ChannelProblem() const
{
    // The mail client sends nothing without a server and says nothing of it.
    if (!EndPoint().HostText.trimmed().isEmpty())
        return {};
    return {QStringLiteral("no mail server is set"),
            QStringLiteral("e-mail upload is on, but no mail server is set (\"smtphost\" is empty)")};
}

TUploadProblem TMailBatchUploader::UploadProblem(const TBatchUpload& AUpload) const
{
    if (!AUpload.Email.trimmed().isEmpty())
        return {};
    return {QStringLiteral("no e-mail address"), NoEmailAddressText(AUpload.ClientID)};
}

QString TMailBatchUploader::HostAndPort() const { return FSmtp->HostAndPort(); }

QString TMailBatchUploader::FailureText(const QString& ARemoteName, const std::exception& AError) const
{
    return QStringLiteral("E-mail upload of %1 failed: %2").arg(ARemoteName, vk::ExceptionMessage(AError));
}

namespace {

// The kind of a failure of the SMTP client, from the codes it carries.
TUploadFailureKind MailFailureKind(const std::exception& AError)
{
    if (const auto* reply = dynamic_cast<const vk::ESmtpReplyError*>(&AError))
        return CurlFailureKind(0, reply->ReplyCode());
    if (const auto* unreachable = dynamic_cast<const vk::EMailConnectError*>(&AError))
        return CurlFailureKind(unreachable->CurlCode(), 0);
    if (dynamic_cast<const vk::ETransferAborted*>(&AError))
        return TUploadFailureKind::Stopped;
    return TUploadFailureKind::Other;
}

}  // namespace

void TMailBatchUploader::DoSend(const TBatchUpload& AUpload)
{
    SetStage(TUploadStage::Reading);
    const bool named = QFileInfo(AUpload.LocalPath).fileName() == AUpload.RemoteName;
    const QString path = named ? AUpload.LocalPath : CopyUnderRemoteName(AUpload);
    const auto removeCopy = qScopeGuard([&] {
        if (!named)
            QFile::remove(path);
    });
    SetStage(TUploadStage::Transferring);
    FSmtp->AbortRequested = AbortRequested;
    FSmtp->OnStatus = [this](const QString& AText) {
        AppLog(2, QStringLiteral("     ...status: ") + AText, LogType::Info, "OnStatus");
        Status(AText);
    };
    try {
        FSmtp->TransmitBatch(path, AUpload.ClientID, AUpload.Email);
    } catch (const std::exception& e) {
        QString host;
        int port = 0;
        SplitHostPort(HostAndPort(), 0, host, port);
        throw EKestrelMailError(vk::ExceptionMessage(e), MailFailureKind(e), host, port, TUploadStage::Transferring);
    }
}

QString TMailBatchUploader::CopyUnderRemoteName(const TBatchUpload& AUpload)
{
    if (!FOutgoing) {
        FOutgoing = std::make_unique<QTemporaryDir>();
        if (!FOutgoing->isValid()) {
            const QString reason = FOutgoing->errorString();
            FOutgoing.reset();
            throw vk::EStreamError(QStringLiteral("Unable to create a directory for the outgoing mails: ") + reason);
        }
    }
    const QString copy = FOutgoing->filePath(AUpload.RemoteName);
    QFile::remove(copy);
    if (!QFile::copy(AUpload.LocalPath, copy))
        throw vk::EStreamError(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(AUpload.LocalPath, copy));
    return copy;
}

}  // namespace kestrel
