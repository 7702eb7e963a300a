#pragma once
// The journal of runs: "KestrelRPro9Runs.jsonl" in the log directory, one
// JSON object per line. A run writes a "started" line as it begins and an
// "ended" line with what it did as it ends, so a run whose process ended
// first (killed, power lost) shows as started and never ended. Each line is
// appended with one write, so a line is whole or absent; lines older than the
// kept days, and the oldest lines of a journal grown past its size bound, are
// pruned as a run starts. A journal that cannot be written never stops a run:
// one WARNING an hour says so.
//
// Every field is optional to a reader: a line of a newer version with fields
// it does not know still gives the fields it knows.

#include "uVkOncePer.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kestrel {

// The journal's file name in the log directory.
inline constexpr const char* RunJournalFileName = "KestrelRPro9Runs.jsonl";
// Lines older than this are pruned.
inline constexpr int RunJournalKeptDays = 90;
// A journal past this size loses its oldest lines down to half of it.
inline constexpr qint64 RunJournalMaxBytes = 32 * 1024 * 1024;

// What started a run.
enum class TRunTrigger { Schedule, RunRequest, RunOnce };
QString RunTriggerText(TRunTrigger ATrigger);  // "schedule", "run request", "-runonce"

// How a run ended, in the journal's words.
namespace RunOutcomeText {
inline constexpr const char* Completed = "completed";
inline constexpr const char* UploadFailed = "upload failed";
inline constexpr const char* Failed = "failed";
inline constexpr const char* Interrupted = "interrupted";
inline constexpr const char* DatabaseNotReady = "skipped: database not ready";
inline constexpr const char* AnotherRunUnderWay = "skipped: another run under way";
inline constexpr const char* EndedAbnormally = "ended abnormally";  // started, never ended
inline constexpr const char* Running = "running";                   // started by a process that still runs
}  // namespace RunOutcomeText

// One channel's upload of a client's batch.
struct TChannelRecord {
    QString Channel;  // "FTP", "SFTP", "e-mail"
    bool Ok = false;
    qint64 Milliseconds = 0;
    QString Error;  // the failure's text; empty when Ok
    QString Kind;   // the failure's kind ("login refused", ...); empty when Ok
};

// One client's part of a run.
struct TClientRecord {
    QString ClientID;
    QString Stores;   // the store numbers of its scan, as configured
    int RowsRead = 0;
    int Written = 0;  // lines of the batch
    int Skipped = 0;  // rows without a usable UPC
    int Zero = 0;     // lines with the quantity 0
    qint64 Bytes = 0;
    bool Failed = false;  // it got no batch
    QVector<TChannelRecord> Channels;

    bool UploadFailed() const;
};

struct TRunRecord {
    QString Id;  // unique in the journal: the start and the process
    qint64 Pid = 0;
    QDateTime Start;  // UTC
    QDateTime End;    // UTC; invalid while it has not ended
    QString Trigger;
    QString Outcome;  // RunOutcomeText; "" until it ended
    qint64 QueryMs = 0;
    qint64 WriteMs = 0;
    qint64 UploadMs = 0;
    QDateTime NextRun;  // UTC, as planned when it ended; invalid when unknown
    QVector<TClientRecord> Clients;

    int RowsWritten() const;
    qint64 DurationMs() const;  // 0 while it has not ended
    bool Ended() const { return End.isValid(); }
};

// The JSON of a line.
QJsonObject StartedLineObject(const TRunRecord& ARun);
QJsonObject EndedLineObject(const TRunRecord& ARun);
// UTC, ISO 8601 with milliseconds: "2026-12-14T22:00:00.000Z".
QString JournalTime(const QDateTime& ATime);

class TRunJournal {
public:
    // APath: the journal; by default the one in the log directory.
    explicit TRunJournal(QString APath = {});

    // Gives ARun its Id, process and start, prunes the journal when due and
    // appends the "started" line.
    void RunStarted(TRunRecord& ARun);
    // Appends the "ended" line of ARun (End set by the caller).
    void RunEnded(const TRunRecord& ARun);

    QString Path() const { return FPath; }
    static QString DefaultPath();

private:
    void Append(const QJsonObject& ALine);
    void PruneIfDue(const QDateTime& ANow);
    void Warn(const QString& AWhat);

    QString FPath;
    vk::TOncePer FWarnings{vk::MsPerHour};
};

// What a reader made of a journal.
struct TJournalRead {
    bool Found = false;      // the file exists
    QString Error;           // it could not be read (then Runs is empty)
    int SkippedLines = 0;    // lines that were no journal line (cut, not JSON)
    QVector<TRunRecord> Runs;  // oldest first; a run never ended has Outcome EndedAbnormally or Running
};

// Reads the journal at APath. ASince: runs that started before it are left
// out (invalid: all). Never raises.
TJournalRead ReadRunJournal(const QString& APath, const QDateTime& ASince = {});

}  // namespace kestrel
