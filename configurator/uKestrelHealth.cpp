#include "uKestrelHealth.h"

#include <QJsonArray>

#include <algorithm>

namespace kestrel {

namespace {

QString TimeText(const QDateTime& ATime) { return ATime.isValid() ? ATime.toUTC().toString(Qt::ISODate) : QStringLiteral("never"); }

QString SecondsText(qint64 AMilliseconds) { return QString::number(double(AMilliseconds) / 1000.0, 'f', 1); }

QString AgeText(qint64 ASeconds)
{
    if (ASeconds >= 2 * 24 * 3600)
        return QStringLiteral("%1 days").arg(ASeconds / (24 * 3600));
    if (ASeconds >= 2 * 3600)
        return QStringLiteral("%1 hours").arg(ASeconds / 3600);
    return QStringLiteral("%1 minutes").arg(ASeconds / 60);
}

// When a run's client was seen: its end, or its start when it never ended.
QDateTime SeenAt(const TRunRecord& ARun) { return ARun.Ended() ? ARun.End : ARun.Start; }

QString FailureReason(const TClientRecord& AClient)
{
    for (const TChannelRecord& channel : AClient.Channels)
        if (!channel.Ok)
            return channel.Error.isEmpty() ? QStringLiteral("%1 upload failed (%2)").arg(channel.Channel, channel.Kind) : channel.Error;
    return QStringLiteral("it got no batch in this run (see the service's log)");
}

QVector<TClientHealth> ClientsOf(const THealthFacts& AFacts)
{
    QVector<TClientHealth> clients;
    const auto find = [&clients](const QString& AClientID) -> TClientHealth& {
        for (TClientHealth& c : clients)
            if (c.ClientID.compare(AClientID, Qt::CaseInsensitive) == 0)
                return c;
        clients.push_back({AClientID, {}, {}, {}});
        return clients.back();
    };
    for (const QString& id : AFacts.ConfiguredClients)
        find(id);
    for (const TRunRecord& run : AFacts.Journal.Runs)
        for (const TClientRecord& record : run.Clients) {
            TClientHealth& client = find(record.ClientID);
            if (record.Failed || record.UploadFailed()) {
                client.LastFailure = SeenAt(run);
                client.LastFailureReason = FailureReason(record);
            } else if (!record.Channels.isEmpty()) {
                client.LastSuccess = SeenAt(run);
            }
        }
    return clients;
}

const TRunRecord* LastFinishedRun(const TJournalRead& AJournal)
{
    for (auto it = AJournal.Runs.crbegin(); it != AJournal.Runs.crend(); ++it)
        if (it->Outcome != QLatin1String(RunOutcomeText::Running))
            return &*it;
    return nullptr;
}

QDateTime LastCompletedRun(const TJournalRead& AJournal)
{
    for (auto it = AJournal.Runs.crbegin(); it != AJournal.Runs.crend(); ++it)
        if (it->Outcome == QLatin1String(RunOutcomeText::Completed))
            return SeenAt(*it);
    return {};
}

void Raise(THealth& AHealth, THealthCode ACode, const QString& AReason)
{
    // UNKNOWN ranks below a finding: CRITICAL, then WARNING, then UNKNOWN, then OK.
    const auto rank = [](THealthCode ACode) { return ACode == HealthUnknown ? 1 : ACode == HealthOk ? 0 : int(ACode) + 1; };
    if (rank(ACode) > rank(AHealth.Code))
        AHealth.Code = ACode;
    AHealth.Reasons << AReason;
}

void JudgeUploads(const THealthFacts& AFacts, THealth& AHealth)
{
    const QDateTime journalBegan = AFacts.Journal.Runs.first().Start;
    if (!AHealth.LastSuccess.isValid()) {
        if (journalBegan.secsTo(AFacts.Now) > StaleUploadSeconds)
            Raise(AHealth, HealthCritical, QStringLiteral("no successful upload since the journal began at %1").arg(TimeText(journalBegan)));
    } else if (const qint64 age = AHealth.LastSuccess.secsTo(AFacts.Now); age > StaleUploadSeconds) {
        Raise(AHealth, HealthCritical,
              QStringLiteral("no successful upload for %1 (the last at %2)").arg(AgeText(age), TimeText(AHealth.LastSuccess)));
    }
}

void JudgeLastRun(const THealthFacts& AFacts, THealth& AHealth)
{
    const TRunRecord* last = AHealth.LastRun;
    if (last && last->Outcome != QLatin1String(RunOutcomeText::Completed)) {
        QStringList failing;
        for (const TClientRecord& client : last->Clients)
            if (client.Failed || client.UploadFailed())
                failing << client.ClientID;
        QString reason = QStringLiteral("the last run, at %1, %2").arg(TimeText(last->Start), last->Outcome);
        if (!failing.isEmpty())
            reason += QStringLiteral(" (clients %1)").arg(failing.join(QStringLiteral(", ")));
        Raise(AHealth, HealthWarning, reason);
    }
    const qint64 gap = AFacts.ExpectedRunGapSeconds;
    if (gap <= 0 || AFacts.Journal.Runs.first().Start.secsTo(AFacts.Now) <= 3 * gap)
        return;
    const QDateTime completed = LastCompletedRun(AFacts.Journal);
    if (!completed.isValid() || completed.secsTo(AFacts.Now) > 3 * gap)
        Raise(AHealth, HealthWarning,
              QStringLiteral("no completed run for three scan intervals (%1; the last completed at %2)")
                  .arg(AgeText(3 * gap), TimeText(completed)));
}

}  // namespace

QString HealthWord(THealthCode ACode)
{
    switch (ACode) {
        case HealthOk:
            return QStringLiteral("OK");
        case HealthWarning:
            return QStringLiteral("WARNING");
        case HealthCritical:
            return QStringLiteral("CRITICAL");
        case HealthUnknown:
            break;
    }
    return QStringLiteral("UNKNOWN");
}

THealth JudgeHealth(const THealthFacts& AFacts)
{
    THealth health;
    health.Code = HealthOk;
    health.Clients = ClientsOf(AFacts);
    for (const TClientHealth& client : health.Clients)
        if (client.LastSuccess > health.LastSuccess)
            health.LastSuccess = client.LastSuccess;
    health.LastRun = LastFinishedRun(AFacts.Journal);
    if (AFacts.ServiceRunning == false)
        Raise(health, HealthCritical, QStringLiteral("the service is not running (%1)").arg(AFacts.ServiceText));
    if (!AFacts.Journal.Error.isEmpty())
        Raise(health, HealthUnknown, QStringLiteral("the journal of runs cannot be read: %1").arg(AFacts.Journal.Error));
    if (AFacts.Journal.Runs.isEmpty()) {
        if (AFacts.Journal.Error.isEmpty())
            Raise(health, HealthUnknown,
                  AFacts.ConfigFound ? QStringLiteral("no run is recorded yet") : QStringLiteral("no configuration and no run to judge from"));
    } else {
        // What is not configured is not judged: without an upload channel no upload is due.
        if (AFacts.UploadsConfigured)
            JudgeUploads(AFacts, health);
        JudgeLastRun(AFacts, health);
    }
    if (AFacts.ConfigFound && AFacts.ConfiguredClients.isEmpty())
        Raise(health, HealthWarning, QStringLiteral("no client ID is mapped to a store (\"clientids\" is empty): no run exports anything"));
    if (health.Code == HealthOk)
        health.Summary = health.LastRun ? QStringLiteral("last run %1 at %2").arg(health.LastRun->Outcome, TimeText(health.LastRun->Start))
                                        : QStringLiteral("a run is under way");
    else
        health.Summary = health.Reasons.join(QStringLiteral("; "));
    return health;
}

namespace {

QString PerformanceData(const THealth& AHealth)
{
    const TRunRecord* run = AHealth.LastRun;
    if (!run)
        return {};
    const auto failed = std::count_if(run->Clients.cbegin(), run->Clients.cend(),
                                      [](const TClientRecord& c) { return c.Failed || c.UploadFailed(); });
    return QStringLiteral(" | rows=%1;;;0 duration=%2s;;;0 clients=%3;;;0 failed_clients=%4;;;0")
        .arg(run->RowsWritten())
        .arg(SecondsText(run->DurationMs()))
        .arg(run->Clients.size())
        .arg(failed);
}

QString RunLine(const TRunRecord& ARun)
{
    return QStringLiteral("%1 (%2): %3, %4 clients, %5 rows, %6 s")
        .arg(TimeText(ARun.Start), ARun.Trigger, ARun.Outcome)
        .arg(ARun.Clients.size())
        .arg(ARun.RowsWritten())
        .arg(SecondsText(ARun.DurationMs()));
}

}  // namespace

QString PluginText(QString AText, bool ANoSemicolons)
{
    AText.replace(QLatin1Char('|'), QLatin1Char('/'));
    if (ANoSemicolons)
        AText.replace(QLatin1Char(';'), QLatin1Char(','));
    return AText;
}

QString HealthText(const THealthFacts& AFacts, const THealth& AHealth)
{
    QStringList lines;
    lines << QStringLiteral("Service: %1").arg(AFacts.ServiceText.isEmpty() ? QStringLiteral("unknown") : AFacts.ServiceText);
    lines << QStringLiteral("Last run: %1").arg(AHealth.LastRun ? RunLine(*AHealth.LastRun) : QStringLiteral("none recorded"));
    if (!AFacts.Journal.Runs.isEmpty() && AFacts.Journal.Runs.last().Outcome == QLatin1String(RunOutcomeText::Running))
        lines << QStringLiteral("Under way: a run started at %1").arg(TimeText(AFacts.Journal.Runs.last().Start));
    const QDateTime next = AHealth.LastRun ? AHealth.LastRun->NextRun : QDateTime();
    lines << QStringLiteral("Next run: %1").arg(next.isValid() ? TimeText(next) : QStringLiteral("unknown"));
    for (const TClientHealth& client : AHealth.Clients) {
        QString line = QStringLiteral("Client %1: last successful upload %2").arg(client.ClientID, TimeText(client.LastSuccess));
        if (client.LastFailure.isValid())
            line += QStringLiteral("; last failure %1: %2").arg(TimeText(client.LastFailure), client.LastFailureReason);
        lines << line;
    }
    if (AFacts.Journal.SkippedLines > 0)
        lines << QStringLiteral("Journal: %1 damaged or unreadable lines were skipped").arg(AFacts.Journal.SkippedLines);
    for (QString& line : lines)
        line = PluginText(line, false);
    lines.prepend(QStringLiteral("KESTREL %1 - %2%3").arg(HealthWord(AHealth.Code), PluginText(AHealth.Summary, true), PerformanceData(AHealth)));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject HealthJson(const THealthFacts& AFacts, const THealth& AHealth)
{
    const auto time = [](const QDateTime& ATime) { return ATime.isValid() ? QJsonValue(TimeText(ATime)) : QJsonValue(); };
    QJsonObject o{{"status", HealthWord(AHealth.Code)},
                  {"code", int(AHealth.Code)},
                  {"summary", AHealth.Summary},
                  {"reasons", QJsonArray::fromStringList(AHealth.Reasons)},
                  {"service", AFacts.ServiceText},
                  {"lastSuccessfulUpload", time(AHealth.LastSuccess)},
                  {"skippedJournalLines", AFacts.Journal.SkippedLines}};
    if (const TRunRecord* run = AHealth.LastRun) {
        o.insert(QStringLiteral("lastRun"), QJsonObject{{"start", time(run->Start)},
                                                        {"end", time(run->End)},
                                                        {"trigger", run->Trigger},
                                                        {"outcome", run->Outcome},
                                                        {"clients", int(run->Clients.size())},
                                                        {"rows", run->RowsWritten()},
                                                        {"durationSeconds", double(run->DurationMs()) / 1000.0}});
        o.insert(QStringLiteral("nextRun"), time(run->NextRun));
    }
    QJsonArray clients;
    for (const TClientHealth& client : AHealth.Clients)
        clients.append(QJsonObject{{"client", client.ClientID},
                                   {"lastSuccessfulUpload", time(client.LastSuccess)},
                                   {"lastFailure", time(client.LastFailure)},
                                   {"lastFailureReason", client.LastFailureReason}});
    o.insert(QStringLiteral("clients"), clients);
    return o;
}

}  // namespace kestrel
