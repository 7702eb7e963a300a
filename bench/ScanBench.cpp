// One scan of the connector over a Retail Pro database (SQLite), uploads off:
// from the timer to the archived batch, once through the embedded path and
// once through the production path (unixODBC and the SQLite ODBC driver with
// the Oracle dialect loaded, as production reaches Oracle). Each runs in a
// process of its own, so that each reports its own wall time and peak memory;
// the sqlite3 tool writing the same query's result as CSV is the yardstick.
// Each scan runs three times, the paths taking turns, and the fastest of each
// counts: the machine may be shared.
//
//   scan_bench DATABASE [--repeat=N]       (client ABC = stores 1, 2 and 3 of subsidiary 1)
//   scan_bench DATABASE --path=embedded    one scan in this process (what the above runs)
//   scan_bench DATABASE --path=odbc
//   scan_bench DATABASE --print-sql        the inventory statement of that scan, for the sqlite3 tool

#include "uKestrelOracleDialect.h"
#include "uKestrelStartUp.h"
#include "SqliteTool.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkLogging.h"
#include "uVkRegistry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

// The ODBC connection string of the production path on an SQLite file.
QString OdbcConnectionText(const QString& ADatabase)
{
    return QStringLiteral("Driver=SQLite3;Database=%1;LoadExt=%2;StepAPI=1;NoCreat=1")
        .arg(kestrel::OdbcValue(ADatabase), QStringLiteral(KESTREL_DIALECT_MODULE));
}

// One scan in this process; prints "RESULT <completed> <seconds> <lines> <peak KiB> <sha1 of the batch> <CPU seconds>".
int ScanOnce(const QString& ADatabase, bool AOdbc)
{
    QTemporaryDir programDir;
    qputenv("KESTREL_REGISTRY_FILE", programDir.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    vk::SetProgramDir(programDir.path() + QLatin1Char('/'));
    kestrel::Init(QStringLiteral("ScanBench"));
    kestrel::TConfigStore Store;
    kestrel::TKestrelDatabase database;
    Store.Settings().ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.2=ABC;"), QStringLiteral("1.3=ABC;")};
    Store.Settings().UseFtpToUploadFiles = false;
    Store.Settings().UseEmailToUploadFiles = false;
    Store.SaveConfig();
    if (AOdbc)
        vk::platform::RegistryWriteString(QString::fromLatin1(vk::platform::ProductSettingsKey), QStringLiteral("OdbcConnectionString"),
                                          OdbcConnectionText(ADatabase));
    else
        database.SetEmbeddedFile(ADatabase);

    kestrel::TdlgConnectorLogic logic(Store, database, true);
    logic.SetUptimeSource([] { return quint64(3600000); });
    logic.Enable();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    const bool completed = logic.RunNow();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec - before.ru_utime.tv_sec + usage.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec - before.ru_utime.tv_usec + usage.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    const QStringList archived = QDir(kestrel::BatchArchiveDirectory()).entryList({QStringLiteral("ABC-*.csv")});
    long long lines = 0;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!archived.isEmpty()) {
        QFile batch(QDir(kestrel::BatchArchiveDirectory()).filePath(archived.first()));
        batch.open(QIODevice::ReadOnly);
        while (!batch.atEnd()) {
            hash.addData(batch.readLine());
            ++lines;
        }
    }
    logic.Disable();
    kestrel::Done();
    std::printf("RESULT %d %.3f %lld %ld %s %.3f\n", completed ? 1 : 0, seconds, lines, usage.ru_maxrss, hash.result().toHex().constData(),
                cpu);
    return completed ? 0 : 1;
}

