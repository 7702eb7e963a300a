#include "uKestrelRunTally.h"

namespace kestrel {

void TRunTally::NoteClient(const TClientScanResult& AResult)
{
    FRunFailed = FRunFailed || AResult.Failed;
    FUploadFailed = FUploadFailed || AResult.UploadFailed;
    FRecordFailed = FRecordFailed || AResult.RecordFailed;
    FArchiveFailed = FArchiveFailed || AResult.ArchiveFailed;
    if (FFailedUploadHost.isEmpty())
        FFailedUploadHost = AResult.FailedUploadHost;
}

QStringList TRunTally::Faults() const
{
    QStringList faults;
    if (FRunFailed)
        faults << QStringLiteral("at least one client got no batch");
    if (FRecordFailed)
        faults << QStringLiteral("a batch was sent, but the time of the run could not be saved in the configuration file");
    if (FArchiveFailed)
        faults << QStringLiteral("a batch sent could not be archived");
    if (FUploadFailed)
        faults << QStringLiteral("at least one upload failed");
    return faults;
}

TRunOutcome TRunTally::Outcome(bool AStopped) const
{
    if (AStopped)
        return TRunOutcome::Interrupted;
    const QStringList faults = Faults();
    if (faults.isEmpty())
        return TRunOutcome::Completed;
    if (faults.size() == 1 && FUploadFailed)
        return TRunOutcome::UploadFailed;
    return TRunOutcome::Failed;
}

}  // namespace kestrel
