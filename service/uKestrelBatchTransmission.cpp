#include "uKestrelBatchTransmission.h"

#include "uKestrelUploadRetry.h"
#include "uKestrelConfigStore.h"
#include "uKestrelBatchFiles.h"
#include "uKestrelEndPoint.h"
#include "uKestrelBatchUploader.h"
#include "uKestrelFTP.h"
#include "uVkLogging.h"

#include <QElapsedTimer>
#include <QThread>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
namespace LogType = vk::LogType;

namespace {

constexpr const char* TransmitArea = "Connector.TransmitBatch";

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

// The error line of a failed FTP or SFTP upload of ARemoteName.
QString FileTransferFailureText(const TBatchUploader& AUploader, const QString& ARemoteName, const std::exception& AError)
{
    const QString protocol = UploadChannelName(AUploader.Channel());
    const auto* sftpError = dynamic_cast<const EKestrelSFTPError*>(&AError);
    if (AUploader.Channel() == TUploadChannel::Ftp || !sftpError)
        return QStringLiteral("%1 upload of %2 failed while %3: %4")
            .arg(protocol, ARemoteName, StepText(AUploader.Stage(), protocol), vk::ExceptionMessage(AError));
    if (AUploader.Stage() == TUploadStage::Connecting)
        return QStringLiteral("Unable to connect to SFTP server: %1").arg(sftpError->Message());
    return QStringLiteral("SFTP upload of %1 failed with status %2: %3").arg(ARemoteName).arg(sftpError->Status()).arg(sftpError->Message());
}

// An FTP uploader whose connection and replies go to the log.
std::unique_ptr<TFtpBatchUploader> LoggingFtpUploader(const TKestrelEndPoint& AEndPoint)
{
    auto uploader = std::make_unique<TFtpBatchUploader>(AEndPoint);
    uploader->OnStatus = &LogFtpStatusLine;
    uploader->OnConnected = [] {
        AppLog(1, "Connected to Kestrel site.", LogType::Info, "IdFTP1Connected");
        AppLog(1, "     ...logged in.", LogType::Info, "IdFTP1AfterClientLogin");
    };
    uploader->OnDisconnected = [] { AppLog(1, "Disconnected from Kestrel site.", LogType::Info, "IdFTP1Disconnected"); };
    return uploader;
}

}  // namespace

void TKestrelBatchTransmission::Transmit(const QString& AClientID, const QString& AEmail, const QString& APath,
                                         std::unique_ptr<vk::TAnsiTextStream>& AStream, vk::TStepContext& ASteps)
{
    ASteps.Step(QStringLiteral("closing the batch file"));
    CommitBatchStream(AStream, APath);
    if (FSettings.UseFtpToUploadFiles)
        SendByFileTransfer(FSettings.UseSftp ? TUploadChannel::Sftp : TUploadChannel::Ftp, AClientID, APath, ASteps);
    if (FSettings.UseEmailToUploadFiles)
        SendSMTP(AClientID, AEmail, APath, ASteps);
}

void TKestrelBatchTransmission::NoteSuccessfulUpload() { FSettings.LastSuccessfulUpload = vk::Now(); }

void TKestrelBatchTransmission::NoteChannel(const QString& AChannel, qint64 AMilliseconds, bool AOk, const QString& AError,
                                            const QString& AKind)
{
    FChannels.push_back({AChannel, AOk, AMilliseconds, AError, AKind});
}

// One ERROR line per failed upload, naming the client and the host.
void TKestrelBatchTransmission::NoteFailedUpload(const char* AArea, const QString& AWhat, const QString& AClientID,
                                                 const QString& AHost)
{
    FUploadFailed = true;
    vk::AppLogErr(QStringLiteral("%1 (client %2, host %3)").arg(AWhat, AClientID, AHost), AArea);
    if (UploadFailedAt)
        UploadFailedAt(AHost);
}

