#include "uKestrelClientScan.h"

#include "uKestrelBatchFiles.h"
#include "uKestrelBatchNames.h"
#include "uKestrelBatchTransmission.h"
#include "uKestrelBatchWriter.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelDatabase.h"
#include "uKestrelSupportNotices.h"
#include "uVkLogging.h"
#include "uVkTextStream.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::LogSwallowed;
namespace LogType = vk::LogType;

namespace {
const char* const ScanArea = "ScanInventory";
}

TClientScan::TClientScan(TConfigStore& AStore, TClientScanRun ARun)
    : FStore(AStore), FNotices(AStore.Settings()), FRun(std::move(ARun)),
      FTransmission(std::make_unique<TKestrelBatchTransmission>(AStore.Settings()))
{
    FTransmission->AbortRequested = [this] { return FRun.Aborted() || FRun.ShuttingDown(); };
    FTransmission->ReportFailure = [this](const std::exception& AError, const QString& AArea) {
        FNotices.SendSupportException(AError, AArea);
    };
}

TClientScan::~TClientScan() = default;

TClientScanResult TClientScan::Scan(const TClientWork& AClient, const QString& AVendorFilter)
{
    TClientScanResult result;
    vk::TStepContext steps{QLatin1String(ScanArea)};
    try {
        ProcessClient(AClient, AVendorFilter, steps, result);
    } catch (const std::exception& e) {
        result.Failed = true;
        const QString method = steps.Where();
        vk::AppLogExc(e, method + QStringLiteral(" (client %1 gets no batch in this run)").arg(AClient.ClientID));
        FNotices.SendSupportException(e, method);
    }
    return result;
}

// True, with its log line, when the run was aborted or the program closes.
bool TClientScan::Stopped(const char* AAborted, const char* AClosing) const
{
    if (FRun.Aborted()) {
        AppLog(1, AAborted, LogType::Info, ScanArea);
        return true;
    }
    if (FRun.ShuttingDown()) {
        AppLog(1, AClosing, LogType::Info, ScanArea);
        return true;
    }
    return false;
}

void TClientScan::ProcessClient(const TClientWork& AClient, const QString& AVendorFilter, vk::TStepContext& ASteps, TClientScanResult& AResult)
{
    const char* area = ScanArea;
    ASteps.Step(QStringLiteral("pulling client ID"));
    const QString& clientID = AClient.ClientID;
    AppLog(5, QStringLiteral("Starting processing on ") + clientID, LogType::Info, area);
    ASteps.Step(QStringLiteral("parsing sbsno"));
    const QString& subsidiary = AClient.Subsidiary;
    const QString stores = AClient.Stores.join(QLatin1Char(','));
    AResult.Stores = stores;
    // The client's entry as the scan sees it: subsidiary, first store, e-mail, further stores.
    QString entry = QStringLiteral("%1:%2:%3").arg(subsidiary, AClient.Stores.value(0), AClient.Email);
    for (qsizetype i = 1; i < AClient.Stores.size(); ++i)
        entry += QLatin1Char(',') + AClient.Stores[i];
    AppLog(9, QStringLiteral("     parsing [%1]").arg(entry), LogType::Info, area);
    AppLog(5, QStringLiteral("     Subsidiary..[") + subsidiary + QLatin1Char(']'), LogType::Info, area);
    AppLog(5, QStringLiteral("     Stores......[") + stores + QLatin1Char(']'), LogType::Info, area);
    AppLog(9, "     Opening query on inventory table...", LogType::Info, area);
    FRun.SetTitle(QStringLiteral("Processing Client %1, Subsidiary %2, Stores %3").arg(clientID, subsidiary, stores));

    ASteps.Step(QStringLiteral("calling OpenQueryOnInventory"));
    bool sbsIsNumber = false;
    const int sbsNo = subsidiary.toInt(&sbsIsNumber);
    if (!sbsIsNumber)
        throw EInvalidQueryArgument(QStringLiteral("The subsidiary \"%1\" may only be a subsidiary number").arg(PrintableForLog(subsidiary)));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<TKestrelDataset> dataset = OpenQueryOnInventory(FRun.Session, sbsNo, stores, 0, AVendorFilter, FRun.Debug);
    AResult.QueryMs = timer.elapsed();

    if (Stopped("Aborting scan in progress", "Stopping scan in progress in order to close app"))
        return;
    if (dataset->Eof()) {
        AppLog(5, "     No inventory found for that subsidiary and store.", LogType::Info, area);
        return;
    }

    ASteps.Step(QStringLiteral("opening stream"));
    TClientBatch batch;
    try {
        batch.Path = OpenBatchStream(clientID, batch.Stream);
        if (FStore.Settings().CreateExtendedBatch)
            batch.ExtendedPath = OpenBatchStream(QStringLiteral("Full_") + clientID + QLatin1Char('_') +
                                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")),
                                                 batch.Extended, true);
        if (batch.Path.isEmpty()) {
            AppLog(0, "After attempting to open stream, the path to the file was empty", LogType::Warning, area);
        } else if (!batch.Stream) {
            AppLog(0, "Stream was NIL after call to OpenStream", LogType::Warning, area);
        } else if (!batch.Stream->Stream()) {
            AppLog(0, "Wrapped stream was NIL after call to OpenStream", LogType::Warning, area);
        } else if (WriteClientBatch(AClient, sbsNo, *dataset, batch, ASteps, AResult)) {
            SendClientBatch(AClient, batch, ASteps, AResult);
        }
    } catch (...) {
        CloseClientBatch(batch, AResult);
        throw;
    }
    CloseClientBatch(batch, AResult);
}

