// One scheduled run of the connector over many clients, each with its own
// store, uploading every batch by FTP or SFTP (or with uploads off, the
// yardstick): the time the whole run takes, from the timer to the last
// archived batch. The servers are started by bench/upload_bench.sh.
//
//   upload_bench DATABASE CLIENTS off
//   upload_bench DATABASE CLIENTS ftp|sftp HOST:PORT USER PASSWORD
//
// Client Cnnnn is store nnnn of subsidiary 1. Prints
// "RESULT <completed> <seconds> <archived batches>".

#include "uKestrelStartUp.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelBatchNames.h"
#include "uKestrelConfigStore.h"
#include "uKestrelDatabase.h"
#include "uVkLogging.h"
#include "uVkRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool off = args.size() == 4 && args[3] == QLatin1String("off");
    if (!off && (args.size() != 7 || (args[3] != QLatin1String("ftp") && args[3] != QLatin1String("sftp")))) {
        std::fprintf(stderr, "usage: upload_bench DATABASE CLIENTS off | ftp|sftp HOST:PORT USER PASSWORD\n");
        return 2;
    }
    const QString database = QFileInfo(args[1]).absoluteFilePath();
    const int clients = qMax(1, args[2].toInt());

    QTemporaryDir programDir;
    qputenv("KESTREL_REGISTRY_FILE", programDir.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    vk::SetProgramDir(programDir.path() + QLatin1Char('/'));
    kestrel::Init(QStringLiteral("UploadBench"));
    kestrel::TConfigStore store;
    kestrel::TKestrelDatabase connection;
    connection.SetEmbeddedFile(database);
    kestrel::TConnectorSettings& settings = store.Settings();
    settings.ClientIDList.clear();
    for (int i = 1; i <= clients; ++i)
        settings.ClientIDList << QStringLiteral("1.%1=C%2;").arg(i).arg(i, 4, 10, QLatin1Char('0'));
    settings.UseEmailToUploadFiles = false;
    settings.UseFtpToUploadFiles = !off;
    if (!off) {
        settings.UseSftp = args[3] == QLatin1String("sftp");
        settings.FtpHost = args[4];
        settings.FtpUserName = args[5];
        settings.FtpPassword = args[6];
    }
    store.SaveConfig();

    kestrel::TdlgConnectorLogic logic(store, connection, true);
    logic.SetUptimeSource([] { return quint64(3600000); });
    logic.Enable();
    QElapsedTimer timer;
    timer.start();
    const bool completed = logic.RunNow();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qsizetype archived = QDir(kestrel::BatchArchiveDirectory()).entryList({QStringLiteral("C*.csv")}, QDir::Files).size();
    logic.Disable();
    kestrel::Done();
    std::printf("RESULT %d %.3f %lld\n", completed ? 1 : 0, seconds, static_cast<long long>(archived));
    return completed && archived == clients ? 0 : 1;
}
