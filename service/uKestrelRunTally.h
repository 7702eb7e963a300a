#pragma once
// What a run met, client by client, and the outcome that follows from it:
// the run's closing line names every kind of fault.

#include "uKestrelClientScan.h"

#include <QString>
#include <QStringList>

namespace kestrel {

// How a run ended.
enum class TRunOutcome {
    Completed,     // every client's batch written, every configured upload done
    UploadFailed,  // every batch written, but at least one upload failed
    Failed,        // the database was not ready, a client got no batch, or a batch sent was not recorded or archived
    Interrupted,   // a stop request ended it; no incomplete batch was kept or archived
};

class TRunTally {
public:
    // A new run: nothing met yet.
    void Clear() { *this = TRunTally(); }
    // A client refused before its scan (its ID makes no batch of its own).
    void NoteRefusedClient() { FRunFailed = true; }
    void NoteClient(const TClientScanResult& AResult);

    // The faults met, in the words of the closing line; empty when none.
    QStringList Faults() const;
    // The outcome of a run that got through the scan (AStopped: a stop
    // request ended it).
    TRunOutcome Outcome(bool AStopped) const;
    // The host of the first upload that failed; empty when none did.
    QString FailedUploadHost() const { return FFailedUploadHost; }

private:
    bool FRunFailed = false;      // a client got no batch
    bool FUploadFailed = false;   // an upload failed
    bool FRecordFailed = false;   // a batch went out, but the time of the run could not be saved
    bool FArchiveFailed = false;  // a batch sent could not be archived
    QString FFailedUploadHost;
};

}  // namespace kestrel
