#include "SampleJournal.h"
#include "TestSupport.h"
#include "WindowDriver.h"
#include "fKestrelHistoryTab.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace testsupport;

namespace {

class History : public ProgramDirFixture {
protected:
    QString JournalDir() const { return FProgramDir + QStringLiteral("logs/"); }
    QString TodaysFile() const { return JournalDir() + RunJournalFileName(QDateTime::currentDateTimeUtc().date()); }
    // Loads ATab and waits for it; the time from the call to the table filled.
    static qint64 LoadAndWait(THistoryTab& ATab)
    {
        QSignalSpy loaded(&ATab, &THistoryTab::Loaded);
        QElapsedTimer timer;
        timer.start();
        ATab.Load();
        EXPECT_TRUE(loaded.wait(20000));
        return timer.elapsed();
    }
    static QTableView& Runs(const THistoryTab& ATab) { return TWindowDriver(ATab).Get<QTableView>("tblRuns"); }
    static QTreeWidget& Details(const THistoryTab& ATab) { return TWindowDriver(ATab).Get<QTreeWidget>("tvRunDetails"); }
    static QString JournalText(const THistoryTab& ATab) { return TWindowDriver(ATab).Text("lblJournal"); }
    static QVariant Data(const THistoryTab& ATab, int ARow, int AColumn, int ARole = Qt::DisplayRole)
    {
        return Runs(ATab).model()->index(ARow, AColumn).data(ARole);
    }
    static QString Cell(const THistoryTab& ATab, int ARow, int AColumn) { return Data(ATab, ARow, AColumn).toString(); }
};

TEST_F(History, TheRunsOfThirtyDaysWithTheirClientsAndCharts)
{
    WriteSampleJournal(JournalDir(), 40, 24);  // ten days more than the tab shows
    THistoryTab tab(JournalDir());
    tab.resize(850, 600);
    LoadAndWait(tab);

    // The last 30 days, newest first; the last but one run never ended.
    const int runs = Runs(tab).model()->rowCount();
    EXPECT_GE(runs, 30 * 24 - 1);
    EXPECT_LE(runs, 30 * 24 + 1);
    EXPECT_EQ(Cell(tab, 1, 2), QStringLiteral("ended abnormally"));
    EXPECT_TRUE(Cell(tab, 1, 5).isEmpty());
    EXPECT_GT(Cell(tab, 0, 0), Cell(tab, 2, 0));
    EXPECT_TRUE(JournalText(tab).startsWith(QStringLiteral("%1 runs in the last 30 days").arg(runs))) << JournalText(tab).toStdString();

    // Failures are marked; a completed run is not.
    int marked = 0;
    for (int row = 0; row < runs; ++row) {
        const bool failed = Cell(tab, row, 2) != QLatin1String("completed");
        EXPECT_EQ(Data(tab, row, 0, Qt::BackgroundRole).isValid(), failed) << row;
        marked += int(failed);
    }
    EXPECT_GT(marked, 30 * 24 / 13);

    // The run selected shows its clients and their uploads.
    int refused = 0;
    while (refused < runs && Cell(tab, refused, 2) != QLatin1String("upload failed"))
        ++refused;
    ASSERT_LT(refused, runs);
    Runs(tab).selectRow(refused);
    ASSERT_EQ(Details(tab).topLevelItemCount(), 3);
    const QTreeWidgetItem* def = Details(tab).topLevelItem(1);
    EXPECT_EQ(def->text(0), QStringLiteral("DEF"));
    ASSERT_EQ(def->childCount(), 1);
    EXPECT_EQ(def->child(0)->text(0), QStringLiteral("FTP"));
    EXPECT_EQ(def->child(0)->text(1), QStringLiteral("failed (refused): FTP upload of DEF.csv failed while calling FTP Put: 552 Quota exceeded"));
    EXPECT_TRUE(Details(tab).topLevelItem(0)->child(0)->text(1).startsWith(QStringLiteral("sent in 2.5 s")));

    // Rows per client: one line each, a point per run that took the client.
    const QList<QAbstractSeries*> rows = TWindowDriver(tab).Get<QChartView>("chtRows").chart()->series();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->name(), QStringLiteral("ABC"));
    int withClients = 0;
    for (int row = 0; row < runs; ++row)
        withClients += int(Cell(tab, row, 3) != QLatin1String("0"));
    EXPECT_EQ(static_cast<QLineSeries*>(rows[0])->count(), withClients);
    // Durations of the runs that scanned, failed ones marked on their own
    // series; a run skipped or ended abnormally has no duration on the line.
    int unscanned = 0;
    for (int row = 0; row < runs; ++row)
        unscanned += int(Cell(tab, row, 2).startsWith(QLatin1String("skipped")) || Cell(tab, row, 2) == QLatin1String("ended abnormally"));
    EXPECT_GT(unscanned, 30 * 24 / 29);
    const QList<QAbstractSeries*> durations = TWindowDriver(tab).Get<QChartView>("chtDurations").chart()->series();
    ASSERT_EQ(durations.size(), 3);
    const auto* line = static_cast<QLineSeries*>(durations[0]);
    EXPECT_EQ(line->count(), runs - unscanned);
    for (const QPointF& point : line->points())
        EXPECT_GT(point.y(), 10.0);  // no comb of runs that did not scan
    EXPECT_EQ(static_cast<QScatterSeries*>(durations[1])->count(), marked - unscanned);
    EXPECT_EQ(static_cast<QScatterSeries*>(durations[2])->count(), unscanned);
}

