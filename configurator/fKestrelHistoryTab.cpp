#include "fKestrelHistoryTab.h"

#include "uKestrelFormWidgets.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QAbstractTableModel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtConcurrent>

#include <algorithm>
#include <limits>

namespace kestrel {

namespace {

const QColor FailedColor(0xfd, 0xe0, 0xe0);
const QColor FailedSelectedColor(0xb0, 0x20, 0x20);

bool RunFailed(const TRunRecord& ARun) { return ARun.Outcome != QLatin1String(RunOutcomeText::Completed); }

QString LocalTime(const QDateTime& ATime) { return ATime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")); }

// A start the clock put after now (it ran ahead, or the line is damaged) is
// said so: the table keeps the journal's order, not the dates'.
QString StartText(const QDateTime& AStart)
{
    const QString text = LocalTime(AStart);
    return AStart > QDateTime::currentDateTimeUtc() ? text + QStringLiteral(" (in the future)") : text;
}

QChartView* NewChartView(const QString& ATitle)
{
    auto* chart = new QChart;
    chart->setTitle(ATitle);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

// Series and axes of a chart drawn before (a removed axis is the caller's to delete).
void ClearChart(QChart* AChart)
{
    AChart->removeAllSeries();
    for (QAbstractAxis* axis : AChart->axes()) {
        AChart->removeAxis(axis);
        delete axis;
    }
}

// The time range of the points of AChart's series, padded so that the first
// and the last stay off the edges; the last hour when there is none.
std::pair<QDateTime, QDateTime> TimeRange(const QChart* AChart)
{
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    for (const QAbstractSeries* series : AChart->series())
        if (const auto* xy = qobject_cast<const QXYSeries*>(series))
            for (const QPointF& point : xy->points()) {
                first = std::min(first, qint64(point.x()));
                last = std::max(last, qint64(point.x()));
            }
    if (first > last) {
        const QDateTime now = QDateTime::currentDateTime();
        return {now.addSecs(-3600), now};
    }
    const qint64 pad = std::max<qint64>((last - first) / 30, 30 * 60 * 1000);
    return {QDateTime::fromMSecsSinceEpoch(first - pad), QDateTime::fromMSecsSinceEpoch(last + pad)};
}

// A time axis over the runs drawn and a value axis from 0, attached to every series of AChart.
void SetAxes(QChart* AChart, const QString& AValueTitle, double AMax)
{
    auto* time = new QDateTimeAxis;
    const auto [from, to] = TimeRange(AChart);
    time->setFormat(from.secsTo(to) <= 36 * 3600 ? QStringLiteral("hh:mm") : QStringLiteral("MM-dd"));
    time->setRange(from, to);
    time->setTickCount(5);
    auto* value = new QValueAxis;
    value->setTitleText(AValueTitle);
    value->setRange(0, std::max(1.0, AMax * 1.1));
    value->applyNiceNumbers();
    value->setLabelFormat(QStringLiteral("%.0f"));
    AChart->addAxis(time, Qt::AlignBottom);
    AChart->addAxis(value, Qt::AlignLeft);
    for (QAbstractSeries* series : AChart->series()) {
        series->attachAxis(time);
        series->attachAxis(value);
    }
}

// A run that read the database and has an end: its duration means something.
bool RunScanned(const TRunRecord& ARun)
{
    return ARun.Ended() && !ARun.Outcome.startsWith(QLatin1String("skipped")) &&
           ARun.Outcome != QLatin1String(RunOutcomeText::EndedAbnormally);
}

// A failed row keeps its colour while it is selected (darker, so that the selection shows).
class TRunRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        if (!AIndex.data(Qt::BackgroundRole).isValid())
            return;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            AOption->palette.setColor(group, QPalette::Highlight, FailedSelectedColor);
            AOption->palette.setColor(group, QPalette::HighlightedText, Qt::white);
        }
    }
};

}  // namespace

