#pragma once
// A journal of runs made up for the tests and the screenshots: ADays of runs
// every 24/ARunsPerDay hours up to now, clients ABC, DEF and GHI with rows
// that drift, every 13th run an FTP upload refused, every 29th run skipped for
// the database, and the last but one run started and never ended. Each line
// goes to the file of its day, as a run writes it: a run that ends after
// midnight ends in the next day's file.

#include "uKestrelRunJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>

namespace testsupport {

inline QByteArray JournalLine(const QJsonObject& AObject) { return QJsonDocument(AObject).toJson(QJsonDocument::Compact) + '\n'; }

inline kestrel::TRunRecord SampleJournalRun(const QDateTime& AStart, int AIndex)
{
    using namespace kestrel;
    TRunRecord run;
    run.Id = QStringLiteral("%1/%2").arg(JournalTime(AStart)).arg(AIndex);
    run.Pid = 1;
    run.Start = AStart;
    run.Trigger = AIndex % 17 == 5 ? QStringLiteral("run request") : QStringLiteral("schedule");
    const bool skipped = AIndex % 29 == 28;
    const bool refused = AIndex % 13 == 12;
    run.End = AStart.addMSecs(skipped ? 900 : 30000 + 4000 * std::sin(AIndex / 5.0) + (refused ? 9000 : 0));
    run.Outcome = QLatin1String(skipped ? RunOutcomeText::DatabaseNotReady : refused ? RunOutcomeText::UploadFailed : RunOutcomeText::Completed);
    run.NextRun = AStart.addSecs(3600);
    if (skipped)
        return run;
    int base = 60000;
    for (const char* id : {"ABC", "DEF", "GHI"}) {
        TClientRecord client;
        client.ClientID = QLatin1String(id);
        client.Stores = QStringLiteral("1,2,3");
        client.Written = base + int(2000 * std::sin(AIndex / 9.0 + base)) + AIndex * 3;
        client.RowsRead = client.Written + 500;
        client.Skipped = 500;
        client.Zero = client.Written / 20;
        client.Bytes = qint64(client.Written) * 19;
        const bool fails = refused && client.ClientID == QLatin1String("DEF");
        client.Channels = {{QStringLiteral("FTP"), !fails, 2500, fails ? QStringLiteral("FTP upload of DEF.csv failed while calling FTP Put: 552 Quota exceeded") : QString(),
                            fails ? QStringLiteral("refused") : QString()}};
        run.Clients.push_back(client);
        base -= 21000;
    }
    return run;
}

// Appends ALine to the journal file of ADay in ADirectory.
inline void AppendJournalLine(const QString& ADirectory, const QDate& ADay, const QByteArray& ALine)
{
    QFile file(QDir(ADirectory).filePath(kestrel::RunJournalFileName(ADay)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(ALine);
}

inline void WriteSampleJournal(const QString& ADirectory, int ADays, int ARunsPerDay)
{
    QDir().mkpath(ADirectory);
    const int runs = ADays * ARunsPerDay;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < runs; ++i) {
        const kestrel::TRunRecord run = SampleJournalRun(now.addSecs(-qint64(runs - i) * 86400 / ARunsPerDay), i);
        AppendJournalLine(ADirectory, run.Start.date(), JournalLine(kestrel::StartedLineObject(run)));
        if (i != runs - 2)
            AppendJournalLine(ADirectory, run.End.date(), JournalLine(kestrel::EndedLineObject(run)));
    }
}

}  // namespace testsupport
