#include "TestSupport.h"
#include "uKestrelRunJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>

#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace kestrel;
using namespace testsupport;

namespace {

// A day the tests' own clock stands at, where they judge by a clock of their own.
const QDateTime TestNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

class RunJournal : public ProgramDirFixture {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        QDir().mkpath(JournalDir());
    }
    QString JournalDir() const { return FProgramDir + QStringLiteral("logs/"); }
    static QString DayFile(const QString& ADirectory, const QDate& ADay) { return QDir(ADirectory).filePath(RunJournalFileName(ADay)); }
    static QString OldFile(const QString& ADirectory) { return QDir(ADirectory).filePath(QLatin1String(RunJournalOldFileName)); }
    static QByteArray Joined(const QList<QByteArray>& ALines)
    {
        QByteArray content;
        for (const QByteArray& line : ALines)
            content += line;
        return content;
    }
    static QByteArray Line(const QJsonObject& AObject) { return QJsonDocument(AObject).toJson(QJsonDocument::Compact) + '\n'; }
    static QByteArray Started(const QString& AId, const QDateTime& AStart, qint64 APid = 0)
    {
        return Line(QJsonObject{{"v", 1}, {"event", "started"}, {"run", AId}, {"pid", APid}, {"start", JournalTime(AStart)}, {"trigger", "schedule"}});
    }
    static QByteArray Ended(const QString& AId, const QDateTime& AStart, qint64 APid = 0)
    {
        return Line(QJsonObject{{"v", 1},
                                {"event", "ended"},
                                {"run", AId},
                                {"pid", APid},
                                {"start", JournalTime(AStart)},
                                {"end", JournalTime(AStart.addSecs(5))},
                                {"trigger", "schedule"},
                                {"outcome", "completed"}});
    }
    // What the journal's files hold, oldest first.
    static QByteArray AllLines(const QString& ADirectory)
    {
        QByteArray all;
        for (const TRunJournalFile& file : RunJournalFiles(ADirectory))
            all += ReadBytes(file.Path);
        return all;
    }
    static QStringList FileNames(const QString& ADirectory)
    {
        QStringList names;
        for (const TRunJournalFile& file : RunJournalFiles(ADirectory))
            names << QFileInfo(file.Path).fileName();
        return names;
    }
    static QStringList RunIds(const TJournalRead& ARead)
    {
        QStringList ids;
        for (const TRunRecord& run : ARead.Runs)
            ids << run.Id;
        return ids;
    }
    static bool SetModified(const QString& APath, const QDateTime& ATime)
    {
        QFile file(APath);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(ATime, QFileDevice::FileModificationTime);
    }
    // The process ID of a process that has ended.
    static qint64 EndedPid()
    {
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        gone.waitForFinished();
        return gone.processId() > 0 ? gone.processId() : 999999;
    }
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
    TRunJournal journal(JournalDir());
    TRunRecord run = SampleRun();
    journal.RunStarted(run);
    EXPECT_FALSE(run.Id.isEmpty());
    EXPECT_EQ(run.Pid, QCoreApplication::applicationPid());
    // The line went to the file of the day it was written on.
    EXPECT_EQ(QFileInfo(journal.CurrentFile()).fileName(), RunJournalFileName(QDateTime::currentDateTimeUtc().date()));
    EXPECT_TRUE(ReadBytes(journal.CurrentFile()).contains(run.Id.toUtf8()));

    TJournalRead read = ReadRunJournal(JournalDir());
    ASSERT_EQ(read.Runs.size(), 1);
    EXPECT_EQ(read.Runs[0].Outcome, QLatin1String(RunOutcomeText::Running));  // this process still runs it