// Writes the client's batch; true when it is complete and may be sent.
bool TClientScan::WriteClientBatch(const TClientWork& AClient, int ASbsNo, TKestrelDataset& ADataset, TClientBatch& ABatch,
                                   vk::TStepContext& ASteps, TClientScanResult& AResult) const
{
    const char* area = ScanArea;
    ASteps.Step(QStringLiteral("calling ReadInOHQuantities"));
    const int count = ADataset.RecordCount();
    if (count >= 0)
        AppLog(1, QStringLiteral("Starting read of on-hand quantities for %1 inventory items...").arg(count), LogType::Info, area);
    else
        AppLog(1, "Starting read of on-hand quantities...", LogType::Info, area);
    TBatchRecordCounts counts;
    QElapsedTimer timer;
    timer.start();
    try {
        ReadInOHQuantities(ASbsNo, AClient.Stores.join(QLatin1Char(',')), ADataset, ABatch.Stream.get(), ABatch.Extended.get(), counts);
    } catch (...) {
        AResult.RowsRead = counts.RowsRead;
        AResult.WriteMs = timer.elapsed();
        throw;
    }
    AResult.RowsRead = counts.RowsRead;
    AResult.Written = counts.Processed;
    AResult.Skipped = counts.Skipped;
    AResult.Zero = counts.Zero;
    AppLog(9, "Returning from read of on-hand quantities", LogType::Info, area);
    AppLog(1, QStringLiteral("     Rows read....%1").arg(counts.RowsRead), LogType::Info, area);
    AppLog(1, QStringLiteral("     Processed...%1").arg(counts.Processed), LogType::Info, area);
    AppLog(1, QStringLiteral("     Skipped.....%1").arg(counts.Skipped), LogType::Info, area);
    AppLog(1, QStringLiteral("     Zero qty....%1").arg(counts.Zero), LogType::Info, area);
    if (Stopped("Aborting write of data to batch file", "Stopping write of data to batch file in order to close app"))
        return false;
    ASteps.Step(QStringLiteral("completing batch file"));
    FlushBatchStream(ABatch.Extended.get());
    CommitBatchStream(ABatch.Stream, ABatch.Path);
    AResult.WriteMs = timer.elapsed();
    AResult.Bytes = QFileInfo(ABatch.Path).size();
    ABatch.Complete = true;
    ABatch.Extended.reset();  // complete; it stays in the batch directory
    return true;
}

void TClientScan::SendClientBatch(const TClientWork& AClient, TClientBatch& ABatch, vk::TStepContext& ASteps, TClientScanResult& AResult)
{
    const char* area = ScanArea;
    ASteps.Step(QStringLiteral("calling TransmitBatch"));
    AppLog(5, "Starting transmission of batch file.", LogType::Info, area);
    if (AResult.Written < 100) {
        FNotices.SendSupportInfo(QStringLiteral("The number of processed records for Kestrel was %1").arg(AResult.Written), QLatin1String(area),
                        QStringLiteral("sending the few-records notice"));
        if (FStore.Settings().RestartOnMissingData) {
            // The batch stays in the batch directory; it is overwritten by the next run.
            ABatch.Stream.reset();
            ABatch.Complete = false;
            ABatch.KeepIncomplete = true;
            FRun.RestartForMissingData();
            return;
        }
    }
    QElapsedTimer timer;
    timer.start();
    TransmitBatch(AClient.ClientID, AClient.Email, ABatch.Path, ABatch.Stream, AResult);
    AResult.UploadMs = timer.elapsed();
    ASteps.Step(QStringLiteral("calling SavingConfig"));
    AppLog(5, "Updating configuration with last transmission timestamp.", LogType::Info, area);
    if (AResult.UploadedAt > 0)
        FStore.Settings().LastSuccessfulUpload = AResult.UploadedAt;
    try {
        FStore.SaveConfigKeys({QStringLiteral("lastquery"), QStringLiteral("lastsuccessfulupload")});
    } catch (const std::exception& e) {
        // The batch has gone out; only its time is not on record.
        AResult.RecordFailed = true;
        const QString method = ASteps.Where();
        vk::AppLogExc(e, method + QStringLiteral(" (the batch of client %1 was sent, but the time of the run is not recorded)")
                                      .arg(AClient.ClientID));
        FRun.ReportConfigSaveFailure(e, method);
    }
}