// The inventory statement a scan of stores 1, 2 and 3 of subsidiary 1 runs,
// as the sqlite3 tool can run it.
QString InventoryStatement(const QString& ADatabase)
{
    QTemporaryDir programDir;
    qputenv("KESTREL_REGISTRY_FILE", programDir.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    kestrel::TKestrelDatabase database;
    database.SetEmbeddedFile(ADatabase);
    kestrel::TSessionGuard session(database);
    kestrel::GetRProVersion(session.Connection(), database.Facts().SchemaVersion, database.Facts().BuildVersion);
    kestrel::DoesLocalUPCExist(session.Connection());
    auto query = kestrel::OpenQueryOnInventory(session.Connection(), 1, QStringLiteral("1,2,3"), 0, QString());
    const QString sql = kestrel::RewriteSysdate(query->SQL());
    query.reset();
    session.Release();
    return sql;
}

struct TScanRun {
    bool ok = false;
    double seconds = 0;
    long long lines = 0;
    long peakKiB = 0;
    QByteArray hash;
    double cpuSeconds = 0;  // user and system time of the scan, all threads
};

TScanRun RunScanProcess(const QString& ADatabase, const char* APath)
{
    TScanRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {ADatabase, QStringLiteral("--path=") + QLatin1String(APath)});
    child.waitForFinished(-1);
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 7 && parts[0] == "RESULT") {
            run.ok = parts[1] == "1" && child.exitCode() == 0;
            run.seconds = parts[2].toDouble();
            run.lines = parts[3].toLongLong();
            run.peakKiB = parts[4].toLong();
            run.hash = parts[5];
            run.cpuSeconds = parts[6].toDouble();
        }
    }
    return run;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: scan_bench DATABASE [--repeat=N | --path=embedded|odbc | --print-sql]\n");
        return 2;
    }
    const QString database = QFileInfo(args[1]).absoluteFilePath();
    if (args.size() > 2 && args[2] == QLatin1String("--print-sql")) {
        std::printf("%s\n", qPrintable(InventoryStatement(database)));
        return 0;
    }
    if (args.size() > 2 && args[2].startsWith(QLatin1String("--path=")))
        return ScanOnce(database, args[2] == QLatin1String("--path=odbc"));
    const int repeat = args.size() > 2 && args[2].startsWith(QLatin1String("--repeat=")) ? qMax(1, args[2].mid(9).toInt()) : 3;

    // The fastest of the runs, the largest peak memory, every run's batch the same.
    auto keep = [](TScanRun& ABest, const TScanRun& ARun, bool AFirst) {
        if (AFirst) {
            ABest = ARun;
            return;
        }
        ABest.ok = ABest.ok && ARun.ok && ARun.hash == ABest.hash;
        ABest.seconds = qMin(ABest.seconds, ARun.seconds);
        ABest.cpuSeconds = qMin(ABest.cpuSeconds, ARun.cpuSeconds);
        ABest.peakKiB = qMax(ABest.peakKiB, ARun.peakKiB);
    };
    TScanRun embedded;
    TScanRun odbc;
    for (int i = 0; i < repeat; ++i) {
        keep(embedded, RunScanProcess(database, "embedded"), i == 0);
        keep(odbc, RunScanProcess(database, "odbc"), i == 0);
    }

    // The yardstick: the same statement, its result written as CSV.
    const TToolRun tool = RunSqliteTool(database, InventoryStatement(database), 1);

    std::printf("database %s, fastest of %d runs of each path\n", qPrintable(database), repeat);
    std::printf("%-40s %9s %9s %10s %14s\n", "", "seconds", "CPU s", "lines", "peak memory");
    for (const auto& [name, run] : {std::pair<const char*, const TScanRun&>{"scan, embedded (QSQLITE)", embedded},
                                    std::pair<const char*, const TScanRun&>{"scan, ODBC (unixODBC + SQLite3 driver)", odbc}})
        std::printf("%-40s %9.3f %9.3f %10lld %10.1f MiB%s\n", name, run.seconds, run.cpuSeconds, run.lines, double(run.peakKiB) / 1024.0,
                    run.ok ? "" : "  FAILED");
    std::printf("%-40s %9.3f %9s %10lld\n", "sqlite3 tool, query to CSV", tool.Seconds, "", tool.Rows);
    std::printf("ratio ODBC/embedded = %.2f (CPU %.2f), embedded/sqlite3 = %.2f; batches %s\n", odbc.seconds / embedded.seconds,
                odbc.cpuSeconds / embedded.cpuSeconds, embedded.seconds / tool.Seconds, odbc.hash == embedded.hash ? "identical" : "DIFFERENT");
    return embedded.ok && odbc.ok && tool.Ok && odbc.hash == embedded.hash ? 0 : 1;
}
