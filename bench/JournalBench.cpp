// The journal of runs on the scale it reaches: 90 days of runs every five
// minutes (25,920 runs, three clients each).
//   - the cost a run pays for its two lines (started, ended), on that journal
//     (a file a day, as a run writes it);
//   - what -status does with it: read the runs it needs, judge, and write the
//     text; and the whole read of the journal (what a client that never
//     succeeded costs);
//   - the configurator's History tab: from the call to read the journal to
//     its table and charts filled (offscreen).
// Each figure is the fastest of five rounds: the machine may be shared.
//
//   journal_bench [--runs=N]

#include "fKestrelHistoryTab.h"
#include "uKestrelHealth.h"
#include "uKestrelRunJournal.h"
#include "uVkFileAccess.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

using namespace kestrel;

TRunRecord SampleRun(const QDateTime& AStart, int AIndex)
{
    TRunRecord run;
    run.Id = QStringLiteral("%1/4242").arg(JournalTime(AStart));
    run.Pid = 4242;
    run.Start = AStart;
    run.End = AStart.addSecs(40);
    run.Trigger = QStringLiteral("schedule");
    const bool failed = AIndex % 97 == 0;
    run.Outcome = QLatin1String(failed ? RunOutcomeText::UploadFailed : RunOutcomeText::Completed);
    run.QueryMs = 800;
    run.WriteMs = 30000;
    run.UploadMs = 9000;
    run.NextRun = AStart.addSecs(300);
    for (const char* id : {"ABC", "DEF", "GHI"}) {
        TClientRecord client;
        client.ClientID = QLatin1String(id);
        client.Stores = QStringLiteral("1,2,3");
        client.RowsRead = 66000;
        client.Written = 65000;
        client.Skipped = 1000;
        client.Zero = 4000;
        client.Bytes = 1200000;
        client.Channels = {{QStringLiteral("FTP"), !failed, 3000, failed ? QStringLiteral("FTP upload of ABC.csv failed while calling FTP Put: 552") : QString(),
                            failed ? QStringLiteral("refused") : QString()}};
        run.Clients.push_back(client);
    }
    return run;
}

QByteArray Line(const QJsonObject& AObject) { return QJsonDocument(AObject).toJson(QJsonDocument::Compact) + '\n'; }

template <typename F>
double FastestMs(int ARounds, F AWork)
{
    double best = 1e12;
    for (int i = 0; i < ARounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        AWork();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 90 * 24 * 12;
    for (const QString& arg : app.arguments())
        if (arg.startsWith(QLatin1String("--runs=")))
            runs = arg.mid(7).toInt();
    QTemporaryDir dir;
    const QString directory = dir.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 bytes = 0;
    {
        QFile file;  // the file of the day of the run at hand
        for (int i = 0; i < runs; ++i) {
            const TRunRecord run = SampleRun(now.addSecs(-300LL * (runs - i)), i);
            const QString path = QDir(directory).filePath(RunJournalFileName(run.Start.date()));
            if (file.fileName() != path) {
                file.close();
                file.setFileName(path);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
                    return 1;
            }
            bytes += file.write(Line(StartedLineObject(run)) + Line(EndedLineObject(run)));
        }
    }
    std::printf("journal: %d runs, %.1f MiB in %lld files\n", runs, double(bytes) / (1024.0 * 1024.0),
                static_cast<long long>(RunJournalFiles(directory).size()));

    // A run's own cost: its two lines, the prune included.
    TRunJournal journal(directory);
    const QString today = journal.CurrentFile();
    const QByteArray original = [&] {
        QFile f(today);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const int perRound = 200;
    const double linesMs = FastestMs(5, [&] {
        for (int i = 0; i < perRound; ++i) {
            TRunRecord run = SampleRun(now, i);
            journal.RunStarted(run);
            run.End = QDateTime::currentDateTimeUtc();
            journal.RunEnded(run);
        }
    }) / perRound;
    std::printf("a run's two lines:             %8.3f ms per run\n", linesMs);
    QFile restore(today);
    if (restore.open(QIODevice::WriteOnly))
        restore.write(original);
    restore.close();

    THealthFacts facts;
    facts.Now = now;
    facts.ConfigFound = true;
    facts.ConfiguredClients = {QStringLiteral("ABC"), QStringLiteral("DEF"), QStringLiteral("GHI")};
    facts.ExpectedRunGapSeconds = 300;
    facts.ServiceRunning = true;
    facts.ServiceText = QStringLiteral("Running");
    int code = 0;
    const double statusMs = FastestMs(5, [&] {
        facts.Journal = ReadRunJournal(directory, now.addSecs(-StaleUploadSeconds - 24 * 3600));
        const THealth health = JudgeHealth(facts);
        code = health.Code;
        volatile qsizetype length = HealthText(facts, health).size();
        (void)length;
    });
    std::printf("-status (journal, judgement):  %8.1f ms (code %d, %lld runs read)\n", statusMs, code,
                static_cast<long long>(facts.Journal.Runs.size()));
    qsizetype all = 0;
    const double wholeMs = FastestMs(5, [&] { all = ReadRunJournal(directory).Runs.size(); });
    std::printf("whole journal read:            %8.1f ms (%lld runs)\n", wholeMs, static_cast<long long>(all));

    THistoryTab history(directory);
    history.resize(850, 600);
    const double historyMs = FastestMs(5, [&] {
        QEventLoop loop;
        QObject::connect(&history, &THistoryTab::Loaded, &loop, &QEventLoop::quit);
        history.Load();
        loop.exec();
    });
    const auto* table = history.findChild<QTableView*>(QStringLiteral("tblRuns"));
    std::printf("History tab, read and filled:  %8.1f ms (%d runs shown)\n", historyMs, table ? table->model()->rowCount() : -1);
    return table ? 0 : 1;
}