// The runs as the table shows them: a view onto the tab's list, so that a
// month of five-minute runs costs nothing to show.
class THistoryTab::TRunsModel : public QAbstractTableModel {
public:
    explicit TRunsModel(const QVector<TRunRecord>& ARuns, QObject* AParent) : QAbstractTableModel(AParent), FRuns(ARuns) {}
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& AParent = {}) const override { return AParent.isValid() ? 0 : int(FRuns.size()); }
    int columnCount(const QModelIndex& AParent = {}) const override { return AParent.isValid() ? 0 : 6; }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        static const char* const Heads[] = {"Started", "Trigger", "Outcome", "Clients", "Rows", "Seconds"};
        if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection >= 6)
            return {};
        return QLatin1String(Heads[ASection]);
    }
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        if (!AIndex.isValid() || AIndex.row() >= FRuns.size())
            return {};
        const TRunRecord& run = FRuns[AIndex.row()];
        if (ARole == Qt::BackgroundRole)
            return RunFailed(run) && run.Outcome != QLatin1String(RunOutcomeText::Running) ? QVariant(FailedColor) : QVariant();
        if (ARole == Qt::TextAlignmentRole)
            return AIndex.column() >= 3 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        if (ARole == Qt::ToolTipRole)
            return AIndex.column() == 2 ? QVariant(run.Outcome) : QVariant();
        if (ARole != Qt::DisplayRole)
            return {};
        switch (AIndex.column()) {
            case 0:
                return StartText(run.Start);
            case 1:
                return run.Trigger;
            case 2:
                return run.Outcome;
            case 3:
                return int(run.Clients.size());
            case 4:
                return run.RowsWritten();
            default:
                return run.Ended() ? QString::number(double(run.DurationMs()) / 1000.0, 'f', 1) : QString();
        }
    }

private:
    const QVector<TRunRecord>& FRuns;
};

THistoryTab::THistoryTab(QString AJournalDirectory, QWidget* AParent) : QWidget(AParent), FJournalDirectory(std::move(AJournalDirectory))
{
    FModel = new TRunsModel(FRuns, this);
    tblRuns = Named(new QTableView, "tblRuns");
    tblRuns->setModel(FModel);
    tblRuns->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRuns->setSelectionMode(QAbstractItemView::SingleSelection);
    tblRuns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRuns->verticalHeader()->hide();
    tblRuns->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblRuns->horizontalHeader()->setResizeContentsPrecision(50);  // the widths from the first rows, not from a month of them
    tblRuns->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblRuns->verticalHeader()->setDefaultSectionSize(tblRuns->fontMetrics().height() + 6);
    // Every column in view at the window's size: the outcome takes the width
    // left (its whole text is its tool tip), the others what they need.
    tblRuns->horizontalHeader()->setStretchLastSection(false);
    tblRuns->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    tblRuns->horizontalHeader()->setMinimumSectionSize(40);
    tblRuns->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblRuns->setItemDelegate(new TRunRowDelegate(tblRuns));
    tvRunDetails = Named(new QTreeWidget, "tvRunDetails");
    tvRunDetails->setHeaderLabels({QStringLiteral("Client / upload"), QStringLiteral("What happened")});
    tvRunDetails->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The whole of the line chosen (a failure's reason is longer than its column).
    lblRunDetail = Named(new QLabel, "lblRunDetail");
    lblRunDetail->setWordWrap(true);
    lblRunDetail->setTextFormat(Qt::PlainText);
    lblRunDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblRunDetail->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblRunDetail->setMinimumHeight(4 * lblRunDetail->fontMetrics().height());
    lblRunDetail->setFrameShape(QFrame::StyledPanel);
    chtRows = Named(NewChartView(QStringLiteral("Rows per client")), "chtRows");
    chtDurations = Named(NewChartView(QStringLiteral("Run duration (failed runs in red)")), "chtDurations");
    lblJournal = Named(new QLabel, "lblJournal");
    btnRefresh = Named(new QPushButton(QStringLiteral("Refresh")), "btnRefresh");

    auto* details = new QSplitter(Qt::Vertical);
    details->addWidget(tvRunDetails);
    details->addWidget(lblRunDetail);
    details->setSizes({200, 80});
    auto* top = new QSplitter(Qt::Horizontal);
    top->addWidget(tblRuns);
    top->addWidget(details);
    top->setSizes({540, 280});
    auto* charts = new QSplitter(Qt::Horizontal);
    charts->addWidget(chtRows);
    charts->addWidget(chtDurations);
    auto* parts = new QSplitter(Qt::Vertical);
    parts->addWidget(top);
    parts->addWidget(charts);
    parts->setSizes({280, 240});
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblJournal, 1);
    bottom->addWidget(btnRefresh);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(parts, 1);
    layout->addLayout(bottom);

    connect(btnRefresh, &QPushButton::clicked, this, [this] { Load(); });
    connect(tblRuns->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& ACurrent) { ShowRun(ACurrent.isValid() ? ACurrent.row() : -1); });
    connect(tvRunDetails, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* ACurrent) { ShowDetail(ACurrent); });
    connect(&FWatcher, &QFutureWatcher<TJournalRead>::finished, this, [this] { Show(FWatcher.result()); });
}

