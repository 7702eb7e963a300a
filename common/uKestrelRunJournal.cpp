/*
 * Keeps a history of runs as lines of JSON and reads it back. RunStarted stamps the record, prunes
 * the file when due and appends a first line; RunEnded later appends a second line that repeats
 * the first one's fields and adds the results. ReadRunJournal joins the two by run ID and judges
 * the runs left without a second line. Pruning and the reader's time filter compare start times as
 * text, which works only while JournalTime keeps its fixed UTC form and lines are written as
 * compact JSON.
 */
#include "uKestrelRunJournal.h"

#include "uVkFileAccess.h"
#include "uVkLogSettings.h"
#include "uVkLogging.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace kestrel {

namespace {

constexpr const char* JournalArea = "RunJournal";
// Written as "v" in both kinds of line. ReadRunJournal does not test it and takes the fields by
// name.
constexpr int FormatVersion = 1;

QDateTime ParseTime(const QJsonValue& AValue)
{
    // A missing or unreadable value gives an invalid time, which callers treat as "not known".
    QDateTime time = QDateTime::fromString(AValue.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

QJsonObject ChannelObject(const TChannelRecord& AChannel)
{
    QJsonObject o{{"channel", AChannel.Channel}, {"ok", AChannel.Ok}, {"ms", AChannel.Milliseconds}};
    // Only a failed upload carries these two; ChannelFrom reads them as empty strings when absent.
    if (!AChannel.Ok) {
        o.insert(QStringLiteral("error"), AChannel.Error);
        o.insert(QStringLiteral("kind"), AChannel.Kind);
    }
    return o;
}

TChannelRecord ChannelFrom(const QJsonObject& AObject)
{
    // Missing fields fall back to "", 0 and false, so a channel without "ok" counts as failed.
    TChannelRecord c;
    c.Channel = AObject.value(QStringLiteral("channel")).toString();
    c.Ok = AObject.value(QStringLiteral("ok")).toBool();
    c.Milliseconds = AObject.value(QStringLiteral("ms")).toInteger();
    c.Error = AObject.value(QStringLiteral("error")).toString();
    c.Kind = AObject.value(QStringLiteral("kind")).toString();
    return c;
}

QJsonObject ClientObject(const TClientRecord& AClient)
{
    QJsonArray channels;
    for (const TChannelRecord& c : AClient.Channels)
        channels.append(ChannelObject(c));
    return QJsonObject{{"client", AClient.ClientID}, {"stores", AClient.Stores}, {"rowsRead", AClient.RowsRead},
                       {"written", AClient.Written},  {"skipped", AClient.Skipped}, {"zero", AClient.Zero},
                       {"bytes", AClient.Bytes},      {"failed", AClient.Failed}, {"channels", channels}};
}

TClientRecord ClientFrom(const QJsonObject& AObject)
{
    TClientRecord c;
    c.ClientID = AObject.value(QStringLiteral("client")).toString();
    c.Stores = AObject.value(QStringLiteral("stores")).toString();
    // A missing value, or one that is no whole number, reads as 0.
    c.RowsRead = AObject.value(QStringLiteral("rowsRead")).toInt();
    c.Written = AObject.value(QStringLiteral("written")).toInt();
    c.Skipped = AObject.value(QStringLiteral("skipped")).toInt();
    c.Zero = AObject.value(QStringLiteral("zero")).toInt();
    c.Bytes = AObject.value(QStringLiteral("bytes")).toInteger();
    c.Failed = AObject.value(QStringLiteral("failed")).toBool();
    for (const QJsonValue& channel : AObject.value(QStringLiteral("channels")).toArray())
        c.Channels.push_back(ChannelFrom(channel.toObject()));
    return c;
}

// The start time of a line without parsing it: the value of "start", which
// sorts as text. Empty when the line has none.
QByteArray StartOfLine(const QByteArray& ALine)
{
    // Matches compact JSON only, with no blank after the colon. It cannot match inside a text
    // value, because quotes there are written with a backslash before them.
    static const QByteArray key = QByteArrayLiteral("\"start\":\"");
    const qsizetype at = ALine.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + key.size();
    const qsizetype to = ALine.indexOf('"', from);
    // A line cut off inside the time has no closing quote and counts as having none.
    return to < 0 ? QByteArray() : ALine.mid(from, to - from);
}

}  // namespace

QString RunTriggerText(TRunTrigger ATrigger)
{
    switch (ATrigger) {
        case TRunTrigger::Schedule:
            return QStringLiteral("schedule");
        case TRunTrigger::RunRequest:
            return QStringLiteral("run request");
        case TRunTrigger::RunOnce:
            // Leaves the switch for the return below, so that every path returns a text. There is
            // no default, so a compiler that checks enum switches can point out a new trigger;
            // without a case it would read "-runonce".
            break;
    }
    return QStringLiteral("-runonce");
}

bool TClientRecord::UploadFailed() const
{
    // False for a client without channels, which includes one that got no upload at all.
    return std::any_of(Channels.cbegin(), Channels.cend(), [](const TChannelRecord& c) { return !c.Ok; });
}

int TRunRecord::RowsWritten() const
{
    int rows = 0;
    for (const TClientRecord& c : Clients)
        rows += c.Written;
    return rows;
}

// Both times must be valid, since a journal line may lack its end.
qint64 TRunRecord::DurationMs() const { return Ended() && Start.isValid() ? Start.msecsTo(End) : 0; }

// The fixed width and the single time zone make text order equal time order. An invalid time gives
// an empty string, which ParseTime turns back into an invalid one.
QString JournalTime(const QDateTime& ATime) { return ATime.toUTC().toString(Qt::ISODateWithMs); }

QJsonObject StartedLineObject(const TRunRecord& ARun)
{
    return QJsonObject{{"v", FormatVersion}, {"event", "started"},           {"run", ARun.Id},
                       {"pid", ARun.Pid},    {"start", JournalTime(ARun.Start)}, {"trigger", ARun.Trigger}};
}

QJsonObject EndedLineObject(const TRunRecord& ARun)
{
    // Starts from the fields of the "started" line and replaces only the event. The line is thus
    // complete by itself when its partner has been pruned, and its start lets both lines be
    // filtered alike.
    QJsonObject o = StartedLineObject(ARun);
    o.insert(QStringLiteral("event"), QStringLiteral("ended"));
    o.insert(QStringLiteral("end"), JournalTime(ARun.End));
    o.insert(QStringLiteral("outcome"), ARun.Outcome);
    o.insert(QStringLiteral("queryMs"), ARun.QueryMs);
    o.insert(QStringLiteral("writeMs"), ARun.WriteMs);
    o.insert(QStringLiteral("uploadMs"), ARun.UploadMs);
    if (ARun.NextRun.isValid())
        o.insert(QStringLiteral("next"), JournalTime(ARun.NextRun));
    QJsonArray clients;
    for (const TClientRecord& c : ARun.Clients)
        clients.append(ClientObject(c));
    o.insert(QStringLiteral("clients"), clients);
    return o;
}

// ----- writing -------------------------------------------------------------------------------

TRunJournal::TRunJournal(QString APath) : FPath(APath.isEmpty() ? DefaultPath() : std::move(APath)) {}

// Where the logger puts its files, also in a program that logs nothing (-status).
QString TRunJournal::DefaultPath()
{
    // Must come before LogDir is asked. The file name is added without a separator, so the
    // directory has to end with one.
    vk::PlaceDefaultLogDirUnderProgramDir();
    return vk::LogDir() + QLatin1String(RunJournalFileName);
}

void TRunJournal::RunStarted(TRunRecord& ARun)
{
    ARun.Start = QDateTime::currentDateTimeUtc();
    ARun.Pid = QCoreApplication::applicationPid();
    // Built from the two values set just above, for example "2026-12-14T22:00:00.000Z/4120".
    ARun.Id = JournalTime(ARun.Start) + QLatin1Char('/') + QString::number(ARun.Pid);
    // Pruning first means the new line goes into the rewritten file and cannot be among the lines
    // dropped for size.
    PruneIfDue(ARun.Start);
    Append(StartedLineObject(ARun));
}

void TRunJournal::RunEnded(const TRunRecord& ARun) { Append(EndedLineObject(ARun)); }

void TRunJournal::Append(const QJsonObject& ALine)
{
    QString error;
    // Compact output holds no line breaks, which the reader depends on, as it takes one object per
    // line. A failure ends in a warning and does not reach the run.
    if (!vk::platform::AppendWhole(FPath, QJsonDocument(ALine).toJson(QJsonDocument::Compact) + '\n', error))
        Warn(QStringLiteral("The run could not be written to the journal of runs \"%1\": %2").arg(FPath, error));
}

// One warning an hour: a journal that cannot be written stays so for a while.
void TRunJournal::Warn(const QString& AWhat)
{
    // Append and PruneIfDue share this limit, so a warning about one also holds back the other for
    // the hour.
    if (!FWarnings.Due())
        return;
    vk::AppLog(0, AWhat, vk::LogType::Warning, JournalArea);
}

// Pruning rewrites the journal (a new file renamed over it), so it runs only
// when its first line is past the kept days or the file past its size bound.
void TRunJournal::PruneIfDue(const QDateTime& ANow)
{
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly))
        return;  // none yet
    // For a run starting 2026-12-14T22:00:00.000Z the cutoff is 2026-09-15T22:00:00.000Z, and a
    // line of 21:59:59.999 that day is older by plain byte comparison.
    const QByteArray cutoff = JournalTime(ANow.addDays(-RunJournalKeptDays)).toLatin1();
    // Lines are appended as time goes on, so the first stands for the oldest and one short read
    // usually settles the question.
    const QByteArray firstStart = StartOfLine(file.readLine());
    const bool tooOld = !firstStart.isEmpty() && firstStart < cutoff;
    const bool tooBig = file.size() > RunJournalMaxBytes;
    if (!tooOld && !tooBig)
        return;
    // The test above has already read the first line.
    file.seek(0);
    QList<QByteArray> kept;
    qint64 keptBytes = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QByteArray start = StartOfLine(line);
        // A line without a start cannot be dated and is kept; only the size limit can remove it.
        if (!start.isEmpty() && start < cutoff)
            continue;
        kept.push_back(line);
        keptBytes += line.size();
    }
    // Windows does not let an open file be replaced, so the handle must be gone before the commit.
    file.close();
    qsizetype first = 0;
    // Goes down to half the bound, 16777216 of 33554432 bytes, so that the next runs do not have
    // to prune again at once.
    while (keptBytes > RunJournalMaxBytes / 2 && first < kept.size())
        keptBytes -= kept[first++].size();
    // QSaveFile writes to a temporary file and puts it in place only on commit. An earlier write
    // error makes the commit fail, and the old journal then stays untouched.
    QSaveFile pruned(FPath);
    if (pruned.open(QIODevice::WriteOnly)) {
        for (qsizetype i = first; i < kept.size(); ++i)
            pruned.write(kept[i]);
        if (pruned.commit()) {
            vk::AppLog(1, QStringLiteral("The journal of runs was pruned to %1 lines").arg(kept.size() - first), vk::LogType::Info,
                       JournalArea);
            return;
        }
    }
    Warn(QStringLiteral("The journal of runs \"%1\" could not be pruned: %2").arg(FPath, pruned.errorString()));
}