    run.End = run.Start.addMSecs(4321);
    journal.RunEnded(run);
    read = ReadRunJournal(JournalDir());
    EXPECT_TRUE(read.Found);
    EXPECT_EQ(read.SkippedLines, 0);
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
    const QList<QByteArray> lines = AllLines(JournalDir()).split('\n');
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
    const QByteArray newer = Line(QJsonObject{{"v", 7}, {"event", "ended"}, {"run", "r2"}, {"start", "2026-12-02T10:00:00.000Z"},
                                              {"end", "2026-12-02T10:01:00.000Z"}, {"outcome", "completed"}, {"mood", "fine"},
                                              {"clients", QJsonArray{QJsonObject{{"client", "ABC"}, {"written", 5}, {"extra", 1}}}}});
    const QByteArray killed = Line(QJsonObject{{"v", 1}, {"event", "started"}, {"run", "r3"}, {"pid", gone},
                                               {"start", "2026-12-03T10:00:00.000Z"}, {"trigger", "-runonce"}});
    WriteBytes(DayFile(JournalDir(), QDate(2026, 12, 1)), done + "not json at all\n");
    WriteBytes(DayFile(JournalDir(), QDate(2026, 12, 2)), newer + "{\"event\":\"ended\"}\n");
    WriteBytes(DayFile(JournalDir(), QDate(2026, 12, 3)), killed + "{\"v\":1,\"event\":\"ended\",\"run\":\"r4\",\"sta");
    // Names that are no day of the journal are none of its files.
    WriteBytes(JournalDir() + QStringLiteral("KestrelRPro9Runs_2026120.jsonl"), done);
    WriteBytes(JournalDir() + QStringLiteral("KestrelRPro9Runs_20261301.jsonl"), done);
    WriteBytes(JournalDir() + QStringLiteral("KestrelRPro9Runs_20261204.jsonl.bak"), done);

    const TJournalRead read = ReadRunJournal(JournalDir());
    EXPECT_TRUE(read.Error.isEmpty());
    EXPECT_EQ(read.SkippedLines, 3);  // not JSON, no start time, cut short
    ASSERT_EQ(read.Runs.size(), 3);
    EXPECT_EQ(read.Runs[0].Outcome, QStringLiteral("completed"));
    EXPECT_EQ(read.Runs[0].DurationMs(), 5000);
    EXPECT_EQ(read.Runs[1].Clients.value(0).Written, 5);
    EXPECT_EQ(read.Runs[2].Outcome, QLatin1String(RunOutcomeText::EndedAbnormally));

