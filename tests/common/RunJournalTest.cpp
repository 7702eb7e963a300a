/*
 * Tests the journal of runs from both ends. Some tests let TRunJournal write it and read it back
 * with ReadRunJournal; others lay down raw lines and check what the reader makes of them. The two
 * meet in the process ID and run ID: RunStarted fills these into the record it is given, so the
 * same record has to go on to RunEnded. A run with no ended line is judged by whether its process
 * is still alive.
 */
#include "TestSupport.h"
#include "uKestrelRunJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <vector>

using namespace kestrel;
using namespace testsupport;

namespace {

class RunJournal : public ProgramDirFixture {
protected:
    QString JournalPath() const { return FProgramDir + QStringLiteral("logs/") + QLatin1String(RunJournalFileName); }
    // Joins the lines as they are and adds no line feeds, so a test can leave the last line cut
    // off in the middle.
    void WriteJournal(const QList<QByteArray>& ALines)
    {
        QDir().mkpath(FProgramDir + QStringLiteral("logs"));
        QByteArray content;
        for (const QByteArray& line : ALines)
            content += line;
        WriteBytes(JournalPath(), content);
    }
    // Compact JSON holds no line breaks, so one object plus the added line feed is exactly one
    // journal line.
    static QByteArray Line(const QJsonObject& AObject) { return QJsonDocument(AObject).toJson(QJsonDocument::Compact) + '\n'; }
    // The process ID of a process that has ended.
    static qint64 EndedPid()
    {
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        gone.waitForFinished();
        return gone.processId() > 0 ? gone.processId() : 999999;
    }
    // One client that half succeeded and one that failed. The numbers of ABC agree with each
    // other: 1000 rows read are 990 written and 10 skipped, and 800 ms of upload are 700 for FTP
    // and 100 for e-mail.
    static TRunRecord SampleRun()
    {
        TRunRecord run;
        run.Trigger = RunTriggerText(TRunTrigger::RunRequest);
        run.Outcome = QLatin1String(RunOutcomeText::UploadFailed);
        run.QueryMs = 120;
        run.WriteMs = 3400;
        run.UploadMs = 800;
        run.NextRun = QDateTime(QDate(2026, 12, 15), QTime(6, 0), Qt::UTC);
        TClientRecord abc;
        abc.ClientID = QStringLiteral("ABC");
        abc.Stores = QStringLiteral("1,2");
        abc.RowsRead = 1000;
        abc.Written = 990;
        abc.Skipped = 10;
        abc.Zero = 40;
        abc.Bytes = 17000;
        abc.Channels = {{QStringLiteral("FTP"), true, 700, {}, {}},
                        {QStringLiteral("e-mail"), false, 100, QStringLiteral("E-mail upload of ABC.csv failed: 535 refused"),
                         QStringLiteral("login refused")}};
        // Has no row counts, so RowsWritten() of the whole run must stay at the 990 of ABC.
        TClientRecord refused;
        refused.ClientID = QStringLiteral("A/BC");
        refused.Failed = true;
        run.Clients = {abc, refused};
        return run;
    }
};

TEST_F(RunJournal, WhatARunWritesIsWhatTheReaderGives)
{
    StartTestLog();
    TRunJournal journal(JournalPath());
    TRunRecord run = SampleRun();
    QDir().mkpath(FProgramDir + QStringLiteral("logs"));
    // Fills in Id, Pid and Start, which SampleRun leaves unset; the end time below is worked out
    // from that Start.
    journal.RunStarted(run);
    EXPECT_FALSE(run.Id.isEmpty());
    EXPECT_EQ(run.Pid, QCoreApplication::applicationPid());

    TJournalRead read = ReadRunJournal(JournalPath());
    ASSERT_EQ(read.Runs.size(), 1);
    // The record already holds the outcome "upload failed", but without an ended line the reader
    // goes by the process ID.
    EXPECT_EQ(read.Runs[0].Outcome, QLatin1String(RunOutcomeText::Running));  // this process still runs it

    // An end that is not on a full second shows that milliseconds survive the journal.
    run.End = run.Start.addMSecs(4321);
    journal.RunEnded(run);
    read = ReadRunJournal(JournalPath());
    EXPECT_TRUE(read.Found);
    EXPECT_EQ(read.SkippedLines, 0);
    // The file now has two lines for this run, and they must merge into one entry.
    ASSERT_EQ(read.Runs.size(), 1);
    const TRunRecord& back = read.Runs[0];
    EXPECT_EQ(back.Id, run.Id);
    EXPECT_EQ(back.Start, run.Start);
    EXPECT_EQ(back.DurationMs(), 4321);
    EXPECT_EQ(back.Trigger, QStringLiteral("run request"));
    EXPECT_EQ(back.Outcome, QStringLiteral("upload failed"));
    EXPECT_EQ(back.WriteMs, 3400);
    EXPECT_EQ(back.NextRun, run.NextRun);
    EXPECT_EQ(back.RowsWritten(), 990);
    ASSERT_EQ(back.Clients.size(), 2);
    EXPECT_EQ(back.Clients[0].Stores, QStringLiteral("1,2"));
    EXPECT_EQ(back.Clients[0].Bytes, 17000);
    EXPECT_TRUE(back.Clients[0].UploadFailed());
    ASSERT_EQ(back.Clients[0].Channels.size(), 2);
    EXPECT_TRUE(back.Clients[0].Channels[0].Ok);
    EXPECT_EQ(back.Clients[0].Channels[1].Kind, QStringLiteral("login refused"));
    EXPECT_EQ(back.Clients[0].Channels[1].Error, QStringLiteral("E-mail upload of ABC.csv failed: 535 refused"));
    EXPECT_TRUE(back.Clients[1].Failed);

    // Each line is one JSON object ending in a line feed, times in UTC.
    const QList<QByteArray> lines = ReadBytes(JournalPath()).split('\n');
    // Splitting at the line feeds gives the started line, the ended line and an empty rest after
    // the last line feed.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[1].contains("\"end\":\"") && lines[1].contains("Z\""));
    EXPECT_FALSE(Log().contains(QStringLiteral("WARNING")));
}

// A journal damaged or from elsewhere gives what it can and says what it skipped.
TEST_F(RunJournal, DamagedAndForeignLinesAreSkippedAndCounted)
{
    const qint64 gone = EndedPid();
    const QByteArray done = Line(QJsonObject{{"v", 1}, {"event", "ended"}, {"run", "r1"}, {"pid", 1}, {"start", "2026-12-01T10:00:00.000Z"},
                                             {"end", "2026-12-01T10:00:05.000Z"}, {"trigger", "schedule"}, {"outcome", "completed"}});
    // A higher version number and the unknown keys "mood" and "extra" must not cost the run or its
    // client's row count.
    const QByteArray newer = Line(QJsonObject{{"v", 7}, {"event", "ended"}, {"run", "r2"}, {"start", "2026-12-02T10:00:00.000Z"},
                                              {"end", "2026-12-02T10:01:00.000Z"}, {"outcome", "completed"}, {"mood", "fine"},
                                              {"clients", QJsonArray{QJsonObject{{"client", "ABC"}, {"written", 5}, {"extra", 1}}}}});
    // A started line without an ended one, whose process is gone: this has to read as ended
    // abnormally, not as running.
    const QByteArray killed = Line(QJsonObject{{"v", 1}, {"event", "started"}, {"run", "r3"}, {"pid", gone},
                                               {"start", "2026-12-03T10:00:00.000Z"}, {"trigger", "-runonce"}});
    // Six lines, of which three are runs. The last one stops inside a key and has no line feed,
    // like a write that was interrupted.
    WriteJournal({done, "not json at all\n", newer, "{\"event\":\"ended\"}\n", killed, "{\"v\":1,\"event\":\"ended\",\"run\":\"r4\",\"sta"});

    const TJournalRead read = ReadRunJournal(JournalPath());
    EXPECT_TRUE(read.Error.isEmpty());
    EXPECT_EQ(read.SkippedLines, 3);  // not JSON, no start time, cut short
    ASSERT_EQ(read.Runs.size(), 3);
    EXPECT_EQ(read.Runs[0].Outcome, QStringLiteral("completed"));
    EXPECT_EQ(read.Runs[0].DurationMs(), 5000);
    // value(0) gives a default record if the client was lost, so the check fails instead of
    // reading past the end of the list.
    EXPECT_EQ(read.Runs[1].Clients.value(0).Written, 5);
    EXPECT_EQ(read.Runs[2].Outcome, QLatin1String(RunOutcomeText::EndedAbnormally));

    // Since a time: older runs are left out without being parsed.
    EXPECT_EQ(ReadRunJournal(JournalPath(), QDateTime(QDate(2026, 12, 2), QTime(0, 0), Qt::UTC)).Runs.size(), 2);

    // Nothing to read.
    WriteJournal({});
    // An empty journal counts as found, with no runs; a file that does not exist counts as not
    // found.
    EXPECT_TRUE(ReadRunJournal(JournalPath()).Found);
    EXPECT_TRUE(ReadRunJournal(JournalPath()).Runs.isEmpty());
    EXPECT_FALSE(ReadRunJournal(FProgramDir + QStringLiteral("none.jsonl")).Found);
    // A directory exists but cannot be read as a file, so it must be found and give an error as
    // well.
    QDir().mkpath(FProgramDir + QStringLiteral("adir.jsonl"));
    const TJournalRead unreadable = ReadRunJournal(FProgramDir + QStringLiteral("adir.jsonl"));
    EXPECT_TRUE(unreadable.Found);
    EXPECT_FALSE(unreadable.Error.isEmpty());
}

TEST_F(RunJournal, OldLinesArePrunedAsARunStarts)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto ended = [](const QString& AId, const QDateTime& AStart) {
        return Line(QJsonObject{{"v", 1}, {"event", "ended"}, {"run", AId}, {"start", JournalTime(AStart)},
                                {"end", JournalTime(AStart.addSecs(5))}, {"outcome", "completed"}});
    };
    // One run lies a day beyond the days kept, the other well inside them.
    WriteJournal({ended(QStringLiteral("old"), now.addDays(-RunJournalKeptDays - 1)), ended(QStringLiteral("kept"), now.addDays(-2))});
    TRunJournal journal(JournalPath());
    TRunRecord run;
    // Prunes and then adds its own started line, so the kept run and the new one remain, in that
    // order.
    journal.RunStarted(run);
    const TJournalRead read = ReadRunJournal(JournalPath());
    ASSERT_EQ(read.Runs.size(), 2);
    EXPECT_EQ(read.Runs[0].Id, QStringLiteral("kept"));
    EXPECT_EQ(read.Runs[1].Id, run.Id);
}

// A journal that cannot be written stops nothing and is one warning an hour.
TEST_F(RunJournal, AJournalThatCannotBeWrittenIsOneWarning)
{
    StartTestLog();
    QDir().mkpath(FProgramDir + QStringLiteral("blocked"));
    TRunJournal journal(FProgramDir + QStringLiteral("blocked"));  // a directory: no line can be appended
    TRunRecord run = SampleRun();
    journal.RunStarted(run);
    run.End = QDateTime::currentDateTimeUtc();
    journal.RunEnded(run);
    // The third write that fails. Well within the hour, the three together must leave a single
    // warning.
    journal.RunStarted(run);
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("could not be written to the journal of runs")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("|  WARNING |RunJournal")));
}

}  // namespace
