#pragma once
// Sending each client's batch of a run through the uploaders the settings ask
// for (FTP or SFTP, and/or e-mail), each tried again on a passing failure
// when retries are set. The uploaders keep their connections from one client
// to the next: a run logs in once per server, and again only after a failure.
// A failed upload is logged (one ERROR line naming the client and the host)
// and noted in the result; a failure of a channel that asks for it (e-mail)
// is reported to support too.

#include "uKestrelRunJournal.h"
#include "uKestrelUploaders.h"
#include "uVkDateTime.h"
#include "uVkStepContext.h"
#include "uVkTextStream.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kestrel {

struct TConnectorSettings;

// What the transmission of one batch met.
struct TTransmissionResult {
    QVector<TChannelRecord> Channels;  // each upload tried, in order, with its outcome
    bool UploadFailed = false;         // an upload failed (logged, not raised)
    QString FailedUploadHost;          // the host of the first upload that failed
    vk::TDateTime UploadedAt = 0;      // when the last upload that succeeded ended; 0: none did
};

class TKestrelBatchTransmission {
public:
    // ASettings choose the channels and their end-points, once for the run.
    explicit TKestrelBatchTransmission(const TConnectorSettings& ASettings);
    // Ends the connections.
    ~TKestrelBatchTransmission();
    TKestrelBatchTransmission(const TKestrelBatchTransmission&) = delete;
    TKestrelBatchTransmission& operator=(const TKestrelBatchTransmission&) = delete;

    // Asked while a transfer waits for its peer: true ends the transfer.
    std::function<bool()> AbortRequested;
    // Tells support of a failure (the error and where it happened).
    std::function<void(const std::exception&, const QString&)> ReportFailure;

    // Sends the batch APath of AClientID (its open stream AStream is closed
    // first: the uploads read the file by its name) through each uploader;
    // what each met goes into AResult, also when this raises. ASteps follows
    // the stages, for the caller's error line.
    void Transmit(const QString& AClientID, const QString& AEmail, const QString& APath, std::unique_ptr<vk::TAnsiTextStream>& AStream,
                  vk::TStepContext& ASteps, TTransmissionResult& AResult);

private:
    void Send(TBatchUploader& AUploader, const TBatchUpload& AUpload, vk::TStepContext& ASteps, TTransmissionResult& AResult);
    // One ERROR line, naming the client and the host, and the channel's record.
    void NoteFailure(const TBatchUploader& AUploader, const QString& AClientID, const QString& AHost, const QString& AText,
                     const TChannelRecord& ARecord, TTransmissionResult& AResult) const;

    TBatchUploaders FUploaders;
};

}  // namespace kestrel