THistoryTab::~THistoryTab() { FWatcher.waitForFinished(); }

void THistoryTab::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Load();
}

void THistoryTab::Load()
{
    if (FWatcher.isRunning())
        return;
    const QString directory = FJournalDirectory.isEmpty() ? TRunJournal::DefaultDirectory() : FJournalDirectory;
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-HistoryDays);
    lblJournal->setText(QStringLiteral("Reading the journal of runs..."));
    btnRefresh->setEnabled(false);
    FWatcher.setFuture(QtConcurrent::run([directory, since] { return ReadRunJournal(directory, since); }));
}

void THistoryTab::Show(const TJournalRead& ARead)
{
    btnRefresh->setEnabled(true);
    FRuns = ARead.Runs;
    std::reverse(FRuns.begin(), FRuns.end());
    FLastSuccess = {};
    for (const TRunRecord& run : std::as_const(FRuns))
        if (run.Ended() && std::any_of(run.Clients.cbegin(), run.Clients.cend(), [](const TClientRecord& c) {
                return std::any_of(c.Channels.cbegin(), c.Channels.cend(), [](const TChannelRecord& u) { return u.Ok; });
            })) {
            FLastSuccess = run.End;
            break;
        }
    QString text = !ARead.Found ? QStringLiteral("No run is recorded yet (no journal of runs)")
                   : !ARead.Error.isEmpty() ? QStringLiteral("The journal of runs cannot be read: ") + ARead.Error
                                            : QStringLiteral("%1 runs in the last %2 days").arg(FRuns.size()).arg(HistoryDays);
    if (ARead.SkippedLines > 0)
        text += QStringLiteral("; %1 damaged lines skipped").arg(ARead.SkippedLines);
    lblJournal->setText(text);
    FillTable();
    FillRowsChart();
    FillDurationChart();
    if (!FRuns.isEmpty())
        tblRuns->selectRow(0);
    else
        ShowRun(-1);
    emit Loaded();
}

void THistoryTab::FillTable() { FModel->Reset(); }

void THistoryTab::ShowDetail(QTreeWidgetItem* AItem)
{
    if (!AItem) {
        lblRunDetail->clear();
        return;
    }
    const QString who = AItem->parent() ? AItem->parent()->text(0) + QStringLiteral(", ") + AItem->text(0) : AItem->text(0);
    lblRunDetail->setText(who + QStringLiteral(": ") + AItem->text(1));
}

