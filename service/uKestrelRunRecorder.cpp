#include "uKestrelRunRecorder.h"

#include "uVkLogging.h"

namespace kestrel {

QString RunOutcomeName(TRunOutcome AOutcome)
{
    switch (AOutcome) {
        case TRunOutcome::Completed:
            return QLatin1String(RunOutcomeText::Completed);
        case TRunOutcome::UploadFailed:
            return QLatin1String(RunOutcomeText::UploadFailed);
        case TRunOutcome::Interrupted:
            return QLatin1String(RunOutcomeText::Interrupted);
        case TRunOutcome::Failed:
            break;
    }
    return QLatin1String(RunOutcomeText::Failed);
}

TRunJournal& TRunRecorder::Journal()
{
    // The directory is taken at the first run: the log directory is known by then.
    if (!FJournal)
        FJournal = std::make_unique<TRunJournal>(FJournalDirectory);
    return *FJournal;
}

void TRunRecorder::Begin()
{
    FRun = TRunRecord();
    FRun.Trigger = RunTriggerText(FNextTrigger);
    FNextTrigger = TRunTrigger::Schedule;
    FBegun = true;
    Journal().RunStarted(FRun);
}

void TRunRecorder::NoteRefusedClients(const QStringList& AClientIDs)
{
    for (const QString& id : AClientIDs) {
        TClientRecord client;
        client.ClientID = id;
        client.Failed = true;
        FRun.Clients.push_back(client);
    }
}

void TRunRecorder::NoteClient(const QString& AClientID, const TClientScanResult& AResult)
{
    TClientRecord client = AResult;  // the scan's own record of the client
    client.ClientID = AClientID;
    FRun.Clients.push_back(client);
    FRun.QueryMs += AResult.QueryMs;
    FRun.WriteMs += AResult.WriteMs;
    FRun.UploadMs += AResult.UploadMs;
}

void TRunRecorder::End(const QString& AOutcome, const QDateTime& ANextRun, const TMetricsScope& AScope)
{
    if (!FBegun)
        return;
    FBegun = false;
    FRun.End = QDateTime::currentDateTimeUtc();
    FRun.Outcome = AOutcome;
    FRun.NextRun = ANextRun.isValid() ? ANextRun.toUTC() : QDateTime();
    WriteMetrics(AScope);
    Journal().RunEnded(FRun);
}

// Before the run's ended line is in the journal (a first file takes in the
// runs before it), under the run's lock: the file holds every process's runs.
void TRunRecorder::WriteMetrics(const TMetricsScope& AScope)
{
    const QString path = TRunMetrics::ConfiguredPath();
    if (path.isEmpty())
        return;
    QString error;
    if (TRunMetrics::Update(path, Journal().Directory(), FRun, AScope, error) || !FMetricsWarnings.Due())
        return;
    vk::AppLog(0, QStringLiteral("The metrics file \"%1\" could not be written: %2").arg(path, error), vk::LogType::Warning, "RunMetrics");
}

}  // namespace kestrel
