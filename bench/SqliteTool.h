#pragma once
// Runs an inventory statement of the connector in the sqlite3 command-line
// tool (with the connector's Oracle functions loaded) and writes its result
// as CSV, timing it: the yardstick of the benchmarks.

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

struct TToolRun {
    double Seconds = 0;
    long long Rows = 0;
    bool Ok = false;
};

// AParams: further named parameters of the statement (name without colon, value).
inline TToolRun RunSqliteTool(const QString& ADatabase, const QString& ASql, int ASbs,
                              const QList<QPair<QString, QString>>& AParams = {})
{
    TToolRun run;
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("query.sql"));
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return run;
    QString params;
    for (const auto& [name, value] : AParams)
        params += QStringLiteral(".parameter set :%1 %2\n").arg(name, value);
    // The parameters first: the extension makes the connection read-only.
    file.write(QStringLiteral(".parameter init\n.parameter set :sbs_no1 %2\n.parameter set :sbs_no2 %2\n"
                              ".parameter set :sbs_no3 %2\n%3.load %1\n.mode csv\n.output %4\n%5;\n")
                   .arg(QStringLiteral(KESTREL_DIALECT_MODULE))
                   .arg(ASbs)
                   .arg(params, csv, ASql)
                   .toUtf8());
    file.close();
    QProcess cli;
    cli.setStandardInputFile(script);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), ADatabase});
    cli.waitForFinished(-1);
    run.Seconds = double(timer.nsecsElapsed()) / 1e9;
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", cli.readAllStandardError().constData());
        return run;
    }
    QFile out(csv);
    out.open(QIODevice::ReadOnly);
    while (!out.atEnd()) {
        out.readLine();
        ++run.Rows;
    }
    run.Ok = true;
    return run;
}
