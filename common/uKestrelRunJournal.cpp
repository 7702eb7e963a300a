#include "uKestrelRunJournal.h"

#include "uVkFileAccess.h"
#include "uVkLogSettings.h"
#include "uVkLogging.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QFileInfo>

#include <optional>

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

TRunJournal::TRunJournal(QString ADirectory) : FDirectory(ADirectory.isEmpty() ? DefaultDirectory() : std::move(ADirectory)) {}

// Where the logger puts its files, also in a program that logs nothing (-status).
QString TRunJournal::DefaultDirectory()
{
    vk::PlaceDefaultLogDirUnderProgramDir();
    return vk::LogDir();
}

QString TRunJournal::CurrentFile() const { return QDir(FDirectory).filePath(RunJournalFileName(QDateTime::currentDateTimeUtc().date())); }

void TRunJournal::RunStarted(TRunRecord& ARun)
{
    ARun.Start = QDateTime::currentDateTimeUtc();
    ARun.Pid = QCoreApplication::applicationPid();
    ARun.Id = JournalTime(ARun.Start) + QLatin1Char('/') + QString::number(ARun.Pid);
    Prune(ARun.Start);
    Append(StartedLineObject(ARun));
}

void TRunJournal::RunEnded(const TRunRecord& ARun) { Append(EndedLineObject(ARun)); }

// To the file of the day the line is written on: a run that ends after
// midnight ends in the next day's file.
void TRunJournal::Append(const QJsonObject& ALine)
{
    const QString path = CurrentFile();
    QString error;
    if (!vk::platform::AppendWhole(path, QJsonDocument(ALine).toJson(QJsonDocument::Compact) + '\n', error))
        Warn(QStringLiteral("The run could not be written to the journal of runs \"%1\": %2").arg(path, error));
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

void TRunJournal::Prune(const QDateTime& ANow)
{
    const TRunJournalPrune prune = PruneRunJournalFiles(FDirectory, ANow);
    for (const QString& removed : prune.Removed)
        vk::AppLog(1, QStringLiteral("The journal of runs: removed %1").arg(removed), vk::LogType::Info, JournalArea);
    if (!prune.Failed.isEmpty())
        Warn(QStringLiteral("The journal of runs in \"%1\" could not be pruned: %2").arg(FDirectory, prune.Failed.join(QStringLiteral("; "))));
}

// ----- reading -------------------------------------------------------------------------------

namespace {

// The run of a journal line; nothing when the line is none.
std::optional<TRunRecord> RunOfLine(const QByteArray& ALine, bool& AStarted)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(ALine, &error);
    const QJsonObject o = document.object();
    const QString event = o.value(QStringLiteral("event")).toString();
    const QDateTime start = ParseTime(o.value(QStringLiteral("start")));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !start.isValid() ||
        (event != QLatin1String("started") && event != QLatin1String("ended")))
        return std::nullopt;
    TRunRecord run;
    run.Id = o.value(QStringLiteral("run")).toString();
    run.Pid = o.value(QStringLiteral("pid")).toInteger();
    run.Start = start;
    run.Trigger = o.value(QStringLiteral("trigger")).toString();
    AStarted = event == QLatin1String("started");
    if (AStarted)
        return run;
    run.End = ParseTime(o.value(QStringLiteral("end")));
    run.Outcome = o.value(QStringLiteral("outcome")).toString();
    run.QueryMs = o.value(QStringLiteral("queryMs")).toInteger();
    run.WriteMs = o.value(QStringLiteral("writeMs")).toInteger();
    run.UploadMs = o.value(QStringLiteral("uploadMs")).toInteger();
    run.NextRun = ParseTime(o.value(QStringLiteral("next")));
    for (const QJsonValue& client : o.value(QStringLiteral("clients")).toArray())
        run.Clients.push_back(ClientFrom(client.toObject()));
    return run;
}

// Reads the journal's lines in order, over its files.
class TJournalReader {
public:
    explicit TJournalReader(const QDateTime& ASince) : FSince(ASince.isValid() ? JournalTime(ASince).toLatin1() : QByteArray()) {}

    void ReadLines(QFile& AFile, TJournalRead& ARead)
    {
        while (!AFile.atEnd())
            ReadLine(AFile.readLine(), ARead);
    }
    // A run never ended: still under way when it is the last run of its
    // process, that process runs and it began within a day (a process ID is
    // used again in time); else it ended with its process.
    void MarkUnended(TJournalRead& ARead) const
    {
        QHash<qint64, qsizetype> lastOfProcess;
        for (qsizetype i = 0; i < ARead.Runs.size(); ++i)
            lastOfProcess.insert(ARead.Runs[i].Pid, i);
        for (qsizetype i : std::as_const(FStarted)) {
            TRunRecord& run = ARead.Runs[i];
            const bool running = lastOfProcess.value(run.Pid) == i &&
                                 run.Start.secsTo(QDateTime::currentDateTimeUtc()) < 24 * 3600 && vk::platform::ProcessRuns(run.Pid);
            run.Outcome = QLatin1String(running ? RunOutcomeText::Running : RunOutcomeText::EndedAbnormally);
        }
    }

private:
    void ReadLine(const QByteArray& ALine, TJournalRead& ARead)
    {
        if (ALine.trimmed().isEmpty())
            return;
        if (!FSince.isEmpty()) {
            const QByteArray start = StartOfLine(ALine);
            if (!start.isEmpty() && start < FSince)
                return;
        }
        bool started = false;
        std::optional<TRunRecord> run = RunOfLine(ALine, started);
        if (!run) {
            ++ARead.SkippedLines;
            return;
        }
        if (started) {
            FStarted.insert(run->Id, ARead.Runs.size());
            ARead.Runs.push_back(*run);
        } else if (const auto at = FStarted.constFind(run->Id); at != FStarted.cend()) {
            ARead.Runs[*at] = *run;
            FStarted.erase(at);
        } else {
            ARead.Runs.push_back(*run);  // its start was removed with an old file, or cut off
        }
    }

    QByteArray FSince;
    QHash<QString, qsizetype> FStarted;  // run ID -> index in Runs of a run not yet ended
};

}  // namespace

TJournalRead ReadRunJournal(const QString& ADirectory, const QDateTime& ASince)
{
    TJournalRead read;
    const QVector<TRunJournalFile> files = RunJournalFiles(ADirectory);
    read.Found = !files.isEmpty();
    TJournalReader reader(ASince);
    for (const TRunJournalFile& journalFile : files) {
        if (ASince.isValid() && journalFile.Ends <= ASince)
            continue;
        QFile file(journalFile.Path);
        const bool opened = file.open(QIODevice::ReadOnly);
        if (!opened && !QFileInfo::exists(journalFile.Path))
            continue;  // a run's prune removed it since the listing
        if (!opened) {
            TJournalRead failed;
            failed.Found = true;
            failed.Error = QStringLiteral("%1: %2").arg(QFileInfo(journalFile.Path).fileName(), file.errorString());
            return failed;
        }
        reader.ReadLines(file, read);
    }
    reader.MarkUnended(read);
    return read;
}

}  // namespace kestrel
