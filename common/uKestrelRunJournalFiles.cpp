/*
 * Maps UTC days to journal file names and back, lists the files of the journal oldest first, and
 * deletes those past the age or size bound. PruneRunJournalFiles relies on the order
 * RunJournalFiles returns: its size pass walks from the front and stops at the first file it must
 * keep. Only the old single file and names RunJournalFileDay accepts are listed, so nothing else
 * in the directory can reach Remove.
 */
#include "uKestrelRunJournalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kestrel {

namespace {

const QLatin1String DayFilePrefix("KestrelRPro9Runs_");
const QLatin1String DayFileSuffix(".jsonl");
constexpr qsizetype DayDigits = 8;

QDateTime StartOfDay(const QDate& ADay) { return QDateTime(ADay, QTime(0, 0), Qt::UTC); }

TRunJournalFile FileOf(const QFileInfo& AInfo, const QDate& ADay)
{
    TRunJournalFile file;
    file.Path = AInfo.filePath();
    file.Day = ADay;
    // The file of 14 December ends at 00:00 UTC on 15 December.
    file.Ends = ADay.isValid() ? StartOfDay(ADay.addDays(1)) : AInfo.lastModified().toUTC();
    file.Bytes = AInfo.size();
    return file;
}

// Removes AFile; one that is gone already (another process pruned it) is no failure.
void Remove(const TRunJournalFile& AFile, const QString& AReason, TRunJournalPrune& APrune)
{
    const QString name = QFileInfo(AFile.Path).fileName();
    QFile file(AFile.Path);
    if (file.remove() || !file.exists())
        APrune.Removed << QStringLiteral("%1 (%2)").arg(name, AReason);
    else
        APrune.Failed << QStringLiteral("%1: %2").arg(name, file.errorString());
}

}  // namespace

QString RunJournalFileName(const QDate& ADay) { return DayFilePrefix + ADay.toString(QStringLiteral("yyyyMMdd")) + DayFileSuffix; }

QDate RunJournalFileDay(const QString& AFileName)
{
    if (AFileName.size() != DayFilePrefix.size() + DayDigits + DayFileSuffix.size() || !AFileName.startsWith(DayFilePrefix) ||
        !AFileName.endsWith(DayFileSuffix))
        return {};
    const QString digits = AFileName.mid(DayFilePrefix.size(), DayDigits);
    // Only ASCII digits pass, so signs, blanks and digits of other scripts are refused before the
    // date is parsed.
    if (!std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return {};
    // Eight digits that are no real date, such as 20260230, give an invalid day, which
    // RunJournalFiles skips.
    return QDate::fromString(digits, QStringLiteral("yyyyMMdd"));
}

QVector<TRunJournalFile> RunJournalFiles(const QString& ADirectory)
{
    QVector<TRunJournalFile> files;
    const QDir dir(ADirectory);
    const QFileInfo old(dir.filePath(QLatin1String(RunJournalOldFileName)));
    if (old.exists())
        files.push_back(FileOf(old, {}));
    QVector<TRunJournalFile> days;
    // The wildcard is only a first sieve; RunJournalFileDay then decides on the exact form.
    for (const QFileInfo& info : dir.entryInfoList({DayFilePrefix + QLatin1Char('*') + DayFileSuffix}, QDir::AllEntries | QDir::System | QDir::Hidden))
        if (const QDate day = RunJournalFileDay(info.fileName()); day.isValid())
            days.push_back(FileOf(info, day));
    std::sort(days.begin(), days.end(), [](const TRunJournalFile& A, const TRunJournalFile& B) { return A.Day < B.Day; });
    files += days;
    return files;
}

TRunJournalPrune PruneRunJournalFiles(const QString& ADirectory, const QDateTime& ANow)
{
    TRunJournalPrune prune;
    const QDateTime cutoff = ANow.toUTC().addDays(-RunJournalKeptDays);
    const QDate yesterday = ANow.toUTC().date().addDays(-1);
    QVector<TRunJournalFile> kept;
    qint64 bytes = 0;
    for (const TRunJournalFile& file : RunJournalFiles(ADirectory)) {
        // With 90 kept days and ANow at 10:00 on 14 December, the cutoff is 10:00 on 15 September:
        // the file of 14 September goes, that of 15 September stays.
        if (file.Ends <= cutoff) {
            Remove(file, QStringLiteral("past the %1 kept days").arg(RunJournalKeptDays), prune);
            continue;
        }
        kept.push_back(file);
        bytes += file.Bytes;
    }
    for (const TRunJournalFile& file : std::as_const(kept)) {
        // The old file has no valid day, so this test never shields it. The first file of
        // yesterday or later ends the pass, even if the total is still too large.
        if (bytes <= RunJournalMaxBytes || (file.Day.isValid() && file.Day >= yesterday))
            break;
        Remove(file, QStringLiteral("the journal was past %1 MiB").arg(RunJournalMaxBytes / (1024 * 1024)), prune);
        // Counted off even when the removal failed, so a file that cannot be deleted does not cost
        // a newer one its place.
        bytes -= file.Bytes;
    }
    return prune;
}

}  // namespace kestrel
