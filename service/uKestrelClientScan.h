#pragma once
// The scan of one client within a run: the inventory query of its stores, its
// batch file written row by row, the upload of a complete batch, the time of
// the upload recorded, and the batch archived (an incomplete one removed, so
// that it is never taken for a batch). Its faults are logged and reported to
// support here; what it met comes back as a TClientScanResult. One TClientScan
// serves every client of a run: its uploaders stay logged in from one client
// to the next.

#include "uKestrelClientList.h"
#include "uKestrelSupportNotices.h"
#include "uVkStepContext.h"
#include "uKestrelRunJournal.h"
#include "uVkDateTime.h"

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vk {
class TAnsiTextStream;
}

namespace kestrel {

class TConfigStore;
class TKestrelBatchTransmission;
class TKestrelConnection;
class TKestrelDataset;
struct TBatchRecordCounts;

// What the scan of one client met.
// Its journal record is part of it (the client, stores, counts, bytes, each
// upload's outcome): the journal of runs takes it as it is.
struct TClientScanResult : TClientRecord {
    bool UploadFailed = false;   // an upload failed
    bool RecordFailed = false;   // the batch went out, but the time of the run could not be saved
    bool ArchiveFailed = false;  // the batch sent could not be archived
    QString FailedUploadHost;    // the host of its first upload that failed
    qint64 QueryMs = 0;          // opening the inventory query, until its first rows were ready
    qint64 WriteMs = 0;          // reading the rows and writing the batch
    qint64 UploadMs = 0;         // sending the batch
    vk::TDateTime UploadedAt = 0;  // when its last upload that succeeded ended; 0: none did
};

// What the scan of a client asks of the run it belongs to.
struct TClientScanRun {
    std::function<bool()> Aborted;       // the run was aborted: no further client
    std::function<bool()> ShuttingDown;  // the program closes
    std::function<void(const QString&)> SetTitle;
    // A batch of under 100 records with "restartonmissingdata" set: the
    // program ends with exit code 1 after its pause, and the run takes no
    // further client.
    std::function<void()> RestartForMissingData;
    // A save of the configuration failed (reported to support at most once an hour).
    std::function<void(const std::exception&, const QString&)> ReportConfigSaveFailure;
    TKestrelConnection* Session = nullptr;  // the session the run holds
    QString BackupPath;  // the archive
    bool Debug = false;  // the debug output of every record
};

class TClientScan {
public:
    // AStore holds the settings of the run (the channels are taken from them
    // once, here); the times of each client's run and upload are saved to it.
    TClientScan(TConfigStore& AStore, TClientScanRun ARun);
    // Ends the uploaders' connections.
    ~TClientScan();
    TClientScan(const TClientScan&) = delete;
    TClientScan& operator=(const TClientScan&) = delete;

    // Scans, writes, sends and archives the client's batch; never throws (a
    // fault is logged, reported to support and in the result).
    TClientScanResult Scan(const TClientWork& AClient, const QString& AVendorFilter);

    // Writes the rows of AInvQry as batch records; ACounts holds what was read
    // so far also when it throws.
    void ReadInOHQuantities(int ASbsNo, const QString& AStorenos, TKestrelDataset& AInvQry, vk::TAnsiTextStream* AStream,
                            vk::TAnsiTextStream* AExtendedStream, TBatchRecordCounts& ACounts) const;
    // Sends the batch APath by the configured channels (what they met goes
    // into AResult); throws when a channel failed in a way that costs the
    // client its batch.
    void TransmitBatch(const QString& AClientID, const QString& AEmail, const QString& APath,
                       std::unique_ptr<vk::TAnsiTextStream>& AStream, TClientScanResult& AResult);

private:
    // The batch files of one client while they are written.
    struct TClientBatch {
        QString Path;
        QString ExtendedPath;
        std::unique_ptr<vk::TAnsiTextStream> Stream;
        std::unique_ptr<vk::TAnsiTextStream> Extended;
        bool Complete = false;        // every record written and on disk
        bool KeepIncomplete = false;  // left for the next run (restart on missing data)
    };
    void ProcessClient(const TClientWork& AClient, const QString& AVendorFilter, vk::TStepContext& ASteps, TClientScanResult& AResult);
    bool WriteClientBatch(const TClientWork& AClient, int ASbsNo, TKestrelDataset& ADataset, TClientBatch& ABatch, vk::TStepContext& ASteps,
                          TClientScanResult& AResult) const;
    void SendClientBatch(const TClientWork& AClient, TClientBatch& ABatch, vk::TStepContext& ASteps, TClientScanResult& AResult);
    void CloseClientBatch(TClientBatch& ABatch, TClientScanResult& AResult) const;
    bool Stopped(const char* AAborted, const char* AClosing) const;

    TConfigStore& FStore;
    TConnectorNotices FNotices;
    TClientScanRun FRun;
    std::unique_ptr<TKestrelBatchTransmission> FTransmission;
};

}  // namespace kestrel
