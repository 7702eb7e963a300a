#include "PeerProcess.h"
#include "TestSupport.h"
#include "VkRegistry.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uKestrelSMTP.h"
#include "uVkNet.h"

#include <QElapsedTimer>
#include <QTcpServer>

using namespace kestrel;
using namespace testsupport;

namespace {

// Mail servers with a throw-away certificate: STARTTLS on 127.0.0.3:587 and
// TLS from the first byte on 127.0.0.2:465 (loopback addresses of their own,
// so the standard ports are free for them).
class SmtpUpload : public ProgramDirFixture {
protected:
    static void SetUpTestSuite()
    {
        CertDir = new QTemporaryDir();
        TPeerProcess certs;
        ASSERT_TRUE(certs.StartPython(QStringLiteral("smtp_peer.py"), {QStringLiteral("certs"), CertDir->path()}))
            << certs.Output().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete CertDir;
        CertDir = nullptr;
    }
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        ResetConnectorSettings();
        TrustTestCa(true);
        FMailDir = FProgramDir + QStringLiteral("mail/");
        QDir().mkpath(FMailDir);
        for (const char* file : {"ca.pem", "server.pem", "key.pem"})
            QFile::copy(CertDir->filePath(QLatin1String(file)), FMailDir + QLatin1String(file));
        ConnectorSettings.SmtpUserName = QStringLiteral("mailer");
        ConnectorSettings.SmtpPassword = QStringLiteral("pa55word");
        ConnectorSettings.UploadFromAddr = QStringLiteral("connector@store.example");
        ConnectorSettings.UploadFromName = QStringLiteral("Store Connector");
        vk::StartAppLogging(QStringLiteral("UnitTest"), false);
        vk::SetAppLogLevel(9);
        FBatch = FProgramDir + QStringLiteral("ABC.csv");
        FContent = "400000000001,5\r\n400000000002,0\r\n\xE9\xFF,3\r\n";
        WriteBytes(FBatch, FContent);
    }
    void TearDown() override
    {
        TrustTestCa(false);
        vk::MailLogger = nullptr;
        ProgramDirFixture::TearDown();
    }
    static void TrustTestCa(bool ATrust)
    {
        const QString key = QString::fromLatin1(vk::platform::ProductSettingsKey);
        if (ATrust)
            vk::platform::RegistryWriteString(key, QStringLiteral("CACertificateFile"), CertDir->filePath(QStringLiteral("ca.pem")));
        else
            vk::platform::RegistryDeleteValue(key, QStringLiteral("CACertificateFile"));
    }
    void StartServer(const char* AHost, int APort, const char* AMode)
    {
        ASSERT_TRUE(FServer.StartPython(QStringLiteral("smtp_peer.py"),
                                        {QStringLiteral("serve"), FMailDir, QLatin1String(AHost), QString::number(APort),
                                         QLatin1String(AMode), QStringLiteral("mailer"), QStringLiteral("pa55word")}))
            << FServer.Output().toStdString();
        ConnectorSettings.SmtpHost = QLatin1String(AHost);
    }
    QString Mail(int AIndex, const char* AExt) const
    {
        return ReadText(FMailDir + QStringLiteral("mail-%1.%2").arg(AIndex).arg(QLatin1String(AExt)))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    QStringList Attachments(int AIndex) const
    {
        return QDir(FMailDir).entryList({QStringLiteral("mail-%1.att*").arg(AIndex)}, QDir::Files, QDir::Name);
    }
    QString Log()
    {
        vk::EndAppLogging();
        return ReadText(LogFile(QStringLiteral("UnitTest")));
    }

    static QTemporaryDir* CertDir;
    QString FMailDir;
    QString FBatch;
    QByteArray FContent;
    TPeerProcess FServer;
};

QTemporaryDir* SmtpUpload::CertDir = nullptr;

TEST_F(SmtpUpload, StartTlsOnTheSubmissionPortDeliversTheBatch)
{
    StartServer("127.0.0.3", vk::SubmissionPort, "starttls");
    ConnectorSettings.SmtpUseTls = true;
    TKestrelSMTP smtp;
    smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("one@example.com, two@example.com,"));

    const QString envelope = Mail(1, "env");
    EXPECT_TRUE(envelope.contains(QStringLiteral("from=connector@store.example\n")));
    EXPECT_TRUE(envelope.contains(QStringLiteral("to=one@example.com\nto=two@example.com\n")));
    EXPECT_TRUE(envelope.contains(QStringLiteral("tls=True")));
    const QString headers = Mail(1, "hdr");
    EXPECT_TRUE(headers.contains(QStringLiteral("Subject=Inventory feed from ABC\n")));
    EXPECT_TRUE(headers.contains(QStringLiteral("From=Store Connector <connector@store.example>\n"))) << headers.toStdString();
    EXPECT_TRUE(Mail(1, "body").contains(FBatch));
    ASSERT_EQ(Attachments(1), QStringList{QStringLiteral("mail-1.att0-ABC.csv")});
    EXPECT_EQ(ReadBytes(FMailDir + QStringLiteral("mail-1.att0-ABC.csv")), FContent);
    EXPECT_FALSE(Log().contains(QStringLiteral(" ERROR   |")));
}

TEST_F(SmtpUpload, ImplicitTlsOnPort465)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    TKestrelSMTP smtp;
    smtp.TransmitBatch(FBatch, QStringLiteral("XYZ"), QStringLiteral("ops@example.com"));
    EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("tls=True")));
    EXPECT_TRUE(Mail(1, "hdr").contains(QStringLiteral("Subject=Inventory feed from XYZ\n")));
    EXPECT_EQ(ReadBytes(FMailDir + QStringLiteral("mail-1.att0-ABC.csv")), FContent);
}

