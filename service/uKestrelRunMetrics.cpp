/*
 * Gathers figures for each client and for the last run, and turns them into the Prometheus text
 * file. Update is the whole path: a fresh object takes its earlier figures from the existing file
 * or, when that yields nothing, from the journal, then notes the ended run, sets the scope and
 * writes. Seeding has to come before noting, since FSeeded turns away later seeds. The scope does
 * not touch the gathered figures; Text applies it to a copy as it renders.
 */
#include "uKestrelRunMetrics.h"

#include "uKestrelClientList.h"
#include "uKestrelConnectorSettings.h"
#include "uKestrelUploaders.h"
#include "uVkRegistry.h"
#include "uVkSafeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace kestrel {

namespace {

// A label value as the exposition format writes it: backslash, quote and line feed escaped.
QString LabelValue(const QString& AValue)
{
    QString v = AValue;
    // The backslash goes first: replaced later, it would double the backslashes that the other two
    // replacements have just added.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return v;
}

// Reverses LabelValue in one pass from left to right. An escaped backslash followed by the letter
// n therefore comes back as backslash and n, where a chain of replacements could turn it into a
// line feed.
QString UnescapedLabelValue(const QString& AEscaped)
{
    QString value;
    for (qsizetype i = 0; i < AEscaped.size(); ++i) {
        const QChar c = AEscaped[i];
        // A lone backslash at the very end has no partner and is kept as it is, so the read of the
        // next character stays within the string.
        if (c != QLatin1Char('\\') || i + 1 == AEscaped.size()) {
            value += c;
            continue;
        }
        const QChar next = AEscaped[++i];
        value += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next;
    }
    return value;
}

void Family(QStringList& ALines, const char* AName, const char* AType, const char* AHelp)
{
    ALines << QStringLiteral("# HELP %1 %2").arg(QLatin1String(AName), QLatin1String(AHelp));
    ALines << QStringLiteral("# TYPE %1 %2").arg(QLatin1String(AName), QLatin1String(AType));
}

// Text writes one sample for each entry, with 1 on the entry equal to FOutcome. An outcome missing
// from this list would show as 0 on all of them.
const char* const Outcomes[] = {RunOutcomeText::Completed,   RunOutcomeText::UploadFailed,     RunOutcomeText::Failed,
                                RunOutcomeText::Interrupted, RunOutcomeText::DatabaseNotReady, RunOutcomeText::AnotherRunUnderWay};

}  // namespace

TMetricsScope MetricsScopeOf(const TConnectorSettings& ASettings)
{
    TMetricsScope scope;
    const TClientWorkList work = BuildClientList(ASettings.ClientIDList);
    for (const TClientWork& client : work.Clients)
        scope.Clients << client.ClientID;
    // Refused IDs follow the accepted ones, and an ID present more than once is kept at its first
    // place.
    scope.Clients << work.Refused;
    scope.Clients.removeDuplicates();
    const TUploadChannels channels = TUploadChannels::FromSettings(ASettings);
    // Sftp only chooses the name here; with Ftp off, neither of the two is listed.
    if (channels.Ftp)
        scope.Channels << UploadChannelName(channels.Sftp ? TUploadChannel::Sftp : TUploadChannel::Ftp);
    if (channels.Email)
        scope.Channels << UploadChannelName(TUploadChannel::Email);
    return scope;
}

QString TRunMetrics::ConfiguredPath()
{
    return vk::platform::ProductSetting(QStringLiteral("MetricsFile"), QString()).trimmed();
}

