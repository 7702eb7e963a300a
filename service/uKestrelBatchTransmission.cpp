#include "uKestrelBatchTransmission.h"

#include "uKestrelUploadRetry.h"
#include "uKestrelConfigStore.h"
#include "uKestrelBatchFiles.h"
#include "uKestrelEndPoint.h"
#include "uKestrelFTP.h"
#include "uKestrelSMTP.h"
#include "uVkLogging.h"

#include <QThread>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
namespace LogType = vk::LogType;
using vk::LogSwallowed;

namespace {

// The steps during which the file itself travels.
constexpr const char* FtpPutStep = "calling FTP Put";
constexpr const char* SftpPutStep = "transmitting...";

}  // namespace

void TKestrelBatchTransmission::Transmit(const QString& AClientID, const QString& AEmail, const QString& APath,
                                         std::unique_ptr<vk::TAnsiTextStream>& AStream, QString& AStep)
{
    if (FSettings.UseFtpToUploadFiles) {
        if (FSettings.UseSftp)
            SendSFTP(AClientID, APath, AStream, AStep);
        else
            SendFTP(AClientID, APath, AStream.get(), AStep);
    }
    if (FSettings.UseEmailToUploadFiles)
        SendSMTP(AClientID, AEmail, APath, AStream, AStep);
}

void TKestrelBatchTransmission::NoteSuccessfulUpload() { FSettings.LastSuccessfulUpload = vk::Now(); }

// One ERROR line per failed upload, naming the client and the host.
void TKestrelBatchTransmission::NoteFailedUpload(const char* AArea, const QString& AWhat, const QString& AClientID,
                                                 const QString& AHost)
{
    FUploadFailed = true;
    vk::AppLogErr(QStringLiteral("%1 (client %2, host %3)").arg(AWhat, AClientID, AHost), AArea);
    if (UploadFailedAt)
        UploadFailedAt(AHost);
}

void TKestrelBatchTransmission::SendFTP(const QString& AClientID, const QString& APath, vk::TAnsiTextStream* AStream, QString& AStep)
{
    const TKestrelEndPoint endPoint = FtpEndPoint(FSettings);
    QString host = endPoint.HostText;
    try {
        AStep = QStringLiteral("creating stream");
        QIODevice* file = AStream ? AStream->Stream() : nullptr;
        if (!file)
            throw vk::EStreamError(QStringLiteral("The batch file is not open"));
        RunWithRetries(
            TUploadRetryPolicy::FromSettings(), [&] { FtpAttempt(endPoint, *file, APath, host, AStep); }, IsTransientUploadFailure,
            AbortRequested, {}, QStringLiteral("Connector.TransmitBatch"));
        NoteSuccessfulUpload();
    } catch (const std::exception& e) {
        NoteFailedUpload("Connector.TransmitBatch",
                         QStringLiteral("FTP upload of %1 failed while %2: %3").arg(RemoteFileName(APath), AStep, vk::ExceptionMessage(e)),
                         AClientID, host);
        WarnOfPartialUpload(endPoint, APath, AStep == QLatin1String(FtpPutStep));
    }
}

// A stop ends an upload where it stands: without a temporary name the part
// sent so far lies on the server under the batch's own name. AStarted: the
// transfer of the file had begun (a stop during the login sent nothing).
void TKestrelBatchTransmission::WarnOfPartialUpload(const TKestrelEndPoint& AEndPoint, const QString& APath, bool AStarted)
{
    if (!AStarted || AEndPoint.UploadUnderTemporaryName || !AbortRequested || !AbortRequested())
        return;
    AppLog(0, StopCutUploadWarning(RemoteFileName(APath)), LogType::Warning, "Connector.TransmitBatch");
}

// One connection, login and upload; raises on failure.
void TKestrelBatchTransmission::FtpAttempt(const TKestrelEndPoint& AEndPoint, QIODevice& AFile, const QString& APath, QString& AHost,
                                           QString& AStep)
{
    AStep = QStringLiteral("connecting to FTP server");
    TKestrelFTP ftp(AEndPoint);
    AHost = QStringLiteral("%1:%2").arg(ftp.Host).arg(ftp.Port);
    ftp.AbortRequested = AbortRequested;
    ftp.OnStatus = &LogFtpStatusLine;
    ftp.OnConnected = [] {
        AppLog(1, "Connected to Kestrel site.", LogType::Info, "IdFTP1Connected");
        AppLog(1, "     ...logged in.", LogType::Info, "IdFTP1AfterClientLogin");
    };
    ftp.OnDisconnected = [] { AppLog(1, "Disconnected from Kestrel site.", LogType::Info, "IdFTP1Disconnected"); };
    ftp.Connect();
    if (!ftp.Connected())
        throw EKestrelFTPError(QStringLiteral("Not connected to %1").arg(AHost), QString());
    try {
        AStep = QLatin1String(FtpPutStep);
        AppLog(1, "     ...work begin", LogType::Info, "IdFTP1WorkBegin");
        ftp.Put(AFile, RemoteFileName(APath));
        AppLog(1, "     ...work end", LogType::Info, "IdFTP1WorkEnd");
        AppLog(1, "     ...put completed.", LogType::Info, "IdFTP1AfterPut");
    } catch (...) {
        DisconnectQuietly(ftp);  // the step stays the one that failed
        throw;
    }
    AStep = QStringLiteral("disconnecting from FTP server");
    DisconnectQuietly(ftp);
}

void TKestrelBatchTransmission::DisconnectQuietly(TKestrelFTP& AFtp)
{
    try {
        AFtp.Disconnect();
    } catch (const std::exception& e) {
        LogSwallowed("Connector.TransmitBatch", QStringLiteral("disconnecting from FTP server"), e);
    }
}

