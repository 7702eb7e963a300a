#pragma once
// The "History" tab of the configuration window: the runs of the last 30 days
// from the journal of runs, newest first, failures marked; the clients and
// uploads of the run selected; and two charts, the rows each client's batch
// had and how long each run took, failed runs marked. The journal is read on
// a thread of its own, so the window stays responsive on a journal of months.

#include "uKestrelRunJournal.h"

#include <QFutureWatcher>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

class QChartView;

namespace kestrel {

// The days the tab shows.
inline constexpr int HistoryDays = 30;

class THistoryTab : public QWidget {
    Q_OBJECT
public:
    // AJournalDirectory: where the journal's files are; by default the log directory.
    explicit THistoryTab(QString AJournalDirectory = {}, QWidget* AParent = nullptr);
    ~THistoryTab() override;

    // Reads the journal again (off the window's thread); Loaded follows.
    void Load();
    bool Loading() const { return FWatcher.isRunning(); }
    // The end of the last run of the days read with an upload that succeeded
    // (UTC); invalid before the first read or when there was none.
    QDateTime LastSuccessfulUpload() const { return FLastSuccess; }

signals:
    void Loaded();

protected:
    // Each time the tab is shown it reads the journal again.
    void showEvent(QShowEvent* AEvent) override;

private:
    void Show(const TJournalRead& ARead);
    void FillTable();
    void ShowRun(int ARow);
    void ShowDetail(QTreeWidgetItem* AItem);
    void FillRowsChart();
    void FillDurationChart();

    QTableView* tblRuns;  // its model: the runs shown
    QTreeWidget* tvRunDetails;
    QLabel* lblRunDetail;  // the whole text of the detail chosen
    QChartView* chtRows;
    QChartView* chtDurations;
    QLabel* lblJournal;
    QPushButton* btnRefresh;

    QString FJournalDirectory;
    QFutureWatcher<TJournalRead> FWatcher;
    QVector<TRunRecord> FRuns;  // newest first, as the table shows them
    QDateTime FLastSuccess;
    class TRunsModel;
    TRunsModel* FModel;
};

}  // namespace kestrel