// At the size the window gives the tab every column is in view, the whole
// reason of a failure can be read, and a failed row keeps its colour while
// it is selected.
TEST_F(History, EveryColumnAndTheWholeReasonShowAtTheWindowsSize)
{
    WriteSampleJournal(JournalDir(), 3, 24);
    THistoryTab tab(JournalDir());
    tab.resize(830, 580);  // the tab page of the window at its first size
    tab.show();
    LoadAndWait(tab);
    QTableView& table = Runs(tab);
    QCoreApplication::processEvents();
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    const int columns = table.model()->columnCount();
    const int right = table.horizontalHeader()->sectionViewportPosition(columns - 1) + table.horizontalHeader()->sectionSize(columns - 1);
    EXPECT_LE(right, table.viewport()->width());
    for (int c = 0; c < columns; ++c)
        EXPECT_GE(table.horizontalHeader()->sectionSize(c),
                  table.fontMetrics().horizontalAdvance(table.model()->headerData(c, Qt::Horizontal).toString())) << c;

    int refused = 0;
    while (refused < table.model()->rowCount() && Cell(tab, refused, 2) != QLatin1String("upload failed"))
        ++refused;
    ASSERT_LT(refused, table.model()->rowCount());
    table.selectRow(refused);
    QCoreApplication::processEvents();
    const QImage shown = table.viewport()->grab().toImage();
    const QRect cell = table.visualRect(table.model()->index(refused, 3));
    const QColor colour = shown.pixelColor(cell.left() + 3, cell.center().y());
    EXPECT_GT(colour.red(), colour.green() + 60) << colour.name().toStdString();
    EXPECT_TRUE(TWindowDriver(tab).Text("lblRunDetail").endsWith(
        QStringLiteral("FTP upload of DEF.csv failed while calling FTP Put: 552 Quota exceeded")))
        << TWindowDriver(tab).Text("lblRunDetail").toStdString();
}

// A new installation's few runs fill the charts' width instead of standing
// at the right edge of a month.
TEST_F(History, TheChartsSpanTheRunsThereAre)
{
    WriteSampleJournal(JournalDir(), 1, 3);
    THistoryTab tab(JournalDir());
    LoadAndWait(tab);
    ASSERT_GT(Runs(tab).model()->rowCount(), 0);
    for (const char* name : {"chtRows", "chtDurations"}) {
        SCOPED_TRACE(name);
        const QList<QAbstractAxis*> axes = TWindowDriver(tab).Get<QChartView>(name).chart()->axes(Qt::Horizontal);
        ASSERT_EQ(axes.size(), 1);
        const auto* time = static_cast<QDateTimeAxis*>(axes.first());
        EXPECT_LT(time->min().secsTo(time->max()), 2 * 24 * 3600);
        EXPECT_GT(time->max(), QDateTime::currentDateTime().addDays(-2));
    }
}

TEST_F(History, AMissingOrDamagedJournalIsSaidAndShowsWhatItCan)
{
    THistoryTab tab(JournalDir());
    LoadAndWait(tab);
    EXPECT_EQ(Runs(tab).model()->rowCount(), 0);
    EXPECT_EQ(JournalText(tab), QStringLiteral("No run is recorded yet (no journal of runs)"));
    EXPECT_EQ(Details(tab).topLevelItemCount(), 0);

    WriteSampleJournal(JournalDir(), 2, 4);
    QFile file(TodaysFile());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("garbage\n{\"v\":1,\"event\":\"ended\",\"st");
    file.close();
    LoadAndWait(tab);
    EXPECT_EQ(Runs(tab).model()->rowCount(), 8);
    EXPECT_TRUE(JournalText(tab).endsWith(QStringLiteral("; 2 damaged lines skipped"))) << JournalText(tab).toStdString();
    EXPECT_TRUE(TWindowDriver(tab).Button("btnRefresh").isEnabled());
}

// A run whose start the clock put in the future keeps its place in the
// journal's order, and the table says its date is in the future.
TEST_F(History, ARunDatedInTheFutureKeepsItsPlaceAndIsMarked)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate yesterday = now.date().addDays(-1);
    const auto run = [](const QString& AId, const QDateTime& AStart) {
        TRunRecord r;
        r.Id = AId;
        r.Start = AStart;
        r.End = AStart.addSecs(5);
        r.Outcome = QLatin1String(RunOutcomeText::Completed);
        TClientRecord abc;
        abc.ClientID = QStringLiteral("ABC");
        abc.Channels = {{QStringLiteral("FTP"), true, 10, {}, {}}};
        r.Clients = {abc};
        return JournalLine(EndedLineObject(r));
    };
    QDir().mkpath(JournalDir());
    AppendJournalLine(JournalDir(), yesterday, run(QStringLiteral("ahead"), now.addDays(400)));
    AppendJournalLine(JournalDir(), now.date(), run(QStringLiteral("latest"), now.addSecs(-60)));
    THistoryTab tab(JournalDir());
    LoadAndWait(tab);
    ASSERT_EQ(Runs(tab).model()->rowCount(), 2);
    EXPECT_FALSE(Cell(tab, 0, 0).contains(QStringLiteral("future"))) << Cell(tab, 0, 0).toStdString();
    EXPECT_TRUE(Cell(tab, 1, 0).endsWith(QStringLiteral(" (in the future)"))) << Cell(tab, 1, 0).toStdString();
    // The last upload is that of the last run in the journal, not of the latest date.
    EXPECT_EQ(tab.LastSuccessfulUpload(), now.addSecs(-55));
}

}  // namespace
