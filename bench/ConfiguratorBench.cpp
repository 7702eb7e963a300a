// The configurator's windows on an embedded Retail Pro database, timed
// against the sqlite3 command-line tool running the same query to CSV in
// the same run.
//
//   configurator_bench DATABASE [SBS] [STORE]     (defaults: 1 and 1)
//   configurator_bench --grids DATABASE LETTER
//
// preview: from the click (TfrmPreview.Execute) to its first screen painted
// (session opened, query run, first chunk of rows read), and the peak memory
// of the process at that moment; then the scroll to the last row. The tool's
// time is for the whole query.
//
// grids: the configuration window's store grid (every active store) and its
// vendor grid (the vendors of LETTER), from the query's open to the last row
// placed, each against the tool running the same query.

#include "uKestrelOracleDialect.h"
#include "SqliteTool.h"
#include "fKestrel9Config.h"
#include "fKestrelInventoriesTab.h"
#include "fKestrelClientIDGrid.h"
#include "fKestrelVendorFilterTab.h"
#include "fKestrel9Preview.h"
#include "uVkControlGrid.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkMessages.h"
#include "uVkQueryModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// VmHWM of /proc/self/status: the process's peak resident memory so far.
long PeakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The facts the configuration window reads when it starts.
void ReadInstallation(kestrel::TKestrelDatabase& ADatabase)
{
    kestrel::TSessionGuard session(ADatabase);
    kestrel::TRProFacts& facts = ADatabase.Facts();
    kestrel::GetRProVersion(session.Connection(), facts.SchemaVersion, facts.BuildVersion);
    kestrel::DoesLocalUPCExist(session.Connection());
}

// The preview's statement without running it (a run would raise the peak memory before the window is measured).
QString PreviewSql(kestrel::TKestrelDatabase& ADatabase)
{
    return kestrel::RewriteSysdate(
        kestrel::PreviewInventorySql(kestrel::InventoryVariant(ADatabase.Facts())).remove(QStringLiteral("[VENDORFILTER]")));
}

// The statement the preview really ran, read once the window has been measured.
QString RunPreviewSql(kestrel::TKestrelDatabase& ADatabase, int ASbs, int AStore)
{
    kestrel::TSessionGuard session(ADatabase);
    return kestrel::RewriteSysdate(kestrel::OpenQueryOnInventory(session.Connection(), ASbs, AStore, 0, QString())->SQL());
}

struct TFirstScreen {
    double seconds = -1;
    int rows = 0;
    long peakKiB = 0;
    // The operator then scrolls to the last row: every row is read and held.
    double allSeconds = -1;
    int allRows = 0;
    long allPeakKiB = 0;
};

TFirstScreen OpenPreview(kestrel::TKestrelDatabase& ADatabase, int ASbs, int AStore)
{
    TFirstScreen screen;
    kestrel::TfrmPreview preview;
    QElapsedTimer timer;
    // Runs once the window is up: paint it, note the time, close.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!preview.isVisible())
            return;
        poll.stop();
        preview.grab();
        screen.seconds = double(timer.nsecsElapsed()) / 1e9;
        screen.rows = preview.DataSource1->rowCount();
        screen.peakKiB = PeakMemoryKiB();
        while (preview.DataSource1->canFetchMore()) {
            preview.DBGrid1->scrollToBottom();
            QCoreApplication::processEvents();
        }
        preview.grab();
        screen.allSeconds = double(timer.nsecsElapsed()) / 1e9;
        screen.allRows = preview.DataSource1->rowCount();
        screen.allPeakKiB = PeakMemoryKiB();
        preview.close();
    });
    poll.start(0);
    timer.start();
    preview.Execute(ADatabase, ASbs, AStore);
    while (preview.Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return screen;
}

bool BenchPreview(kestrel::TKestrelDatabase& ADatabaseObject, const QString& ADatabase, int ASbs, int AStore)
{
    const QString sql = PreviewSql(ADatabaseObject);
    const QList<QPair<QString, QString>> store = {{QStringLiteral("store_no"), QString::number(AStore)}};
    // The tool runs before and after the window, so that both find the file in the cache; its better time counts.
    const TToolRun before = RunSqliteTool(ADatabase, sql, ASbs, store);
    const TFirstScreen screen = OpenPreview(ADatabaseObject, ASbs, AStore);
    const TToolRun after = RunSqliteTool(ADatabase, sql, ASbs, store);
    if (!before.Ok || !after.Ok || screen.seconds < 0)
        return false;
    if (RunPreviewSql(ADatabaseObject, ASbs, AStore) != sql) {
        std::fprintf(stderr, "the sqlite3 tool ran another statement than the preview\n");
        return false;
    }
    const double tool = std::min(before.Seconds, after.Seconds);
    std::printf("preview of subsidiary %d, store %d (%s)\n", ASbs, AStore, qPrintable(kestrel::InventoryVariant(ADatabaseObject.Facts())));
    std::printf("preview, click to first screen:  %8.3f s (%d rows read)\n", screen.seconds, screen.rows);
    std::printf("sqlite3 tool, whole query to CSV: %7.3f s (%lld rows)\n", tool, after.Rows);
    std::printf("ratio first screen/sqlite3 = %.2f\n", screen.seconds / tool);
    std::printf("peak memory at the first screen (VmHWM): %.1f MiB\n", double(screen.peakKiB) / 1024.0);
    std::printf("then scrolled to the last row:   %8.3f s (%d rows held), peak memory %.1f MiB\n", screen.allSeconds,
                screen.allRows, double(screen.allPeakKiB) / 1024.0);
    return screen.allRows == after.Rows;
}

