#include "TestSupport.h"
#include "uKestrelRunMetrics.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

TRunRecord EndedRun(qint64 AEndSeconds, const QString& AClient, bool AUploadOk, const char* AOutcome)
{
    TRunRecord run;
    run.Start = QDateTime::fromSecsSinceEpoch(AEndSeconds - 10, Qt::UTC);
    run.End = QDateTime::fromSecsSinceEpoch(AEndSeconds, Qt::UTC);
    run.Outcome = QLatin1String(AOutcome);
    TClientRecord client;
    client.ClientID = AClient;
    client.Written = 7;
    client.Channels = {{QStringLiteral("FTP"), AUploadOk, 5, {}, {}}};
    run.Clients = {client};
    return run;
}

// A run of a new process goes on from the file the run before wrote, so the
// counters only grow, whatever the client IDs hold.
TEST(RunMetrics, TheCountersGoOnFromTheFileOfTheRunBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrel.prom"));
    const QString odd = QStringLiteral("A\"B\\C\\nD");  // a quote, backslashes and the letters after them
    TRunMetrics first;
    EXPECT_FALSE(first.SeedFromFile(path));  // none yet
    first.Note(EndedRun(1000, odd, false, RunOutcomeText::UploadFailed));
    first.Note(EndedRun(2000, QStringLiteral("XYZ"), true, RunOutcomeText::Completed));
    QString error;
    ASSERT_TRUE(first.Write(path, error)) << error.toStdString();

    TRunMetrics next;
    ASSERT_TRUE(next.SeedFromFile(path));
    next.Note(EndedRun(3000, odd, false, RunOutcomeText::UploadFailed));
    const QString text = next.Text();
    EXPECT_TRUE(text.contains(QStringLiteral("kestrel_upload_failures_total{client=\"A\\\"B\\\\C\\\\nD\",channel=\"FTP\"} 2\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("kestrel_client_last_success_timestamp_seconds{client=\"XYZ\"} 2000\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("kestrel_client_last_run_timestamp_seconds{client=\"XYZ\"} 2000\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("kestrel_last_run_timestamp_seconds 3000\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("kestrel_last_run_outcome{outcome=\"upload failed\"} 1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("kestrel_last_run_up 0\n")));

    // A directory where the file should go: the write fails and says why.
    EXPECT_FALSE(next.Write(dir.path(), error));
    EXPECT_FALSE(error.isEmpty());
}

// On a full disk the last good file stays, byte for byte, and the write says why.
TEST(RunMetrics, AFullDiskLeavesTheLastFileAsItWas)
{
    QTemporaryDir dir;
    const QString mount = dir.filePath(QStringLiteral("disk"));
    testsupport::TTinyDisk disk(mount, 64);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    const QString path = mount + QStringLiteral("/kestrel.prom");
    TRunMetrics metrics;
    metrics.Note(EndedRun(1000, QStringLiteral("ABC"), true, RunOutcomeText::Completed));
    QString error;
    ASSERT_TRUE(metrics.Write(path, error)) << error.toStdString();
    const QByteArray good = testsupport::ReadBytes(path);
    ASSERT_FALSE(good.isEmpty());
    disk.Fill();
    metrics.Note(EndedRun(2000, QStringLiteral("XYZ"), false, RunOutcomeText::UploadFailed));
    EXPECT_FALSE(metrics.Write(path, error));
    EXPECT_TRUE(error.contains(QStringLiteral("kestrel.prom")) && error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_EQ(testsupport::ReadBytes(path), good);
}

}  // namespace
