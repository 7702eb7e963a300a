#pragma once
// Keeps the journal of runs for the logic: the run under way as it goes, its
// "started" line as it begins and its "ended" line as it ends; and, when the
// product setting "MetricsFile" names one, the metrics file after each run.

#include "uKestrelClientScan.h"
#include "uKestrelRunJournal.h"
#include "uKestrelRunMetrics.h"
#include "uKestrelRunTally.h"
#include "uVkOncePer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrel {

// The journal's word for a run outcome.
QString RunOutcomeName(TRunOutcome AOutcome);

class TRunRecorder {
public:
    // AJournalDirectory: where the journal's files are; by default the log
    // directory (taken at the first run, as the log directory is set once the
    // logic starts).
    explicit TRunRecorder(QString AJournalDirectory = {}) : FJournalDirectory(std::move(AJournalDirectory)) {}

    // What starts the next run; a run request or -runonce sets it, a run resets it.
    void SetNextTrigger(TRunTrigger ATrigger) { FNextTrigger = ATrigger; }

    void Begin();
    // Client IDs refused before the scan (they got no batch).
    void NoteRefusedClients(const QStringList& AClientIDs);
    void NoteClient(const QString& AClientID, const TClientScanResult& AResult);
    // AOutcome: RunOutcomeText; ANextRun: local time of the next run.
    // AScope: the clients and channels configured as the run ends (the metrics file's series).
    void End(const QString& AOutcome, const QDateTime& ANextRun, const TMetricsScope& AScope = {});

    const TRunRecord& Run() const { return FRun; }

private:
    TRunJournal& Journal();
    void WriteMetrics(const TMetricsScope& AScope);

    QString FJournalDirectory;
    std::unique_ptr<TRunJournal> FJournal;
    TRunTrigger FNextTrigger = TRunTrigger::Schedule;
    TRunRecord FRun;
    bool FBegun = false;
    vk::TOncePer FMetricsWarnings{vk::MsPerHour};
};

}  // namespace kestrel