// Lets the window's events run until its work off its thread has ended.
void WaitUntilIdle(const kestrel::TfrmKestrelConfig& AWindow)
{
    while (AWindow.Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The time of one fill of a grid, and the peak memory after it.
struct TGridFill {
    double Seconds = 0;
    int Rows = 0;
    long PeakKiB = 0;
};

// AFill starts the read off the window's thread; the fill ends when the window is idle again.
template <typename TFill>
TGridFill FillGrid(kestrel::TKestrelDatabase& ADatabase, const kestrel::TfrmKestrelConfig& AWindow, vk::TControlGrid* AGrid, TFill AFill)
{
    kestrel::TSessionGuard session(ADatabase);
    QElapsedTimer timer;
    timer.start();
    AFill();
    WaitUntilIdle(AWindow);
    TGridFill fill{double(timer.nsecsElapsed()) / 1e9, AGrid->PanelCount(), PeakMemoryKiB()};
    session.Release();
    return fill;
}

QString StatementOf(std::unique_ptr<kestrel::TKestrelDataset> AQuery) { return kestrel::RewriteSysdate(AQuery->SQL()); }

bool BenchGrids(kestrel::TKestrelDatabase& ADatabaseObject, const QString& ADatabase, const QString& ALetter)
{
    kestrel::TConfigStore store;
    kestrel::TfrmKestrelConfig window(store, ADatabaseObject);
    window.show();
    WaitUntilIdle(window);
    QString storeSql;
    QString vendorSql;
    {
        kestrel::TSessionGuard session(ADatabaseObject);
        storeSql = StatementOf(kestrel::OpenQueryOnStores(session.Connection()));
        vendorSql = StatementOf(kestrel::OpenQueryOnVendors(session.Connection(), ALetter));
    }
    const TToolRun storeTool = RunSqliteTool(ADatabase, storeSql, 0);
    // The window's controls, by the names it gives them.
    auto* storeGrid = window.findChild<vk::TControlGrid*>(QStringLiteral("grdClientIDs"));
    auto* filter = window.findChild<kestrel::TVendorFilterTab*>(QStringLiteral("VendorFilter"));
    auto* vendorGrid = window.findChild<vk::TControlGrid*>(QStringLiteral("grdVendors"));
    if (!storeGrid || !filter || !vendorGrid) {
        std::fprintf(stderr, "the window has no store grid, vendor filter or vendor grid of the names looked for\n");
        return false;
    }
    const TGridFill stores = FillGrid(ADatabaseObject, window, storeGrid, [&window] { window.ReloadStores(); });
    const TToolRun vendorTool =
        RunSqliteTool(ADatabase, vendorSql, 0, {{QStringLiteral("vend_prefix"), QStringLiteral("'%1%'").arg(ALetter)}});
    filter->SetUseVendorFilters(true);
    filter->SetFilterChar(ALetter);
    const TGridFill vendors = FillGrid(ADatabaseObject, window, vendorGrid, [&window] { window.LoadVendors(); });
    if (!storeTool.Ok || !vendorTool.Ok || stores.Rows != storeTool.Rows || vendors.Rows != vendorTool.Rows) {
        std::fprintf(stderr, "the grids do not hold the rows of their queries (%d/%lld stores, %d/%lld vendors)\n", stores.Rows,
                     storeTool.Rows, vendors.Rows, vendorTool.Rows);
        return false;
    }
    std::printf("store grid:  %4d rows %8.3f s, sqlite3 tool %7.3f s, ratio %.2f, peak memory %.1f MiB\n", stores.Rows,
                stores.Seconds, storeTool.Seconds, stores.Seconds / storeTool.Seconds, double(stores.PeakKiB) / 1024.0);
    std::printf("vendor grid: %4d rows %8.3f s, sqlite3 tool %7.3f s, ratio %.2f, peak memory %.1f MiB\n", vendors.Rows,
                vendors.Seconds, vendorTool.Seconds, vendors.Seconds / vendorTool.Seconds, double(vendors.PeakKiB) / 1024.0);
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: configurator_bench DATABASE [SBS] [STORE]\n");
        return 2;
    }
    const bool grids = args[1] == QLatin1String("--grids");
    if (grids && args.size() != 4) {
        std::fprintf(stderr, "usage: configurator_bench --grids DATABASE LETTER\n");
        return 2;
    }
    if (grids) {
        vk::TVkPrintingMessenger messenger(stderr);
        vk::SetMessenger(&messenger);
        kestrel::TKestrelDatabase database;
        database.SetEmbeddedFile(args[2]);
        std::printf("database %s\n", qPrintable(args[2]));
        try {
            return BenchGrids(database, args[2], args[3]) ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(vk::ExceptionMessage(e)));
            return 1;
        }
    }
    const int sbs = args.size() > 2 ? args[2].toInt() : 1;
    const int store = args.size() > 3 ? args[3].toInt() : 1;
    vk::TVkPrintingMessenger messenger(stderr);
    vk::SetMessenger(&messenger);
    kestrel::TKestrelDatabase database;
    database.SetEmbeddedFile(args[1]);
    std::printf("database %s\n", qPrintable(args[1]));
    try {
        ReadInstallation(database);
        return BenchPreview(database, args[1], sbs, store) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(vk::ExceptionMessage(e)));
        return 1;
    }
}