// Closing steps of a client: a complete batch is archived and the archive
// pruned; an incomplete one (a failed write, a stop) is removed, so that it
// is never taken for a batch.
void TClientScan::CloseClientBatch(TClientBatch& ABatch, TClientScanResult& AResult) const
{
    const char* area = ScanArea;
    try {
        CloseBatchStream(ABatch.Stream);
    } catch (const std::exception& e) {
        LogSwallowed(area, QStringLiteral("calling CloseStream"), e);
    }
    ABatch.Extended.reset();
    if (ABatch.Path.isEmpty() || ABatch.KeepIncomplete)
        return;
    if (!ABatch.Complete) {
        // What is under the batch's own name is a batch of an earlier run, whole.
        for (const QString& path : {BatchWritingPath(ABatch.Path), ABatch.ExtendedPath})
            if (!path.isEmpty() && QFile::exists(path)) {
                if (QFile::remove(path))
                    AppLog(0, QStringLiteral("Removed the incomplete batch file \"%1\"; nothing of it was sent").arg(path),
                           LogType::Warning, area);
                else
                    vk::AppLogErr(QStringLiteral("The incomplete batch file \"%1\" could not be removed").arg(path), area);
            }
        return;
    }
    try {
        if (!ArchiveBatchFile(ABatch.Path, FRun.BackupPath))
            AResult.ArchiveFailed = true;
    } catch (const std::exception& e) {
        AResult.ArchiveFailed = true;
        LogSwallowed(area, QStringLiteral("archiving the batch file"), e);
    }
    try {
        PruneArchive(FRun.BackupPath);
    } catch (const std::exception& e) {
        LogSwallowed(area, QStringLiteral("pruning the archive"), e);
    }
}

void TClientScan::ReadInOHQuantities(int ASbsNo, const QString& AStorenos, TKestrelDataset& AInvQry, vk::TAnsiTextStream* AStream,
                                     vk::TAnsiTextStream* AExtendedStream, TBatchRecordCounts& ACounts) const
{
    TBatchRecordOptions options;
    options.PadLength = FStore.Settings().UpcPadLength;
    options.Extended = FStore.Settings().CreateExtendedBatch;
    options.Debug = FRun.Debug;
    options.Aborted = FRun.Aborted;
    options.Closing = FRun.ShuttingDown;
    WriteBatchRecords(options, ASbsNo, AStorenos, AInvQry, AStream, AExtendedStream, ACounts);
}

void TClientScan::TransmitBatch(const QString& AClientID, const QString& AEmail, const QString& APath,
                                std::unique_ptr<vk::TAnsiTextStream>& AStream, TClientScanResult& AResult)
{
    const char* area = "Connector.TransmitBatch";
    AppLogEnter(9, area);
    vk::TStepContext steps{QLatin1String(area)};
    TTransmissionResult transmitted;
    const auto noteResult = [&] {
        AResult.Channels += transmitted.Channels;
        AResult.UploadFailed = AResult.UploadFailed || transmitted.UploadFailed;
        if (AResult.FailedUploadHost.isEmpty())
            AResult.FailedUploadHost = transmitted.FailedUploadHost;
        AResult.UploadedAt = std::max(AResult.UploadedAt, transmitted.UploadedAt);
    };
    try {
        FTransmission->Transmit(AClientID, AEmail, APath, AStream, steps, transmitted);
    } catch (...) {
        noteResult();
        throw;  // the client's fault: logged and reported to support once, by the scan (the steps travel with it)
    }
    noteResult();
    AppLogExit(9, area);
}

}  // namespace kestrel