bool TRunMetrics::SeedFromFile(const QString& APath)
{
    QFile file(APath);
    // False also when the figures were already seeded, so a second call cannot overwrite counts
    // that have moved on.
    if (FSeeded || !file.open(QIODevice::ReadOnly))
        return false;
    // name{client="...",channel="..."} value, as Text() writes them.
    static const QRegularExpression sample(QStringLiteral(
        R"re(^(kestrel_client_last_run_timestamp_seconds|kestrel_client_last_success_timestamp_seconds|kestrel_client_rows|)re"
        R"re(kestrel_upload_failures_total)\{client="((?:[^"\\]|\\.)*)"(?:,channel="((?:[^"\\]|\\.)*)")?\} (\d+)$)re"));
    bool any = false;
    while (!file.atEnd()) {
        // Trimming takes off the line end, which the pattern does not allow for. HELP and TYPE
        // lines and the kestrel_last_run series do not match and are skipped; Note sets the
        // last-run figures anew anyway.
        const QRegularExpressionMatch m = sample.match(QString::fromUtf8(file.readLine()).trimmed());
        if (!m.hasMatch())
            continue;
        any = true;
        // The first line of a client creates its entry and later lines fill it in. A
        // kestrel_upload_failures_total line with client "ABC", channel "FTP" and value 3 sets
        // Failures["FTP"] of ABC to 3.
        TClientFigures& figures = FClients[UnescapedLabelValue(m.captured(2))];
        const qint64 value = m.captured(4).toLongLong();
        const QString name = m.captured(1);
        if (name == QLatin1String("kestrel_client_last_run_timestamp_seconds"))
            figures.LastRun = value;
        else if (name == QLatin1String("kestrel_client_last_success_timestamp_seconds"))
            figures.LastSuccess = value;
        else if (name == QLatin1String("kestrel_client_rows"))
            figures.Rows = int(value);
        else
            figures.Failures[UnescapedLabelValue(m.captured(3))] = value;
    }
    // Stays false when no line matched, which leaves the way open for Seed to use the journal
    // instead.
    FSeeded = any;
    return any;
}

void TRunMetrics::Seed(const TJournalRead& AJournal)
{
    if (FSeeded)
        return;
    // Set even when the journal has no runs: an empty history counts as taken in.
    FSeeded = true;
    for (const TRunRecord& run : AJournal.Runs)
        if (run.Ended())
            NoteClients(run);
}

// Adds one run to the client figures. Failures add up, while the last run and the rows are
// overwritten, so runs have to be noted oldest first for the newest to stand.
void TRunMetrics::NoteClients(const TRunRecord& ARun)
{
    const qint64 at = ARun.End.toSecsSinceEpoch();
    for (const TClientRecord& client : ARun.Clients) {
        TClientFigures& figures = FClients[client.ClientID];
        figures.LastRun = at;
        figures.Rows = client.Written;
        for (const TChannelRecord& channel : client.Channels)
            if (!channel.Ok)
                ++figures.Failures[channel.Channel];
        // Success needs a batch, at least one upload and no failed one. With FTP sent and e-mail
        // failed, the e-mail counter rises by one and LastSuccess keeps its earlier time; a client
        // without uploads keeps it too.
        if (!client.Failed && !client.Channels.isEmpty() && !client.UploadFailed())
            figures.LastSuccess = at;
    }
}

void TRunMetrics::Note(const TRunRecord& ARun)
{
    // From here on a seed would mix older figures into newer ones, so both seeding methods are
    // shut off.
    FSeeded = true;
    NoteClients(ARun);
    FLastRun = ARun.End.toSecsSinceEpoch();
    FDuration = double(ARun.DurationMs()) / 1000.0;
    FOutcome = ARun.Outcome;
}

QString TRunMetrics::Text() const
{
    QStringList lines;
    Family(lines, "kestrel_last_run_timestamp_seconds", "gauge", "When the last run ended (seconds since 1970, UTC).");
    lines << QStringLiteral("kestrel_last_run_timestamp_seconds %1").arg(FLastRun);
    Family(lines, "kestrel_last_run_duration_seconds", "gauge", "How long the last run took.");
    lines << QStringLiteral("kestrel_last_run_duration_seconds %1").arg(FDuration, 0, 'f', 3);
    Family(lines, "kestrel_last_run_up", "gauge", "1 when the last run completed: every batch written and every upload done.");
    lines << QStringLiteral("kestrel_last_run_up %1").arg(FOutcome == QLatin1String(RunOutcomeText::Completed) ? 1 : 0);
    Family(lines, "kestrel_last_run_outcome", "gauge", "1 for the outcome of the last run, 0 for the others.");
    for (const char* outcome : Outcomes)
        lines << QStringLiteral("kestrel_last_run_outcome{outcome=\"%1\"} %2").arg(QLatin1String(outcome)).arg(FOutcome == QLatin1String(outcome) ? 1 : 0);

    // The series of clients no longer configured go; a configured client
    // without figures yet has them at 0.
    QHash<QString, TClientFigures> shown = FClients;
    if (FScoped) {
        // The keys come from FClients while the removal works on the copy, so the loop is not
        // disturbed and the figures themselves stay complete.
        for (const QString& client : FClients.keys())
            if (!FScope.Clients.contains(client))
                shown.remove(client);
        for (const QString& client : FScope.Clients) {
            TClientFigures& figures = shown[client];
            // Writes back the present count or 0, so a channel without failures gets its series
            // and an existing count is not reset. Channels no longer in the scope keep theirs.
            for (const QString& channel : FScope.Channels)
                figures.Failures.insert(channel, figures.Failures.value(channel));
        }
    }
    QStringList clients = shown.keys();
    // QHash has no fixed order; sorting keeps the lines in the same order from one file to the
    // next.
    clients.sort();
    Family(lines, "kestrel_client_last_run_timestamp_seconds", "gauge", "When the last run that took the client ended.");
    for (const QString& client : clients)
        lines << QStringLiteral("kestrel_client_last_run_timestamp_seconds{client=\"%1\"} %2").arg(LabelValue(client)).arg(shown[client].LastRun);
    Family(lines, "kestrel_client_last_success_timestamp_seconds", "gauge", "When every upload of the client's batch last succeeded (0: never).");
    for (const QString& client : clients)
        lines << QStringLiteral("kestrel_client_last_success_timestamp_seconds{client=\"%1\"} %2").arg(LabelValue(client)).arg(shown[client].LastSuccess);
    Family(lines, "kestrel_client_rows", "gauge", "Lines of the client's batch in its last run.");
    for (const QString& client : clients)
        lines << QStringLiteral("kestrel_client_rows{client=\"%1\"} %2").arg(LabelValue(client)).arg(shown[client].Rows);
    Family(lines, "kestrel_upload_failures_total", "counter", "Failed uploads of the client's batches by channel, over the runs of the journal.");
    for (const QString& client : clients) {
        QStringList channels = shown[client].Failures.keys();
        channels.sort();
        for (const QString& channel : channels)
            lines << QStringLiteral("kestrel_upload_failures_total{client=\"%1\",channel=\"%2\"} %3")
                         .arg(LabelValue(client), LabelValue(channel))
                         .arg(shown[client].Failures[channel]);
    }
    // The exposition format wants a line feed after the last line as well.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The journal must not yet hold ARun as ended when this is called: Seed would count its failures
// and Note would count them again. TRunRecorder::End keeps to that order.
bool TRunMetrics::Update(const QString& APath, const QString& AJournalDirectory, const TRunRecord& ARun, const TMetricsScope& AScope,
                         QString& AError)
{
    TRunMetrics metrics;
    if (!metrics.SeedFromFile(APath))
        metrics.Seed(ReadRunJournal(AJournalDirectory));
    metrics.Note(ARun);
    metrics.Limit(AScope);
    return metrics.Write(APath, AError);
}

bool TRunMetrics::Write(const QString& APath, QString& AError) const
{
    // Written beside the target and renamed over it: the collector never
    // reads half a file, and a failed write leaves the last file as it was.
    try {
        vk::SaveFileWhole(APath, Text().toUtf8());
    } catch (const vk::EFileSaveError& e) {
        // Only a failed save becomes a false result; another kind of exception goes on to the
        // caller.
        AError = vk::ExceptionMessage(e);
        return false;
    }
    return true;
}

}  // namespace kestrel
