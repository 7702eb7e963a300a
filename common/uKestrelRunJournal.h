#pragma once
// The journal of runs: files of one JSON object per line in the log
// directory, one file a day (uKestrelRunJournalFiles.h has their names and
// how long they are kept). A run writes a "started" line as it begins and an
// "ended" line with what it did as it ends, so a run whose process ended
// first (killed, power lost) shows as started and never ended. Each line is
// appended whole to the file of the day it is written on (UTC); a line cut
// by a full disk is taken back, or the next line starts on a line of its
// own. As a run starts, files past the kept days or the size bound are
// removed whole: no line is ever rewritten. A journal that cannot be written
// never stops a run: one WARNING an hour says so.
//
// Every field is optional to a reader: a line of a newer version with fields
// it does not know still gives the fields it knows.

#include "uKestrelRunJournalFiles.h"
#include "uVkOncePer.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kestrel {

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
    // ADirectory: where the journal's files are; by default the log directory.
    explicit TRunJournal(QString ADirectory = {});

    // Gives ARun its Id, process and start, prunes the journal's files and
    // appends the "started" line.
    void RunStarted(TRunRecord& ARun);
    // Appends the "ended" line of ARun (End set by the caller).
    void RunEnded(const TRunRecord& ARun);
    // Removes the files past the kept days or the size bound at ANow (UTC).
    void Prune(const QDateTime& ANow);

    QString Directory() const { return FDirectory; }
    // The file a line written now goes to.
    QString CurrentFile() const;
    static QString DefaultDirectory();

private:
    void Append(const QJsonObject& ALine);
    void Warn(const QString& AWhat);

    QString FDirectory;
    vk::TOncePer FWarnings{vk::MsPerHour};
};

// What a reader made of a journal.
struct TJournalRead {
    bool Found = false;      // the journal has a file
    QString Error;           // a file could not be read: its name and why (then Runs is empty)
    int SkippedLines = 0;    // lines that were no journal line (cut, not JSON)
    QVector<TRunRecord> Runs;  // in the order of the files and their lines; a run never ended has Outcome EndedAbnormally or Running
};

// Reads the journal's files in ADirectory, oldest first, a run's "ended" line
// paired with its "started" line across them. ASince: files whose last line
// was written by then are not opened, and runs that started before it are
// left out (invalid: all). The order of the runs is that of the lines, whatever their dates say.
// Never raises.
TJournalRead ReadRunJournal(const QString& ADirectory, const QDateTime& ASince = {});

}  // namespace kestrel
