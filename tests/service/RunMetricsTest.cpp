#include "TestSupport.h"
#include "uKestrelRunMetrics.h"
#include "uKestrelRunRecorder.h"

#include <QDir>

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

namespace {

class RunMetricsFile : public testsupport::ProgramDirFixture {
protected:
    // One run of AWriter that took ABC, its FTP upload as AUploadOk says.
    static void RunOf(TRunRecorder& AWriter, bool AUploadOk, const TMetricsScope& AScope)
    {
        AWriter.Begin();
        TClientScanResult result;
        result.Written = 7;
        result.Channels = {{QStringLiteral("FTP"), AUploadOk, 5, AUploadOk ? QString() : QStringLiteral("refused"),
                            AUploadOk ? QString() : QStringLiteral("login refused")}};
        AWriter.NoteClient(QStringLiteral("ABC"), result);
        AWriter.End(QLatin1String(AUploadOk ? RunOutcomeText::Completed : RunOutcomeText::UploadFailed), {}, AScope);
    }
    QString Metrics() const { return testsupport::ReadText(FProgramDir + QStringLiteral("kestrel.prom")); }
};

// The file follows the conventions of the collector: a counter has its 0 from
// the first file on, never goes down whichever process writes the file (the
// service and a -runonce take turns under the run lock), and the series of a
// client no longer configured go.
TEST_F(RunMetricsFile, EveryWriterGoesOnFromTheFileAndOnlyConfiguredClientsHaveSeries)
{
    SetProductSetting(QStringLiteral("MetricsFile"), FProgramDir + QStringLiteral("kestrel.prom"));
    const QString journal = FProgramDir + QStringLiteral("logs");
    QDir().mkpath(journal);
    const TMetricsScope scope{{QStringLiteral("ABC"), QStringLiteral("XYZ")}, {QStringLiteral("FTP")}};
    TRunRecorder service(journal);
    TRunRecorder runOnce(journal);
    RunOf(service, true, scope);
    for (const char* client : {"ABC", "XYZ"})
        EXPECT_TRUE(Metrics().contains(QStringLiteral("kestrel_upload_failures_total{client=\"%1\",channel=\"FTP\"} 0\n").arg(QLatin1String(client))))
            << Metrics().toStdString();
    struct Step {
        TRunRecorder* Writer;
        int Failures;  // ABC's FTP failures after the step
    } const steps[] = {{&service, 1}, {&runOnce, 2}, {&service, 3}, {&runOnce, 4}};
    for (const Step& step : steps) {
        RunOf(*step.Writer, false, scope);
        EXPECT_TRUE(Metrics().contains(QStringLiteral("kestrel_upload_failures_total{client=\"ABC\",channel=\"FTP\"} %1\n").arg(step.Failures)))
            << Metrics().toStdString();
    }
    RunOf(service, true, {{QStringLiteral("XYZ")}, {QStringLiteral("FTP")}});  // ABC left "clientids"
    EXPECT_FALSE(Metrics().contains(QStringLiteral("client=\"ABC\""))) << Metrics().toStdString();
    EXPECT_TRUE(Metrics().contains(QStringLiteral("kestrel_upload_failures_total{client=\"XYZ\",channel=\"FTP\"} 0\n")));
}

}  // namespace
