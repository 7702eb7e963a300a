#pragma once
// The files of the journal of runs. The journal is one file a day in the log
// directory, "KestrelRPro9Runs_yyyymmdd.jsonl" (as the daily logs are named),
// the day being the UTC date the line was written on: a run that ends after
// midnight has its "started" line in one day's file and its "ended" line in
// the next, and readers pair them across the files. A file is only ever
// appended to, never rewritten; files go whole, as a run starts:
//   - a file whose whole day is past the kept days, judged by its name and
//     never by its lines (a damaged or future-dated line holds nothing);
//   - while all files together are past the size bound, the oldest, but never
//     the file of today or of yesterday (around midnight a process may still
//     append to yesterday's).
// No other file is touched, so a prune never loses a line another process is
// appending.
//
// "KestrelRPro9Runs.jsonl", the single file the journal was before it had a
// file a day, is read as its oldest part and left as it is (nothing appends
// to it any more); it goes the same way, whole, once its last write (its
// modification time) is past the kept days, or first of all for the size bound.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kestrel {

// The single file of the journal before it had a file a day.
inline constexpr const char* RunJournalOldFileName = "KestrelRPro9Runs.jsonl";
// A file is removed once its whole day is past this many days.
inline constexpr int RunJournalKeptDays = 90;
// All files together stay within this size, the oldest files removed first.
inline constexpr qint64 RunJournalMaxBytes = 32 * 1024 * 1024;

// The name of the file of ADay (UTC): "KestrelRPro9Runs_20261214.jsonl".
QString RunJournalFileName(const QDate& ADay);
// The day of a journal file's name; invalid for any other name (the old file's too).
QDate RunJournalFileDay(const QString& AFileName);

struct TRunJournalFile {
    QString Path;
    QDate Day;        // invalid for the old single file
    QDateTime Ends;   // UTC: no line of it was written later (the end of its day; the old file's last write)
    qint64 Bytes = 0;
};

// The journal's files in ADirectory, oldest first: the old single file, then
// the files of a day by their day.
QVector<TRunJournalFile> RunJournalFiles(const QString& ADirectory);

// What a prune did, by file name.
struct TRunJournalPrune {
    QStringList Removed;  // "name (the reason)"
    QStringList Failed;   // "name: the reason"
};

// Removes the files of ADirectory past the kept days at ANow, then the oldest
// while the journal is past its size bound.
TRunJournalPrune PruneRunJournalFiles(const QString& ADirectory, const QDateTime& ANow);

}  // namespace kestrel
