#include "PeerProcess.h"
#include "TestSupport.h"
#include "uKestrelFTP.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uVkTextStream.h"

#include <QFile>

#include <memory>

using namespace kestrel;
using namespace testsupport;

namespace {

class FtpUpload : public ProgramDirFixture {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        ResetConnectorSettings();
        FHome = FProgramDir + QStringLiteral("ftphome/");
        QDir().mkpath(FHome);
        QDir().mkpath(FProgramDir + QStringLiteral("Batch"));
        vk::StartAppLogging(QStringLiteral("UnitTest"), false);
        vk::SetAppLogLevel(9);
    }
    void StartServer(const QStringList& AExtra = {})
    {
        ASSERT_TRUE(FServer.StartPython(QStringLiteral("ftp_peer.py"), QStringList{FHome, "kestrel", "s3cret"} + AExtra))
            << FServer.Output().toStdString();
        ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:%1").arg(FServer.Port());
        ConnectorSettings.FtpUserName = QStringLiteral("kestrel");
        ConnectorSettings.FtpPassword = QStringLiteral("s3cret");
    }
    // A batch file open for reading and writing, positioned at its end as after writing.
    std::unique_ptr<vk::TAnsiTextStream> Batch(const QString& AName, const QByteArray& AContent)
    {
        const QString path = FProgramDir + QStringLiteral("Batch/") + AName;
        auto file = std::make_unique<QFile>(path);
        EXPECT_TRUE(file->open(QIODevice::ReadWrite | QIODevice::Truncate));
        file->write(AContent);
        return std::make_unique<vk::TAnsiTextStream>(std::move(file));
    }
    QString BatchPath(const QString& AName) const { return FProgramDir + QStringLiteral("Batch/") + AName; }
    QString Log()
    {
        vk::EndAppLogging();
        return ReadText(LogFile(QStringLiteral("UnitTest")));
    }

    QString FHome;
    TPeerProcess FServer;
};

QByteArray SampleBatch(int ALines)
{
    QByteArray content;
    for (int i = 0; i < ALines; ++i)
        content += QByteArray::number(400000000000LL + i) + ',' + QByteArray::number(i % 50) + "\r\n";
    content += "\xE9\x00\xFF,1\r\n";  // any byte survives the transfer
    return content;
}

TEST_F(FtpUpload, UploadsWholeFilesAndReplacesThemOnOneConnection)
{
    StartServer();
    TKestrelFTP ftp;
    int connected = 0;
    int disconnected = 0;
    ftp.OnConnected = [&] { ++connected; };
    ftp.OnDisconnected = [&] { ++disconnected; };
    ftp.Connect();
    EXPECT_TRUE(ftp.Connected());

    const QByteArray big = SampleBatch(20000);
    auto first = Batch(QStringLiteral("ABC.csv"), big);
    auto second = Batch(QStringLiteral("XYZ.csv"), SampleBatch(3));
    EXPECT_TRUE(ftp.TransmitBatch(BatchPath(QStringLiteral("ABC.csv")), *first));
    EXPECT_TRUE(ftp.TransmitBatch(BatchPath(QStringLiteral("XYZ.csv")), *second));
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), big);
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("XYZ.csv")), SampleBatch(3));

    // Pushed again with less content: the file is replaced, not appended to.
    auto again = Batch(QStringLiteral("ABC.csv"), SampleBatch(2));
    EXPECT_TRUE(ftp.TransmitBatch(BatchPath(QStringLiteral("ABC.csv")), *again));
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), SampleBatch(2));

    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 1);
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("| Leaving critical section")), 3);
    EXPECT_FALSE(log.contains(QStringLiteral(" ERROR   |")));
}

TEST_F(FtpUpload, RefusedLoginRaisesWithTheServerReply)
{
    StartServer();
    ConnectorSettings.FtpPassword = QStringLiteral("wrong");
    TKestrelFTP ftp;
    try {
        ftp.Connect();
        FAIL() << "login accepted";
    } catch (const EKestrelFTPError& e) {
        EXPECT_TRUE(e.Reply().startsWith(QStringLiteral("530"))) << e.Reply().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("as kestrel"))) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("wrong")));
    }
    EXPECT_FALSE(ftp.Connected());
}

TEST_F(FtpUpload, FailuresAreLoggedOnceAndNotRaised)
{
    StartServer({QStringLiteral("--readonly")});
    TKestrelFTP ftp;
    auto batch = Batch(QStringLiteral("ABC.csv"), SampleBatch(5));

    // Not connected: nothing is sent and nothing is reported.
    EXPECT_FALSE(ftp.TransmitBatch(BatchPath(QStringLiteral("ABC.csv")), *batch));

    // The server refuses the upload.
    ftp.Connect();
    EXPECT_FALSE(ftp.TransmitBatch(BatchPath(QStringLiteral("ABC.csv")), *batch));
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv")));

    // The server is gone before the put.
    FServer.Stop();
    EXPECT_FALSE(ftp.TransmitBatch(BatchPath(QStringLiteral("ABC.csv")), *batch));
    EXPECT_FALSE(ftp.Connected());

    const QString log = Log();
    const QStringList errors = Messages(LogLines(LogFile(QStringLiteral("UnitTest")))).filter(QStringLiteral("in TKestrelFTP.TransmitBatch: "));
    ASSERT_EQ(errors.size(), 2) << log.toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("EKestrelFTPError in TKestrelFTP.TransmitBatch: Unable to store ABC.csv")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("server replied: 55"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("EKestrelFTPError in TKestrelFTP.TransmitBatch: Unable to store ABC.csv")))
        << errors[1].toStdString();
    EXPECT_EQ(log.count(QStringLiteral("| Leaving critical section")), 3);
}

TEST(FtpNames, RemoteNameIsTheFileNamePart)
{
    EXPECT_EQ(RemoteFileName(QStringLiteral("/opt/kestrel/Batch/12345.csv")), QStringLiteral("12345.csv"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("C:\\Kestrel\\Batch\\12345.csv")), QStringLiteral("12345.csv"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("C:12345.csv")), QStringLiteral("12345.csv"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("12345.csv")), QStringLiteral("12345.csv"));

    QString host;
    int port = 0;
    SplitHostPort(QStringLiteral("ftp.example.com:2121"), 21, host, port);
    EXPECT_EQ(host, QStringLiteral("ftp.example.com"));
    EXPECT_EQ(port, 2121);
    SplitHostPort(QStringLiteral("ftp.example.com"), 21, host, port);
    EXPECT_EQ(port, 21);
    SplitHostPort(QStringLiteral("ftp.example.com:x"), 21, host, port);
    EXPECT_EQ(host, QStringLiteral("ftp.example.com:x"));
    EXPECT_EQ(port, 21);
}

}  // namespace
