#include "uKestrelBatchTransmission.h"

#include "uKestrelBatchFiles.h"
#include "uKestrelFTP.h"
#include "uKestrelUploadRetry.h"
#include "uVkLogging.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace kestrel {

using vk::AppLog;
namespace LogType = vk::LogType;

namespace {

constexpr const char* TransmitArea = "Connector.TransmitBatch";

// The log area of an upload's lines: SFTP has its own.
const char* AreaOf(const TBatchUploader& AUploader)
{
    return AUploader.Channel() == TUploadChannel::Sftp ? "SendSFTP" : TransmitArea;
}

}  // namespace

TKestrelBatchTransmission::TKestrelBatchTransmission(const TConnectorSettings& ASettings)
    : FUploaders(BuildUploaders(ASettings, TUploadChannels::FromSettings(ASettings)))
{
    for (const auto& uploader : FUploaders)
        uploader->AbortRequested = [this] { return AbortRequested && AbortRequested(); };
}

TKestrelBatchTransmission::~TKestrelBatchTransmission() = default;

void TKestrelBatchTransmission::Transmit(const QString& AClientID, const QString& AEmail, const QString& APath,
                                         std::unique_ptr<vk::TAnsiTextStream>& AStream, vk::TStepContext& ASteps,
                                         TTransmissionResult& AResult)
{
    // The run lock keeps every other run and push away from the servers meanwhile.
    AppLog(9, "Entering critical section", LogType::Info, TransmitArea);
    const auto leaving = qScopeGuard([] { AppLog(9, "Leaving critical section", LogType::Info, TransmitArea); });
    ASteps.Step(QStringLiteral("closing the batch file"));
    CommitBatchStream(AStream, APath);
    const TBatchUpload upload{APath, RemoteFileName(APath), AClientID, AEmail};
    for (const auto& uploader : FUploaders)
        Send(*uploader, upload, ASteps, AResult);
}

void TKestrelBatchTransmission::NoteFailure(const TBatchUploader& AUploader, const QString& AClientID, const QString& AHost,
                                            const QString& AText, const TChannelRecord& ARecord, TTransmissionResult& AResult) const
{
    AResult.UploadFailed = true;
    vk::AppLogErr(QStringLiteral("%1 (client %2, host %3)").arg(AText, AClientID, AHost), AreaOf(AUploader));
    if (AResult.FailedUploadHost.isEmpty())
        AResult.FailedUploadHost = AHost;
    AResult.Channels.push_back(ARecord);
}

void TKestrelBatchTransmission::Send(TBatchUploader& AUploader, const TBatchUpload& AUpload, vk::TStepContext& ASteps,
                                     TTransmissionResult& AResult)
{
    const QString channel = UploadChannelName(AUploader.Channel());
    const QString other = UploadFailureKindName(TUploadFailureKind::Other);
    if (const TUploadProblem problem = AUploader.ChannelProblem(); problem.IsSet()) {
        NoteFailure(AUploader, AUpload.ClientID, QStringLiteral("none"),
                    QStringLiteral("%1 upload of %2 failed: %3").arg(UploadChannelTitle(AUploader.Channel()), AUpload.RemoteName, problem.Text),
                    {channel, false, 0, problem.Reason, other}, AResult);
        return;
    }
    if (const TUploadProblem problem = AUploader.UploadProblem(AUpload); problem.IsSet()) {
        vk::AppLogErr(problem.Text, TransmitArea);
        AResult.UploadFailed = true;
        AResult.Channels.push_back({channel, false, 0, problem.Reason, other});
        return;
    }
    const char* area = AreaOf(AUploader);
    const bool ownArea = qstrcmp(area, TransmitArea) != 0;
    if (ownArea)
        vk::AppLogEnter(9, area);
    const auto exit = qScopeGuard([&] {
        if (ownArea)
            vk::AppLogExit(9, area);
    });
    ASteps.Step(QStringLiteral("sending the batch by ") + channel);
    QElapsedTimer timer;
    timer.start();
    try {
        AUploader.SendWithRetries(AUpload, TUploadRetryPolicy::FromSettings(), QLatin1String(area));
    } catch (const std::exception& e) {
        const QString text = AUploader.FailureText(AUpload.RemoteName, e);
        NoteFailure(AUploader, AUpload.ClientID, AUploader.HostAndPort(), text,
                    {channel, false, timer.elapsed(), text, UploadFailureKindName(UploadFailureKind(e))}, AResult);
        // A failure or a stop ends an upload where it stands: without a temporary
        // name the part sent so far lies on the server under the batch's own name.
        if (const QString warning = PartialUploadWarning(AUploader, AUpload.RemoteName); !warning.isEmpty())
            AppLog(0, warning, LogType::Warning, TransmitArea);
        if (AUploader.ReportsFailuresToSupport() && ReportFailure)
            ReportFailure(e, ASteps.Where());
        return;
    }
    AResult.UploadedAt = vk::Now();
    AResult.Channels.push_back({channel, true, timer.elapsed(), {}, {}});
}

}  // namespace kestrel