void TKestrelBatchTransmission::SendSFTP(const QString& AClientID, const QString& APath, std::unique_ptr<vk::TAnsiTextStream>& AStream,
                                  QString& AStep)
{
    const char* area = "SendSFTP";
    AppLogEnter(9, area);
    const TKestrelEndPoint endPoint = SftpEndPoint(FSettings);
    const QString& host = endPoint.HostText;  // as configured: "name" or "name:port"
    if (AStream) {
        // The transfer reads the file by its name.
        CloseBatchStream(AStream);
    }
    try {
        RunWithRetries(
            TUploadRetryPolicy::FromSettings(), [&] { SftpAttempt(endPoint, APath, AStep); }, IsTransientUploadFailure,
            AbortRequested, {}, QLatin1String(area));
        NoteSuccessfulUpload();
    } catch (const EKestrelSFTPError& e) {
        const QString what = AStep == QLatin1String("connecting to SFTP server")
                                 ? QStringLiteral("Unable to connect to SFTP server: %1").arg(e.Message())
                                 : QStringLiteral("SFTP upload of %1 failed with status %2: %3")
                                       .arg(RemoteFileName(APath))
                                       .arg(e.Status())
                                       .arg(e.Message());
        NoteFailedUpload(area, what, AClientID, host);
        WarnOfPartialUpload(endPoint, APath, AStep == QLatin1String(SftpPutStep));
    }
    AppLogExit(9, area);
}

// One connection and upload; raises EKestrelSFTPError on failure. A batch
// put anywhere but the configured directory would never be read.
void TKestrelBatchTransmission::SftpAttempt(const TKestrelEndPoint& AEndPoint, const QString& APath, QString& AStep)
{
    const char* area = "SendSFTP";
    auto setStep = [&](const QString& AText) {
        AStep = AText;
        AppLog(9, AText, LogType::Info, area);
    };
    TKestrelSFTP sftp(AEndPoint);
    sftp.AbortRequested = AbortRequested;
    setStep(QStringLiteral("connecting to SFTP server"));
    if (!sftp.Connect())
        throw EKestrelSFTPError(sftp);
    auto disconnect = [&] {
        AppLog(9, "disconnecting...", LogType::Info, area);
        sftp.Disconnect();
        AppLog(9, "disconnected.", LogType::Info, area);
    };
    try {
        setStep(QStringLiteral("changing directories..."));
        if (!AEndPoint.Directory.isEmpty()) {
            setStep(QStringLiteral("changing directory"));
            // The directory is only opened: the batch goes to the login
            // directory whether or not it opens.
            if (!sftp.ChangeDir(AEndPoint.Directory))
                AppLog(0, SftpDirectoryNotOpenedWarning(AEndPoint, sftp.LastErrorMessage()), LogType::Warning, area);
        }
        setStep(QStringLiteral("calling SFTP Put"));
        setStep(QLatin1String(SftpPutStep));
        sftp.TransmitBatch(APath);
        if (sftp.LastStatus() != 1)
            throw EKestrelSFTPError(sftp);
        AppLog(9, "Done.", LogType::Info, area);
        if (FSettings.Debug)
            AppLog(9, QStringLiteral("Done, last error message: \"%1\"").arg(sftp.LastErrorMessage()), LogType::Info, area);
    } catch (...) {
        disconnect();
        throw;
    }
    disconnect();
}

void TKestrelBatchTransmission::SendSMTP(const QString& AClientID, const QString& AEmail, const QString& APath,
                                  std::unique_ptr<vk::TAnsiTextStream>& AStream, QString& AStep)
{
    if (AEmail.isEmpty()) {
        vk::AppLogErr(QStringLiteral("Client ID \"%1\" was not configured with an Kestrel email address -- skipping SMTP transmission")
                          .arg(AClientID),
                      "Connector.TransmitBatch");
        FUploadFailed = true;
        return;
    }
    TKestrelSMTP smtp(SmtpEndPoint(FSettings));
    // The mail client sends nothing without a server and says nothing of it.
    if (smtp.Host.trimmed().isEmpty()) {
        NoteFailedUpload("Connector.TransmitBatch",
                         QStringLiteral("E-mail upload of %1 failed: e-mail upload is on, but no mail server is set (\"smtphost\" is "
                                        "empty)")
                             .arg(RemoteFileName(APath)),
                         AClientID, QStringLiteral("none"));
        return;
    }
    AStep = QStringLiteral("connecting to SMTP server");
    CloseBatchStream(AStream);
    QThread::msleep(64);
    QThread::msleep(64);
    smtp.AbortRequested = AbortRequested;
    AStep = QStringLiteral("sending the batch by e-mail");
    try {
        RunWithRetries(
            TUploadRetryPolicy::FromSettings(), [&] { smtp.TransmitBatch(APath, AClientID, AEmail); }, IsTransientUploadFailure,
            AbortRequested, {}, QStringLiteral("Connector.TransmitBatch"));
    } catch (const std::exception& e) {
        smtp.Disconnect();
        NoteFailedUpload("Connector.TransmitBatch",
                         QStringLiteral("E-mail upload of %1 failed: %2").arg(RemoteFileName(APath), vk::ExceptionMessage(e)), AClientID,
                         smtp.HostAndPort());
        if (ReportFailure)
            ReportFailure(e, QStringLiteral("Connector.TransmitBatch while ") + AStep);
        return;
    }
    smtp.Disconnect();
    NoteSuccessfulUpload();
}

}  // namespace kestrel
