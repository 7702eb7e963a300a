#include "uKestrelRunClosing.h"

#include <QStringList>

namespace kestrel {

namespace {

// "; no batch for: ABC, DEF" when clients of the run got none (empty otherwise).
QString ClientsWithoutBatchText(const TRunRecord& ARun)
{
    QStringList ids;
    for (const TClientRecord& client : ARun.Clients)
        if (client.Failed)
            ids << client.ClientID;
    return ids.isEmpty() ? QString() : QStringLiteral("; no batch for: ") + ids.join(QStringLiteral(", "));
}

// The error of the run's first failed upload, as its journal line keeps it.
QString FirstUploadError(const TRunRecord& ARun)
{
    for (const TClientRecord& client : ARun.Clients)
        for (const TChannelRecord& channel : client.Channels)
            if (!channel.Ok)
                return QStringLiteral("%1 upload of client %2 failed: %3").arg(channel.Channel, client.ClientID, channel.Error);
    return QStringLiteral("at least one upload failed");
}

}  // namespace

TRunClosing RunClosing(TRunOutcome AOutcome, const TRunTally& ATally, const TRunRecord& ARun, bool ARestartingForMissingData)
{
    switch (AOutcome) {
        case TRunOutcome::Interrupted:
            // "restartonmissingdata" ends the run as a stop does, but keeps its batch for the next run.
            if (ARestartingForMissingData)
                return {QStringLiteral("======Run ended for \"restartonmissingdata\": a batch of fewer than 100 records was not sent; "
                                       "it stays in Batch/ for the next run, and the program ends with exit code 1======="),
                        QStringLiteral("a batch had fewer than 100 records (\"restartonmissingdata\")")};
            return {QStringLiteral("======Run interrupted; no incomplete batch was kept or archived======="),
                    QStringLiteral("a stop request ended the run")};
        case TRunOutcome::Completed:
            return {QStringLiteral("======Run completed======="), {}};
        case TRunOutcome::UploadFailed:
            return {QStringLiteral("======Run completed, but at least one upload failed (see above)======="), FirstUploadError(ARun)};
        case TRunOutcome::Failed:
            break;
    }
    const QString faults = ATally.Faults().join(QStringLiteral("; "));
    return {QStringLiteral("======Run completed with errors: %1 (see above)=======").arg(faults), faults + ClientsWithoutBatchText(ARun)};
}

}  // namespace kestrel
