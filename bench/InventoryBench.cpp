// The service's inventory query over an embedded Retail Pro database, read
// forward through TKestrelDataset, against the sqlite3 command-line tool
// running the same SQL to CSV in the same run.
//
//   inventory_bench DATABASE [SBS] [STORES]     (defaults: 1 and "1,2,3")
//
// Prints rows, seconds and rows per second of both, their ratio, and the peak
// memory of this process (which holds no more than one row at a time).

#include "uKestrelOracleDialect.h"
#include "SqliteTool.h"
#include "uKestrelRPro9ConnectorSQLs.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

long PeakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: inventory_bench DATABASE [SBS] [STORES]\n");
        return 2;
    }
    const QString database = args[1];
    const int sbs = args.size() > 2 ? args[2].toInt() : 1;
    const QString stores = args.size() > 3 ? args[3] : QStringLiteral("1,2,3");

    kestrel::TKestrelDatabase rpro;
    rpro.SetEmbeddedFile(database);
    rpro.GetSession();
    kestrel::TKestrelConnection* session = rpro.Session();
    kestrel::GetRProVersion(session, rpro.Facts().SchemaVersion, rpro.Facts().BuildVersion);
    kestrel::DoesLocalUPCExist(session);

    QElapsedTimer timer;
    timer.start();
    auto query = kestrel::OpenQueryOnInventory(session, sbs, stores, 0, QString());
    const int sid = query->FieldIndex(QStringLiteral("item_sid"));
    const int upc = query->FieldIndex(QStringLiteral("upc"));
    const int local = query->FieldIndex(QStringLiteral("local_upc"));
    const int avail = query->FieldIndex(QStringLiteral("AvailQty"));
    long long rows = 0;
    double total = 0;
    for (; !query->Eof(); query->Next()) {
        ++rows;
        total += query->Value(avail).toDouble();
        (void)query->Value(sid).toString();
        (void)query->Value(upc).toString();
        (void)query->Value(local).toString();
    }
    const double ours = double(timer.nsecsElapsed()) / 1e9;
    const QString sql = kestrel::RewriteSysdate(query->SQL());
    query.reset();
    rpro.ReleaseSession();
    const long peak = PeakMemoryKiB();

    // The same statement in the sqlite3 tool, with the same functions, to CSV.
    const TToolRun cli = RunSqliteTool(database, sql, sbs);
    if (!cli.Ok)
        return 1;
    const double tool = cli.Seconds;
    const long long toolRows = cli.Rows;

    std::printf("database %s, subsidiary %d, stores %s, %s\n", qPrintable(database), sbs, qPrintable(stores),
                qPrintable(kestrel::InventoryVariant(rpro.Facts())));
    std::printf("%-24s %10s %10s %12s\n", "", "rows", "seconds", "rows/s");
    std::printf("%-24s %10lld %10.3f %12.0f\n", "TKestrelDataset", rows, ours, double(rows) / ours);
    std::printf("%-24s %10lld %10.3f %12.0f\n", "sqlite3 tool to CSV", toolRows, tool, double(toolRows) / tool);
    std::printf("ratio TKestrelDataset/sqlite3 = %.2f\n", ours / tool);
    std::printf("peak memory of this process: %ld KiB (available sum %.0f)\n", peak, total);
    return rows == toolRows ? 0 : 1;
}