// One connection per batch: connect, put, disconnect.
void TKestrelBatchTransmission::SendByFileTransfer(TUploadChannel AChannel, const QString& AClientID, const QString& APath,
                                                   vk::TStepContext& ASteps)
{
    const bool ftp = AChannel == TUploadChannel::Ftp;
    const char* area = ftp ? TransmitArea : "SendSFTP";
    if (!ftp)
        AppLogEnter(9, area);
    std::unique_ptr<TBatchUploader> uploader;
    QString host;
    if (ftp) {
        auto ftpUploader = LoggingFtpUploader(FtpEndPoint(FSettings));
        host = ftpUploader->HostAndPort();
        uploader = std::move(ftpUploader);
    } else {
        uploader = std::make_unique<TSftpBatchUploader>(SftpEndPoint(FSettings));
        host = uploader->EndPoint().HostText;  // as configured: "name" or "name:port"
    }
    uploader->AbortRequested = AbortRequested;
    const QString remoteName = RemoteFileName(APath);
    const QString protocol = UploadChannelName(AChannel);
    ASteps.Step(QStringLiteral("sending the batch by ") + protocol);
    QElapsedTimer timer;
    timer.start();
    try {
        uploader->SendWithRetries({APath, remoteName, AClientID, {}}, TUploadRetryPolicy::FromSettings(), QLatin1String(area));
        uploader->Close();
        NoteSuccessfulUpload();
        NoteChannel(protocol, timer.elapsed(), true);
    } catch (const std::exception& e) {
        const QString what = FileTransferFailureText(*uploader, remoteName, e);
        NoteFailedUpload(area, what, AClientID, host);
        NoteChannel(protocol, timer.elapsed(), false, what, UploadFailureKindName(UploadFailureKind(e)));
        WarnOfPartialUpload(*uploader, remoteName);
    }
    if (!ftp)
        AppLogExit(9, area);
}

// A failure or a stop ends an upload where it stands: without a temporary
// name the part sent so far lies on the server under the batch's own name.
void TKestrelBatchTransmission::WarnOfPartialUpload(const TBatchUploader& AUploader, const QString& ARemoteName) const
{
    if (const QString warning = PartialUploadWarning(AUploader, ARemoteName); !warning.isEmpty())
        AppLog(0, warning, LogType::Warning, TransmitArea);
}

void TKestrelBatchTransmission::SendSMTP(const QString& AClientID, const QString& AEmail, const QString& APath, vk::TStepContext& ASteps)
{
    const QString channel = UploadChannelName(TUploadChannel::Email);
    if (AEmail.isEmpty()) {
        vk::AppLogErr(NoEmailAddressText(AClientID), TransmitArea);
        FUploadFailed = true;
        NoteChannel(channel, 0, false, QStringLiteral("no e-mail address is set for the client ID"),
                    UploadFailureKindName(TUploadFailureKind::Other));
        return;
    }
    TMailBatchUploader mail(SmtpEndPoint(FSettings));
    // The mail client sends nothing without a server and says nothing of it.
    if (mail.EndPoint().HostText.trimmed().isEmpty()) {
        NoteFailedUpload(TransmitArea,
                         QStringLiteral("E-mail upload of %1 failed: e-mail upload is on, but no mail server is set (\"smtphost\" is "
                                        "empty)")
                             .arg(RemoteFileName(APath)),
                         AClientID, QStringLiteral("none"));
        NoteChannel(channel, 0, false, QStringLiteral("no mail server is set"),
                    UploadFailureKindName(TUploadFailureKind::Other));
        return;
    }
    ASteps.Step(QStringLiteral("connecting to SMTP server"));
    QThread::msleep(128);
    mail.AbortRequested = AbortRequested;
    ASteps.Step(QStringLiteral("sending the batch by e-mail"));
    QElapsedTimer timer;
    timer.start();
    try {
        mail.SendWithRetries({APath, RemoteFileName(APath), AClientID, AEmail}, TUploadRetryPolicy::FromSettings(),
                             QLatin1String(TransmitArea));
    } catch (const std::exception& e) {
        const QString what = QStringLiteral("E-mail upload of %1 failed: %2").arg(RemoteFileName(APath), vk::ExceptionMessage(e));
        NoteFailedUpload(TransmitArea, what, AClientID, mail.HostAndPort());
        NoteChannel(channel, timer.elapsed(), false, what, UploadFailureKindName(UploadFailureKind(e)));
        if (ReportFailure)
            ReportFailure(e, ASteps.Where());
        return;
    }
    NoteSuccessfulUpload();
    NoteChannel(channel, timer.elapsed(), true);
}

}  // namespace kestrel
