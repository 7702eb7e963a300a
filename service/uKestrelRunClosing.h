#pragma once
// The closing line of a run that got through its scan, and the reason a
// summary gives for it, from what the run met: its outcome, the faults its
// tally names and the clients and uploads of its journal record.

#include "uKestrelRunJournal.h"
#include "uKestrelRunTally.h"

#include <QString>

namespace kestrel {

struct TRunClosing {
    QString Line;    // the log's closing line
    QString Reason;  // why the run did not complete; empty when it did
};

// ARestartingForMissingData: "restartonmissingdata" ended the run, which
// keeps its batch for the next one.
TRunClosing RunClosing(TRunOutcome AOutcome, const TRunTally& ATally, const TRunRecord& ARun, bool ARestartingForMissingData);

}  // namespace kestrel