    // Since a time: older runs are left out without being parsed, and files
    // that end before it without being opened (this one cannot be).
    ASSERT_TRUE(QFile::remove(DayFile(JournalDir(), QDate(2026, 12, 1))));
    ASSERT_TRUE(QDir().mkpath(DayFile(JournalDir(), QDate(2026, 12, 1))));
    const TJournalRead since = ReadRunJournal(JournalDir(), QDateTime(QDate(2026, 12, 2), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(since.Error.isEmpty()) << since.Error.toStdString();
    EXPECT_EQ(RunIds(since), (QStringList{QStringLiteral("r2"), QStringLiteral("r3")}));
    const TJournalRead unreadable = ReadRunJournal(JournalDir());
    EXPECT_TRUE(unreadable.Found);
    EXPECT_TRUE(unreadable.Error.startsWith(RunJournalFileName(QDate(2026, 12, 1)) + QStringLiteral(": "))) << unreadable.Error.toStdString();
    EXPECT_TRUE(unreadable.Runs.isEmpty());

    // Nothing to read.
    const QString empty = FProgramDir + QStringLiteral("empty/");
    QDir().mkpath(empty);
    EXPECT_FALSE(ReadRunJournal(empty).Found);
    WriteBytes(DayFile(empty, QDate(2026, 12, 1)), {});
    EXPECT_TRUE(ReadRunJournal(empty).Found);
    EXPECT_TRUE(ReadRunJournal(empty).Runs.isEmpty());
    EXPECT_FALSE(ReadRunJournal(FProgramDir + QStringLiteral("none")).Found);
}

// The files are read in the order of their days, the single file of an
// earlier version first; a run that ends after midnight is one run; and the
// order is that of the files, whatever a line's date says.
TEST_F(RunJournal, TheFilesAreReadInTheirOrderAndARunIsPairedAcrossThem)
{
    const QDate day(2026, 12, 1);
    const QDateTime beforeMidnight(day, QTime(23, 59, 50), Qt::UTC);
    const QDateTime morning(day.addDays(1), QTime(8, 0), Qt::UTC);
    WriteBytes(OldFile(JournalDir()), Ended(QStringLiteral("earlier version"), QDateTime(QDate(2026, 10, 1), QTime(9, 0), Qt::UTC)));
    WriteBytes(DayFile(JournalDir(), day.addDays(-1)), Ended(QStringLiteral("clock ahead"), QDateTime(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC)));
    WriteBytes(DayFile(JournalDir(), day), Started(QStringLiteral("night"), beforeMidnight));
    WriteBytes(DayFile(JournalDir(), day.addDays(1)), Ended(QStringLiteral("night"), beforeMidnight) + Ended(QStringLiteral("morning"), morning));

    const TJournalRead read = ReadRunJournal(JournalDir());
    EXPECT_EQ(read.SkippedLines, 0);
    EXPECT_EQ(RunIds(read), (QStringList{QStringLiteral("earlier version"), QStringLiteral("clock ahead"), QStringLiteral("night"),
                                         QStringLiteral("morning")}));
    ASSERT_EQ(read.Runs.size(), 4);
    EXPECT_EQ(read.Runs[2].Outcome, QStringLiteral("completed"));
    EXPECT_EQ(read.Runs[2].DurationMs(), 5000);

    // Since the night's run: the file of the day before it is not read, the line dated ahead with it.
    const TJournalRead since = ReadRunJournal(JournalDir(), beforeMidnight);
    EXPECT_EQ(RunIds(since), (QStringList{QStringLiteral("night"), QStringLiteral("morning")}));
    EXPECT_EQ(since.Runs.value(0).DurationMs(), 5000);
}

// A file goes whole once its whole day is past the kept days, by its name:
// a damaged first line or one dated in the future holds nothing back, and
// the files kept are left byte for byte.
TEST_F(RunJournal, RetentionGoesByTheDayOfAFileNeverByItsLines)
{
    const QDate today = TestNow.date();
    const QByteArray damaged = "{\"v\":1,\"event\":\"ended\",\"start\":\"garbage\n";
    const QByteArray ahead = Ended(QStringLiteral("ahead"), TestNow.addYears(5));
    const QByteArray recent = Ended(QStringLiteral("recent"), TestNow.addDays(-1));
    struct Case {
        int DaysAgo;
        QByteArray Content;
        bool Kept;
    };
    const Case cases[] = {
        {120, ahead + recent, false},
        {95, damaged + recent, false},
        {100, recent, false},
        {RunJournalKeptDays + 1, ahead, false},
        {RunJournalKeptDays, Ended(QStringLiteral("old"), TestNow.addDays(-RunJournalKeptDays - 5)), true},  // a part of its day is within
        {2, damaged + ahead, true},
        {0, Ended(QStringLiteral("ancient"), TestNow.addYears(-3)), true},
    };
    for (const Case& c : cases)
        WriteBytes(DayFile(JournalDir(), today.addDays(-c.DaysAgo)), c.Content);
    // The single file of an earlier version: kept while its last write is
    // within the kept days, whatever its first line says.
    const QString older = FProgramDir + QStringLiteral("older/");
    QDir().mkpath(older);
    for (const QString& dir : {JournalDir(), older})
        WriteBytes(OldFile(dir), Ended(QStringLiteral("ancient"), TestNow.addYears(-1)) + ahead + recent);
    ASSERT_TRUE(SetModified(OldFile(JournalDir()), TestNow.addDays(-RunJournalKeptDays + 1)));
    ASSERT_TRUE(SetModified(OldFile(older), TestNow.addDays(-RunJournalKeptDays - 1)));

    StartTestLog();
    TRunJournal(JournalDir()).Prune(TestNow);
    TRunJournal(older).Prune(TestNow);
    for (const Case& c : cases) {
        const QString path = DayFile(JournalDir(), today.addDays(-c.DaysAgo));
        EXPECT_EQ(QFile::exists(path), c.Kept) << c.DaysAgo << " days ago";
        if (c.Kept) {
            EXPECT_EQ(ReadBytes(path), c.Content) << c.DaysAgo << " days ago";
        }
    }
    EXPECT_EQ(ReadBytes(OldFile(JournalDir())), Ended(QStringLiteral("ancient"), TestNow.addYears(-1)) + ahead + recent);
    EXPECT_FALSE(QFile::exists(OldFile(older)));
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("The journal of runs: removed ")), 5) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("removed %1 (past the 90 kept days)").arg(RunJournalFileName(today.addDays(-95)))));
    EXPECT_FALSE(log.contains(QStringLiteral("WARNING")));
}

