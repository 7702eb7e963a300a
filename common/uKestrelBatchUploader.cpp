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

void TBatchUploader::Connect()
{
    if (IsConnected())
        return;
    SetStage(TUploadStage::Connecting);
    try {
        DoConnect();
    } catch (...) {
        Close();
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
        Close();  // the stage stays the one that failed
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
    FFtp->OnConnected = OnConnected;
    FFtp->OnDisconnected = OnDisconnected;
    FFtp->OnStatus = OnStatus;
    FFtp->Connect();
    if (!FFtp->Connected())
        throw EKestrelFTPError(QStringLiteral("Not connected to %1").arg(HostAndPort()), QString());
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

void LogSftpStep(const char* AText) { AppLog(9, AText, LogType::Info, SftpArea); }

}  // namespace

TSftpBatchUploader::TSftpBatchUploader(const TKestrelEndPoint& AEndPoint) : TBatchUploader(TUploadChannel::Sftp, AEndPoint) {}

TSftpBatchUploader::~TSftpBatchUploader() { Close(); }

bool TSftpBatchUploader::IsConnected() const { return FSftp && FSftp->Connected(); }

void TSftpBatchUploader::DoConnect()
{
    FSftp = std::make_unique<TKestrelSFTP>(EndPoint());
    FSftp->AbortRequested = AbortRequested;
    LogSftpStep("connecting to SFTP server");
    if (!FSftp->Connect())
        throw EKestrelSFTPError(*FSftp);
    LogSftpStep("changing directories...");
    if (!EndPoint().Directory.isEmpty()) {
        LogSftpStep("changing directory");
        // The directory is only opened: the batch goes to the login
        // directory whether or not it opens.
        if (!FSftp->ChangeDir(EndPoint().Directory))
            AppLog(0, SftpDirectoryNotOpenedWarning(EndPoint(), FSftp->LastErrorMessage()), LogType::Warning, SftpArea);
    }
}

void TSftpBatchUploader::DoSend(const TBatchUpload& AUpload)
{
    SetStage(TUploadStage::Transferring);
    LogSftpStep("calling SFTP Put");
    LogSftpStep("transmitting...");
    if (!FSftp->Put(AUpload.LocalPath, AUpload.RemoteName))
        throw EKestrelSFTPError(*FSftp);
    LogSftpStep("Done.");
}

void TSftpBatchUploader::DoClose()
{
    if (!FSftp)
        return;
    const std::unique_ptr<TKestrelSFTP> sftp = std::move(FSftp);
    LogSftpStep("disconnecting...");
    sftp->Disconnect();
    LogSftpStep("disconnected.");
}

// ----- e-mail ------------------------------------------------------------------------------------

TMailBatchUploader::TMailBatchUploader(const TKestrelEndPoint& AEndPoint)
    : TBatchUploader(TUploadChannel::Email, AEndPoint), FSmtp(std::make_unique<TKestrelSMTP>(AEndPoint))
{
}

TMailBatchUploader::~TMailBatchUploader() = default;

QString TMailBatchUploader::HostAndPort() const { return FSmtp->HostAndPort(); }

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
    FSmtp->OnStatus = OnStatus;
    FSmtp->TransmitBatch(path, AUpload.ClientID, AUpload.Email);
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