TEST_F(SmtpUpload, ARejectedRecipientReachesTheCallerWithTheReply)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    TKestrelSMTP smtp;
    try {
        smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("reject@example.com"));
        FAIL() << "the message was accepted";
    } catch (const vk::ESmtpReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 550);
        EXPECT_TRUE(e.Reply().contains(QStringLiteral("Recipient rejected"))) << e.Reply().toStdString();
    }
    EXPECT_TRUE(Attachments(1).isEmpty());
    const QString log = Log();
    const QStringList errors = Messages(LogLines(LogFile(QStringLiteral("UnitTest")))).filter(QStringLiteral("ESmtpReplyError in TKestrelSMTP.TransmitBatch"));
    ASSERT_EQ(errors.size(), 2) << log.toStdString();
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("ESmtpReplyError in TKestrelSMTP.TransmitBatch while : ")));
    EXPECT_LT(log.indexOf(errors[0]), log.indexOf(QStringLiteral("Leaving critical section")));
    EXPECT_GT(log.lastIndexOf(errors[1]), log.indexOf(QStringLiteral("Leaving critical section")));
}

TEST_F(SmtpUpload, AnUntrustedCertificateStopsTheMessage)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    TrustTestCa(false);
    TKestrelSMTP smtp;
    EXPECT_THROW(smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("ops@example.com")), vk::EMailConnectError);
    EXPECT_TRUE(Attachments(1).isEmpty());
    EXPECT_FALSE(QFile::exists(FMailDir + QStringLiteral("mail-1.env")));
}

TEST_F(SmtpUpload, AServerThatDoesNotAnswerGivesTheErrorReportWithinTheTimeOuts)
{
    QTcpServer silent;  // the kernel accepts the connection; nobody ever greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer timer;
    timer.start();
    try {
        vk::SendEmail(QStringLiteral("127.0.0.1"), QString(), QString(), QStringLiteral("a@example.com"), QStringLiteral("A"),
                      QStringLiteral("b@example.com"), QStringLiteral("Subject line"), {QStringLiteral("body")}, false, nullptr,
                      false, silent.serverPort(), false);
        FAIL() << "no failure";
    } catch (const vk::EVkException& e) {
        const QString report = e.Message();
        EXPECT_TRUE(report.startsWith(QStringLiteral("INTERNAL ERROR: A serious internal error has occurred\r")));
        EXPECT_TRUE(report.contains(QStringLiteral("Mail send failed, probably due to an invalid mail configuration.\r"
                                                   "The mail function returned the message, \"")));
        EXPECT_TRUE(report.contains(QStringLiteral("\r\r          From: A <a@example.com>\r          To: b@example.com\r"
                                                   "          Subj: Subject line\r          Timeout: 10000"
                                                   "          Transaction reply: (none)")))
            << report.toStdString();
    }
    EXPECT_LT(timer.elapsed(), vk::MailConnectTimeoutMs + vk::MailReadTimeoutMs + 5000);

    // Silent: the same failure is swallowed.
    vk::SendEmail(QStringLiteral("127.0.0.1"), QString(), QString(), QStringLiteral("a@example.com"), QString(),
                  QStringLiteral("b@example.com"), QString(), {}, false, nullptr, true, silent.serverPort(), false);
}

TEST_F(SmtpUpload, MissingAttachmentsAreLeftOutAndNoHostSendsNothing)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    const QStringList files{FProgramDir + QStringLiteral("missing.csv"), FBatch};
    vk::SendEmail(QStringLiteral("127.0.0.2"), QStringLiteral("mailer"), QStringLiteral("pa55word"), QStringLiteral("a@example.com"),
                  QStringLiteral("A"), QStringLiteral("b@example.com"), QStringLiteral("S"), {QStringLiteral("line 1"), QStringLiteral("line 2")},
                  false, &files, false, 0, true);
    EXPECT_EQ(Attachments(1), QStringList{QStringLiteral("mail-1.att0-ABC.csv")});
    EXPECT_TRUE(Mail(1, "body").contains(QStringLiteral("line 1\nline 2"))) << Mail(1, "body").toStdString();

    vk::MailLogger = vk::AppLogger();
    vk::TMailOptions debug;
    debug.DebugSmtp = true;
    vk::SendEmail(QString(), QStringLiteral("mailer"), QStringLiteral("pa55word"), QStringLiteral("a@example.com"), QString(),
                  QStringLiteral("b@example.com"), QString(), {}, false, nullptr, false, 0, true, debug);
    EXPECT_FALSE(QFile::exists(FMailDir + QStringLiteral("mail-2.env")));
    const QString log = Log();
    const auto line = [](const char* AName, const char* AValue) {
        return QStringLiteral("|SendEmail") + QString(41, QLatin1Char(' ')) + QStringLiteral("| ") +
               QString::fromLatin1(AName).leftJustified(30, QLatin1Char('.')) + QLatin1String(AValue) + QStringLiteral("\r\n");
    };
    EXPECT_TRUE(log.contains(line("     APassword", "******** etc"))) << log.toStdString();
    EXPECT_TRUE(log.contains(line("     APortVal", "465")));
    EXPECT_TRUE(log.contains(line("     AUsername", "mailer")));
    EXPECT_FALSE(log.contains(QStringLiteral("pa5")));
}

}  // namespace