void THistoryTab::ShowRun(int ARow)
{
    tvRunDetails->clear();
    lblRunDetail->clear();
    if (ARow < 0 || ARow >= FRuns.size())
        return;
    lblRunDetail->setText(QStringLiteral("%1 run of %2: %3").arg(FRuns[ARow].Trigger, StartText(FRuns[ARow].Start), FRuns[ARow].Outcome));
    for (const TClientRecord& client : FRuns[ARow].Clients) {
        const QString summary =
            client.Failed ? QStringLiteral("no batch in this run")
                          : QStringLiteral("%1 rows written, %2 skipped, %3 with quantity 0, %4 bytes")
                                .arg(client.Written)
                                .arg(client.Skipped)
                                .arg(client.Zero)
                                .arg(client.Bytes);
        auto* item = new QTreeWidgetItem(tvRunDetails, {client.ClientID, summary});
        item->setToolTip(1, summary);
        if (client.Failed || client.UploadFailed())
            item->setBackground(1, FailedColor);
        for (const TChannelRecord& channel : client.Channels) {
            const QString what = channel.Ok ? QStringLiteral("sent in %1 s").arg(double(channel.Milliseconds) / 1000.0, 0, 'f', 1)
                                            : QStringLiteral("failed (%1): %2").arg(channel.Kind, channel.Error);
            auto* upload = new QTreeWidgetItem(item, {channel.Channel, what});
            upload->setToolTip(1, what);
            if (!channel.Ok)
                upload->setBackground(1, FailedColor);
        }
    }
    tvRunDetails->expandAll();
    // The first failure is what one looks for in a failed run.
    QTreeWidgetItemIterator item(tvRunDetails);
    for (; *item; ++item)
        if ((*item)->background(1).color() == FailedColor && (*item)->childCount() == 0)
            break;
    if (*item)
        tvRunDetails->setCurrentItem(*item);
}

void THistoryTab::FillRowsChart()
{
    QChart* chart = chtRows->chart();
    ClearChart(chart);
    QMap<QString, QList<QPointF>> points;  // by client, in the order of their names
    double most = 0;
    for (auto run = FRuns.crbegin(); run != FRuns.crend(); ++run)
        for (const TClientRecord& client : run->Clients) {
            if (client.Failed)
                continue;
            points[client.ClientID].append(QPointF(double(run->Start.toMSecsSinceEpoch()), client.Written));
            most = std::max(most, double(client.Written));
        }
    for (auto client = points.cbegin(); client != points.cend(); ++client) {
        auto* line = new QLineSeries;
        line->setName(client.key());
        line->replace(client.value());  // at once: a point at a time redraws each time
        chart->addSeries(line);
    }
    SetAxes(chart, QStringLiteral("rows"), most);
}

void THistoryTab::FillDurationChart()
{
    QChart* chart = chtDurations->chart();
    ClearChart(chart);
    auto* durations = new QLineSeries;
    durations->setName(QStringLiteral("seconds"));
    auto* failed = new QScatterSeries;
    failed->setName(QStringLiteral("failed"));
    failed->setColor(Qt::red);
    failed->setMarkerSize(7);
    // Runs without a duration of a scan are marked on the axis, off the line.
    auto* without = new QScatterSeries;
    without->setName(QStringLiteral("no scan (skipped, ended abnormally)"));
    without->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    without->setColor(QColor(0x80, 0x80, 0x80));
    without->setBorderColor(QColor(0x80, 0x80, 0x80));
    without->setMarkerSize(6);
    double most = 0;
    QList<QPointF> all;
    QList<QPointF> failures;
    QList<QPointF> unscanned;
    for (auto run = FRuns.crbegin(); run != FRuns.crend(); ++run) {
        const double start = double(run->Start.toMSecsSinceEpoch());
        if (run->Outcome == QLatin1String(RunOutcomeText::Running))
            continue;
        if (!RunScanned(*run)) {
            unscanned.append(QPointF(start, 0));
            continue;
        }
        const QPointF point(start, double(run->DurationMs()) / 1000.0);
        all.append(point);
        if (RunFailed(*run))
            failures.append(point);
        most = std::max(most, point.y());
    }
    durations->replace(all);
    failed->replace(failures);
    without->replace(unscanned);
    chart->addSeries(durations);
    chart->addSeries(failed);
    chart->addSeries(without);
    SetAxes(chart, QStringLiteral("seconds"), most);
}

}  // namespace kestrel
