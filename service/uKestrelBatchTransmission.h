#pragma once
// Sending one client's batch: by FTP or SFTP and/or by e-mail, as the
// settings say, each tried again on a passing failure when retries are set.
// A failed upload (FTP, SFTP or e-mail) is logged (one ERROR line naming the
// client and the host) and noted; a failed e-mail is reported to support too.

#include "uKestrelRunJournal.h"
#include "uVkStepContext.h"
#include "uVkTextStream.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kestrel {

class TBatchUploader;
struct TConnectorSettings;
enum class TUploadChannel;

class TKestrelBatchTransmission {
public:
    // ASettings choose the channels and their end-points; the time of a
    // successful upload is set in them.
    explicit TKestrelBatchTransmission(TConnectorSettings& ASettings) : FSettings(ASettings) {}

    // Asked while a transfer waits for its peer: true ends the transfer.
    std::function<bool()> AbortRequested;
    // Tells support of a failure (the error and where it happened).
    std::function<void(const std::exception&, const QString&)> ReportFailure;
    // Told the host of every upload that failed.
    std::function<void(const QString&)> UploadFailedAt;

    // Sends the batch APath (its open stream AStream is closed first: the
    // uploads read the file by its name). ASteps follows the stages, for the
    // caller's error line.
    void Transmit(const QString& AClientID, const QString& AEmail, const QString& APath,
                  std::unique_ptr<vk::TAnsiTextStream>& AStream, vk::TStepContext& ASteps);
    // An upload failed (logged, not raised).
    bool UploadFailed() const { return FUploadFailed; }
    // Each upload tried, in order, with its outcome.
    const QVector<TChannelRecord>& Channels() const { return FChannels; }

private:
    void SendByFileTransfer(TUploadChannel AChannel, const QString& AClientID, const QString& APath, vk::TStepContext& ASteps);
    void SendSMTP(const QString& AClientID, const QString& AEmail, const QString& APath, vk::TStepContext& ASteps);
    void NoteSuccessfulUpload();
    void NoteFailedUpload(const char* AArea, const QString& AWhat, const QString& AClientID, const QString& AHost);
    // AError, AKind: of a failure; both empty for an upload that succeeded.
    void NoteChannel(const QString& AChannel, qint64 AMilliseconds, bool AOk, const QString& AError = {}, const QString& AKind = {});
    void WarnOfPartialUpload(const TBatchUploader& AUploader, const QString& ARemoteName) const;

    TConnectorSettings& FSettings;
    bool FUploadFailed = false;
    QVector<TChannelRecord> FChannels;
};

}  // namespace kestrel
