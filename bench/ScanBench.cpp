// One scan of the connector over an embedded Retail Pro database, uploads off:
// from the timer to the archived batch, with its wall time and the peak memory
// of the process, against the sqlite3 tool writing the same query's result as
// CSV in the same run.
//
//   scan_bench DATABASE        (client ABC = stores 1, 2 and 3 of subsidiary 1)

#include "uKestrelOracleDialect.h"
#include "SqliteTool.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench DATABASE\n");
        return 2;
    }
    const QString database = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir programDir;
    qputenv("KESTREL_REGISTRY_FILE", programDir.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    vk::SetProgramDir(programDir.path() + QLatin1Char('/'));
    kestrel::Init(QStringLiteral("ScanBench"));
    kestrel::ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.2=ABC;"), QStringLiteral("1.3=ABC;")};
    kestrel::ConnectorSettings.UseFtpToUploadFiles = false;
    kestrel::ConnectorSettings.UseEmailToUploadFiles = false;
    kestrel::SaveConfig();
    kestrel::EmbeddedDatabase = database;

    kestrel::TdlgConnectorLogic logic(true);
    logic.SetUptimeSource([] { return quint64(3600000); });
    logic.Enable();
    QElapsedTimer timer;
    timer.start();
    const bool completed = logic.RunNow();
    const double scan = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const QStringList archived = QDir(logic.BackupPath()).entryList({QStringLiteral("ABC-*.csv")});
    long long lines = 0;
    if (!archived.isEmpty()) {
        QFile batch(QDir(logic.BackupPath()).filePath(archived.first()));
        batch.open(QIODevice::ReadOnly);
        while (!batch.atEnd()) {
            batch.readLine();
            ++lines;
        }
    }
    logic.Disable();

    // The yardstick: the same statement, its result written as CSV.
    kestrel::GetSession();
    auto query = kestrel::OpenQueryOnInventory(kestrel::DbSession, 1, QStringLiteral("1,2,3"), 0, QString());
    const QString sql = kestrel::RewriteSysdate(query->SQL());
    query.reset();
    kestrel::ReleaseSession();
    const TToolRun tool = RunSqliteTool(database, sql, 1);

    std::printf("database %s: scan %s, %lld batch lines archived\n", qPrintable(database), completed ? "completed" : "FAILED", lines);
    std::printf("scan, timer to archived batch:   %8.3f s\n", scan);
    std::printf("sqlite3 tool, query to CSV:      %8.3f s (%lld rows)\n", tool.Seconds, tool.Rows);
    std::printf("ratio scan/sqlite3 = %.2f\n", scan / tool.Seconds);
    std::printf("peak memory of the scanning process: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    kestrel::Done();
    return completed && tool.Ok ? 0 : 1;
}