// ----- reading -------------------------------------------------------------------------------

TJournalRead ReadRunJournal(const QString& APath, const QDateTime& ASince)
{
    TJournalRead read;
    QFile file(APath);
    // A journal that does not exist yet is no error: Found stays false and Error empty.
    read.Found = file.exists();
    if (!read.Found)
        return read;
    if (!file.open(QIODevice::ReadOnly)) {
        read.Error = file.errorString();
        return read;
    }
    const QByteArray since = ASince.isValid() ? JournalTime(ASince).toLatin1() : QByteArray();
    QHash<QString, qsizetype> started;  // run ID -> index in Runs of a run not yet ended
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.trimmed().isEmpty())
            continue;
        // Drops old lines by text before the costlier JSON parsing. A line without a start goes on
        // and is counted as skipped below.
        if (!since.isEmpty()) {
            const QByteArray start = StartOfLine(line);
            if (!start.isEmpty() && start < since)
                continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Gives an empty object when parsing failed, so the fields can be read before the checks.
        const QJsonObject o = document.object();
        const QString event = o.value(QStringLiteral("event")).toString();
        const QDateTime start = ParseTime(o.value(QStringLiteral("start")));
        if (error.error != QJsonParseError::NoError || !document.isObject() || !start.isValid() ||
            (event != QLatin1String("started") && event != QLatin1String("ended"))) {
            ++read.SkippedLines;
            continue;
        }
        TRunRecord run;
        run.Id = o.value(QStringLiteral("run")).toString();
        run.Pid = o.value(QStringLiteral("pid")).toInteger();
        run.Start = start;
        run.Trigger = o.value(QStringLiteral("trigger")).toString();
        if (event == QLatin1String("started")) {
            // The size before push_back is the index the new run will get. An index stays valid as
            // the vector grows, where a pointer would not.
            started.insert(run.Id, read.Runs.size());
            read.Runs.push_back(run);
            continue;
        }
        run.End = ParseTime(o.value(QStringLiteral("end")));
        run.Outcome = o.value(QStringLiteral("outcome")).toString();
        run.QueryMs = o.value(QStringLiteral("queryMs")).toInteger();
        run.WriteMs = o.value(QStringLiteral("writeMs")).toInteger();
        run.UploadMs = o.value(QStringLiteral("uploadMs")).toInteger();
        run.NextRun = ParseTime(o.value(QStringLiteral("next")));
        for (const QJsonValue& client : o.value(QStringLiteral("clients")).toArray())
            run.Clients.push_back(ClientFrom(client.toObject()));
        if (const auto at = started.constFind(run.Id); at != started.cend()) {
            // Replaces the run in its old place, which keeps the order by start, and takes it out
            // of the runs still open.
            read.Runs[*at] = run;
            started.erase(at);
        } else {
            read.Runs.push_back(run);  // its start was pruned or cut off
        }
    }
    // A run never ended: still under way when it is the last run of its
    // process, that process runs and it began within a day (a process ID is
    // used again in time); else it ended with its process.
    QHash<qint64, qsizetype> lastOfProcess;
    // Later inserts overwrite earlier ones: if process 4120 has runs at 3 and 7, the value is 7,
    // and an unfinished run 3 cannot still be under way.
    for (qsizetype i = 0; i < read.Runs.size(); ++i)
        lastOfProcess.insert(read.Runs[i].Pid, i);
    // Only runs without an "ended" line are left here.
    for (qsizetype i : std::as_const(started)) {
        TRunRecord& run = read.Runs[i];
        // The system is asked about the process last, and only for a run that is its process's
        // latest and began less than 86400 seconds ago.
        const bool running = lastOfProcess.value(run.Pid) == i && run.Start.secsTo(QDateTime::currentDateTimeUtc()) < 24 * 3600 &&
                             vk::platform::ProcessRuns(run.Pid);
        run.Outcome = QLatin1String(running ? RunOutcomeText::Running : RunOutcomeText::EndedAbnormally);
    }
    return read;
}

}  // namespace kestrel
