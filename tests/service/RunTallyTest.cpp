#include "uKestrelRunTally.h"

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

TClientScanResult Client(bool AFailed, bool AUploadFailed, bool ARecordFailed, bool AArchiveFailed, const char* AHost = "")
{
    TClientScanResult result;
    result.Failed = AFailed;
    result.UploadFailed = AUploadFailed;
    result.RecordFailed = ARecordFailed;
    result.ArchiveFailed = AArchiveFailed;
    result.FailedUploadHost = QLatin1String(AHost);
    return result;
}

}  // namespace

// The outcome of a run follows from the worst of what its clients met; only
// a run whose sole fault is a failed upload counts as "upload failed".
TEST(RunTally, TheOutcomeFollowsFromWhatTheClientsMet)
{
    struct Case {
        const char* name;
        QVector<TClientScanResult> clients;
        bool refused;
        bool stopped;
        TRunOutcome outcome;
        int faults;
    };
    const Case cases[] = {
        {"no client", {}, false, false, TRunOutcome::Completed, 0},
        {"all fine", {Client(false, false, false, false), Client(false, false, false, false)}, false, false, TRunOutcome::Completed, 0},
        {"an upload failed", {Client(false, false, false, false), Client(false, true, false, false, "ftp.b")}, false, false,
         TRunOutcome::UploadFailed, 1},
        {"a client got no batch", {Client(true, false, false, false)}, false, false, TRunOutcome::Failed, 1},
        {"a refused client ID", {Client(false, false, false, false)}, true, false, TRunOutcome::Failed, 1},
        {"an upload and the record", {Client(false, true, true, false, "ftp.a")}, false, false, TRunOutcome::Failed, 2},
        {"the archive", {Client(false, false, false, true)}, false, false, TRunOutcome::Failed, 1},
        {"stopped", {Client(true, true, false, false)}, false, true, TRunOutcome::Interrupted, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRunTally tally;
        tally.NoteClient(Client(true, true, true, true, "left.over"));
        tally.Clear();
        if (c.refused)
            tally.NoteRefusedClient();
        for (const TClientScanResult& client : c.clients)
            tally.NoteClient(client);
        EXPECT_EQ(tally.Outcome(c.stopped), c.outcome);
        EXPECT_EQ(tally.Faults().size(), c.faults) << tally.Faults().join('|').toStdString();
    }
    // The first host whose upload failed is the one the status line names.
    TRunTally tally;
    tally.NoteClient(Client(false, true, false, false, "first.example.com"));
    tally.NoteClient(Client(false, true, false, false, "second.example.com"));
    EXPECT_EQ(tally.FailedUploadHost(), QStringLiteral("first.example.com"));
}