// Past its size bound the journal loses its oldest files, whole, but never
// the files of today and yesterday.
TEST_F(RunJournal, TheSizeBoundRemovesWholeOldestFiles)
{
    constexpr qint64 MiB = 1024 * 1024;
    const QDate today = TestNow.date();
    // A file of ABytes: a journal line, then room (sparse, so the test stays small on disk).
    const auto make = [](const QString& APath, qint64 ABytes) {
        WriteBytes(APath, Ended(QStringLiteral("x"), TestNow));
        QFile file(APath);
        return file.resize(ABytes);
    };
    struct Case {
        const char* Name;
        qint64 OldFileMiB;                   // 0: none
        std::vector<std::pair<int, int>> Days;  // days ago, MiB
        QStringList Left;                    // "old" or days ago, oldest first
    };
    const Case cases[] = {
        {"oldest go first", 2, {{10, 4}, {9, 4}, {8, 4}, {7, 4}, {6, 4}, {5, 4}, {4, 4}, {3, 4}, {1, 6}, {0, 8}},
         {QStringLiteral("6"), QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0")}},
        {"within the bound nothing goes", 4, {{80, 4}, {1, 4}, {0, 20}}, {QStringLiteral("old"), QStringLiteral("80"), QStringLiteral("1"), QStringLiteral("0")}},
        {"today and yesterday stay", 0, {{2, 1}, {1, 1}, {0, 40}}, {QStringLiteral("1"), QStringLiteral("0")}},
    };
    for (const Case& c : cases) {
        const QString dir = FProgramDir + QLatin1String(c.Name) + QLatin1Char('/');
        QDir().mkpath(dir);
        if (c.OldFileMiB > 0) {
            ASSERT_TRUE(make(OldFile(dir), c.OldFileMiB * MiB));
        }
        for (const auto& [daysAgo, mib] : c.Days)
            ASSERT_TRUE(make(DayFile(dir, today.addDays(-daysAgo)), mib * MiB));
        TRunJournal(dir).Prune(TestNow);
        QStringList left;
        for (const TRunJournalFile& file : RunJournalFiles(dir)) {
            left << (file.Day.isValid() ? QString::number(file.Day.daysTo(today)) : QStringLiteral("old"));
            EXPECT_EQ(file.Bytes % MiB, 0) << c.Name << ": a file was cut";
        }
        EXPECT_EQ(left, c.Left) << c.Name;
    }
}

// Two processes append runs while a third prunes: every line is there, and
// the file of an earlier version is left as it was.
TEST_F(RunJournal, ConcurrentAppendersAndAPruneLoseNoLine)
{
    constexpr int RunsEach = 1500;
    constexpr int EarlierRuns = 12000;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The single file of an earlier version, some megabytes, its first line
    // past the kept days: pruning it as one file took long enough for other
    // processes to append meanwhile.
    QByteArray earlier = Ended(QStringLiteral("earlier"), now.addDays(-RunJournalKeptDays - 10));
    TRunRecord earlierRun = SampleRun();
    for (int i = 0; i < EarlierRuns; ++i) {
        earlierRun.Id = QStringLiteral("kept %1").arg(i);
        earlierRun.Start = now.addDays(-3).addSecs(i);
        earlierRun.End = earlierRun.Start.addSecs(5);
        earlier += Line(EndedLineObject(earlierRun));
    }
    WriteBytes(OldFile(JournalDir()), earlier);
    WriteBytes(DayFile(JournalDir(), now.date().addDays(-RunJournalKeptDays - 5)), Ended(QStringLiteral("gone"), now.addDays(-RunJournalKeptDays - 5)));

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const auto spawn = [&](const std::function<void()>& AWork) {
        QThreadPool::globalInstance()->waitForDone();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char byte = 0;
            [[maybe_unused]] const ssize_t started = ::read(go[0], &byte, 1);  // all start together
            AWork();
            _exit(0);
        }
        return pid;
    };
    const auto appender = [&](const char* AName) {
        return [this, AName] {
            TRunJournal journal(JournalDir());
            for (int i = 0; i < RunsEach; ++i) {
                TRunRecord run;
                run.Trigger = QStringLiteral("%1 %2").arg(QLatin1String(AName)).arg(i);
                journal.RunStarted(run);
                run.End = run.Start.addMSecs(1);
                run.Outcome = QLatin1String(RunOutcomeText::Completed);
                journal.RunEnded(run);
            }
        };
    };
    const pid_t children[] = {spawn(appender("A")), spawn(appender("B")), spawn([this, now] {
                                  TRunJournal journal(JournalDir());
                                  for (int i = 0; i < 2 * RunsEach; ++i)
                                      journal.Prune(now);
                              })};
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : children) {
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const TJournalRead read = ReadRunJournal(JournalDir());
    EXPECT_EQ(read.SkippedLines, 0);
    QSet<QString> runs;
    int ended = 0;
    for (const TRunRecord& run : read.Runs) {
        runs.insert(run.Trigger);
        ended += int(run.Ended());
    }
    for (const char* name : {"A", "B"})
        for (int i = 0; i < RunsEach; ++i)
            EXPECT_TRUE(runs.contains(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(i))) << name << " " << i;
    EXPECT_EQ(read.Runs.size(), 2 * RunsEach + EarlierRuns + 1);
    EXPECT_EQ(ended, 2 * RunsEach + EarlierRuns + 1);
    EXPECT_EQ(ReadBytes(OldFile(JournalDir())), earlier);
    EXPECT_FALSE(FileNames(JournalDir()).contains(RunJournalFileName(now.date().addDays(-RunJournalKeptDays - 5))));
}

// On a full disk a prune empties or shortens no file; an append cut short is
// taken back, so the next run's line is read whole.
TEST_F(RunJournal, AFullDiskEmptiesNoFileAndGluesNoLine)
{
    const QString dir = FProgramDir + QStringLiteral("journal/");
    TTinyDisk disk(dir, 256);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray older = Ended(QStringLiteral("past"), now.addDays(-RunJournalKeptDays - 3)) + Ended(QStringLiteral("kept"), now.addDays(-5));
    const QByteArray yesterday = Ended(QStringLiteral("yesterday"), now.addDays(-1));
    WriteBytes(OldFile(dir), older);
    WriteBytes(DayFile(dir, now.date().addDays(-1)), yesterday);
    WriteBytes(DayFile(dir, now.date().addDays(-RunJournalKeptDays - 2)), Ended(QStringLiteral("gone"), now.addDays(-RunJournalKeptDays - 2)));
    disk.Fill();

    StartTestLog();
    TRunJournal journal(dir);
    TRunRecord run = SampleRun();
    journal.RunStarted(run);
    EXPECT_EQ(ReadBytes(OldFile(dir)), older);
    EXPECT_EQ(ReadBytes(DayFile(dir, now.date().addDays(-1))), yesterday);
    EXPECT_FALSE(QFile::exists(DayFile(dir, now.date().addDays(-RunJournalKeptDays - 2))));

    // An ended line longer than the room left: cut by the disk, and taken back.
    disk.Fill();
    const QByteArray before = ReadBytes(journal.CurrentFile());
    for (int i = 0; i < 60; ++i)
        run.Clients.push_back(run.Clients.first());
    run.End = run.Start.addSecs(3);
    journal.RunEnded(run);
    EXPECT_EQ(ReadBytes(journal.CurrentFile()), before);

    // Room again: the next run's line is whole and read.
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("filler")));
    TRunRecord next = SampleRun();
    journal.RunStarted(next);
    const TJournalRead read = ReadRunJournal(dir);
    EXPECT_EQ(read.SkippedLines, 0);
    EXPECT_EQ(RunIds(read).mid(2), (QStringList{QStringLiteral("yesterday"), run.Id, next.Id}));
    EXPECT_EQ(ReadBytes(OldFile(dir)), older);
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("WARNING")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("The run could not be written to the journal of runs \"%1\": No space left on device").arg(journal.CurrentFile())))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("bytes were written and taken back"))) << log.toStdString();
}

// A file that ends on a cut line (an earlier program, a power cut): the next
// line starts on a line of its own.
TEST_F(RunJournal, AnAppendAfterACutLineStartsOnALineOfItsOwn)
{
    const QByteArray cut = "{\"v\":1,\"event\":\"started\",\"run\":\"cut\",\"pid\":1,\"sta";
    TRunJournal journal(JournalDir());
    WriteBytes(journal.CurrentFile(), Ended(QStringLiteral("before"), QDateTime::currentDateTimeUtc().addSecs(-60)) + cut);
    TRunRecord run = SampleRun();
    journal.RunStarted(run);
    const TJournalRead read = ReadRunJournal(JournalDir());
    EXPECT_EQ(read.SkippedLines, 1);
    EXPECT_EQ(RunIds(read), (QStringList{QStringLiteral("before"), run.Id}));
    EXPECT_TRUE(ReadBytes(journal.CurrentFile()).contains(cut + "\n{"));
}

// A journal that cannot be written stops nothing and is one warning an hour.
TEST_F(RunJournal, AJournalThatCannotBeWrittenIsOneWarning)
{
    StartTestLog();
    WriteBytes(FProgramDir + QStringLiteral("blocked"), "a file, not a directory");
    TRunJournal journal(FProgramDir + QStringLiteral("blocked"));  // no file can be made in it
    TRunRecord run = SampleRun();
    journal.RunStarted(run);
    run.End = QDateTime::currentDateTimeUtc();
    journal.RunEnded(run);
    journal.RunStarted(run);
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("could not be written to the journal of runs")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("|  WARNING |RunJournal")));
    EXPECT_TRUE(log.contains(journal.CurrentFile())) << log.toStdString();
}

}  // namespace
