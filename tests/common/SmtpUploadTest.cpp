/*
 * Sends real mail through a Python SMTP peer on loopback addresses and compares the files the peer
 * leaves in the mail folder with what was sent. A typical test starts the peer, adjusts
 * ConnectorSettings, turns them into an end-point with SmtpEndPoint, sends, and then reads the
 * envelope, headers, body and attachments by message number. ConnectorSettings is shared state:
 * SetUp resets it and StartServer writes the host into it, so an end-point has to be taken after
 * both. The time-out, stop and unreachable tests use no peer but a socket that never greets, or a
 * closed port. Failures are judged by exception type, message text and whether a retry makes
 * sense.
 */
#include "ProgramObjects.h"
#include "uKestrelUploadRetry.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "uVkRegistry.h"
#include "uKestrelConfigStore.h"
#include "uKestrelBatchUploader.h"
#include "uKestrelSMTP.h"
#include "uVkNet.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

using namespace kestrel;
using namespace testsupport;

namespace {

// Mail servers with a throw-away certificate: STARTTLS on 127.0.0.3:587 and
// TLS from the first byte on 127.0.0.2:465 (loopback addresses of their own,
// so the standard ports are free for them).
class SmtpUpload : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    // Runs the peer script once in its "certs" mode to fill CertDir, so that the tests share one
    // CA and server key instead of making new ones each time. SetUp copies the three files from
    // here.
    static void SetUpTestSuite()
    {
        CertDir = new QTemporaryDir();
        TPeerProcess certs;
        ASSERT_TRUE(certs.StartPython(QStringLiteral("smtp_peer.py"), {QStringLiteral("certs"), CertDir->path()}))
            << certs.Output().toStdString();
    }
    // Deleting the QTemporaryDir also removes the folder and the keys in it from the disk.
    static void TearDownTestSuite()
    {
        delete CertDir;
        CertDir = nullptr;
    }
    void SetUp() override
    {
        // The base fixture comes first because the paths below are built on FProgramDir.
        ProgramDirFixture::SetUp();
        // The reset has to precede the assignments below, or it would wipe the account and the
        // sender again.
        Store.ResetConnectorSettings();
        TrustTestCa();
        // The closing slash matters: Mail() and the tests append bare file names to this path.
        FMailDir = FProgramDir + QStringLiteral("mail/");
        QDir().mkpath(FMailDir);
        // The peer gets its certificate and key from FMailDir, the same folder it writes the
        // messages to. The client reads its CA from CertDir, so a test can change one side without
        // the other.
        for (const char* file : {"ca.pem", "server.pem", "key.pem"})
            QFile::copy(CertDir->filePath(QLatin1String(file)), FMailDir + QLatin1String(file));
        ConnectorSettings.SmtpUserName = QStringLiteral("mailer");
        ConnectorSettings.SmtpPassword = QStringLiteral("pa55word");
        ConnectorSettings.UploadFromAddr = QStringLiteral("connector@store.example");
        ConnectorSettings.UploadFromName = QStringLiteral("Store Connector");
        StartTestLog();
        FBatch = FProgramDir + QStringLiteral("ABC.csv");
        // The third row starts with two bytes that are not valid UTF-8, and the rows end in CR LF.
        // A text conversion anywhere on the way would change the content, and the byte-for-byte
        // comparison of the attachment would fail.
        FContent = "400000000001,5\r\n400000000002,0\r\n\xE9\xFF,3\r\n";
        WriteBytes(FBatch, FContent);
    }
    void TearDown() override { ProgramDirFixture::TearDown(); }
    // This setting is the client's only reason to accept the test server:
    // AnUntrustedCertificateStopsTheMessage removes it and the TLS set-up fails.
    void TrustTestCa() { SetProductSetting(QStringLiteral("CACertificateFile"), CertDir->filePath(QStringLiteral("ca.pem"))); }
    // Starts the peer with the same user and password that SetUp stores in ConnectorSettings; the
    // two pairs must stay equal or the logins fail. AMode is "starttls", "implicit" or "plain".
    void StartServer(const char* AHost, int APort, const char* AMode)
    {
        ASSERT_TRUE(FServer.StartPython(QStringLiteral("smtp_peer.py"),
                                        {QStringLiteral("serve"), FMailDir, QLatin1String(AHost), QString::number(APort),
                                         QLatin1String(AMode), QStringLiteral("mailer"), QStringLiteral("pa55word")}))
            << FServer.Output().toStdString();
        // The host is stored without a port, so the client derives the port from SmtpUseTls: 587
        // when it is set, 465 when it is not. A test that needs another port overwrites this value
        // with "host:port".
        ConnectorSettings.SmtpHost = QLatin1String(AHost);
    }
    // Reads one of the files kept for message AIndex, counted from 1; Mail(1, "env") reads
    // mail-1.env. Line ends become a bare LF so that the expectations can be written with "\n".
    QString Mail(int AIndex, const char* AExt) const
    {
        return ReadText(FMailDir + QStringLiteral("mail-%1.%2").arg(AIndex).arg(QLatin1String(AExt)))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    // One header value of mail-AIndex.hdr, e.g. "FromName".
    QString Header(int AIndex, const QString& AName) const
    {
        // The equals sign is part of the comparison, so asking for "From" does not find the line
        // "FromName=...". The first match wins, and a name that is not there gives an empty
        // string.
        for (const QString& line : Mail(AIndex, "hdr").split(QLatin1Char('\n')))
            if (line.startsWith(AName + QLatin1Char('=')))
                return line.mid(AName.size() + 1);
        return {};
    }
    // Returns bare file names such as mail-1.att0-ABC.csv, sorted by name. The dot after the
    // number keeps message 1 apart from message 10.
    QStringList Attachments(int AIndex) const
    {
        return QDir(FMailDir).entryList({QStringLiteral("mail-%1.att*").arg(AIndex)}, QDir::Files, QDir::Name);
    }
    // A pointer, so that the folder is created and removed by the suite's own hooks and not during
    // static initialisation and exit.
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
    // SmtpEndPoint takes the values from the settings here, so the host and SmtpUseTls must be set
    // before this line.
    TKestrelSMTP smtp(SmtpEndPoint(ConnectorSettings));
    // The recipient list has a blank after the first comma and a comma at its end. The envelope
    // must still show the two bare addresses directly after each other.
    smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("one@example.com, two@example.com,"));

    const QString envelope = Mail(1, "env");
    EXPECT_TRUE(envelope.contains(QStringLiteral("from=connector@store.example\n")));
    EXPECT_TRUE(envelope.contains(QStringLiteral("to=one@example.com\nto=two@example.com\n")));
    EXPECT_TRUE(envelope.contains(QStringLiteral("tls=True")));
    const QString headers = Mail(1, "hdr");
    EXPECT_TRUE(headers.contains(QStringLiteral("Subject=Inventory feed from ABC\n")));
    EXPECT_TRUE(headers.contains(QStringLiteral("From=Store Connector <connector@store.example>\n"))) << headers.toStdString();
    // The body names the batch by its full path, while the attachment below carries the file name
    // alone.
    EXPECT_TRUE(Mail(1, "body").contains(FBatch));
    ASSERT_EQ(Attachments(1), QStringList{QStringLiteral("mail-1.att0-ABC.csv")});
    EXPECT_EQ(ReadBytes(FMailDir + QStringLiteral("mail-1.att0-ABC.csv")), FContent);
    // The log level is padded to a fixed column, so the blanks are part of the search text. They
    // keep the word ERROR inside a message from matching.
    EXPECT_FALSE(Log().contains(QStringLiteral(" ERROR   |")));
}

// The transport sends as its end-point says, whatever the settings hold.
TEST_F(SmtpUpload, TheEndPointGivenIsUsedAndNotTheSettings)
{
    StartServer("127.0.0.3", vk::SubmissionPort, "starttls");
    // This has to come after StartServer, which writes the host into the settings.
    Store.ResetConnectorSettings();  // no server, no account, no sender
    TKestrelEndPoint endPoint;
    // The host is given without a port, so StartTls alone leads the client to 587, where the peer
    // listens.
    endPoint.HostText = QStringLiteral("127.0.0.3");
    endPoint.Username = QStringLiteral("mailer");
    endPoint.Password = QStringLiteral("pa55word");
    endPoint.StartTls = true;
    endPoint.FromAddr = QStringLiteral("feed@store.example");
    endPoint.FromName = QStringLiteral("Feed");
    TKestrelSMTP smtp(endPoint);
    smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("ops@example.com"));
    EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("from=feed@store.example\n")));
    EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("tls=True")));
    EXPECT_TRUE(Mail(1, "hdr").contains(QStringLiteral("From=Feed <feed@store.example>\n")));
}

TEST_F(SmtpUpload, ImplicitTlsOnPort465)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    // SmtpUseTls keeps the value the reset gave it. With it unset, the client uses TLS from the
    // first byte and port 465.
    TKestrelSMTP smtp(SmtpEndPoint(ConnectorSettings));
    // The code XYZ differs from the file name ABC.csv, which shows that the subject comes from
    // this argument and the attachment's name from the path.
    smtp.TransmitBatch(FBatch, QStringLiteral("XYZ"), QStringLiteral("ops@example.com"));
    EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("tls=True")));
    EXPECT_TRUE(Mail(1, "hdr").contains(QStringLiteral("Subject=Inventory feed from XYZ\n")));
    EXPECT_EQ(ReadBytes(FMailDir + QStringLiteral("mail-1.att0-ABC.csv")), FContent);
}

TEST_F(SmtpUpload, ARejectedRecipientReachesTheCallerWithTheReply)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    TKestrelSMTP smtp(SmtpEndPoint(ConnectorSettings));
    try {
        smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("reject@example.com"));
        FAIL() << "the message was accepted";
    } catch (const vk::ESmtpReplyError& e) {
        // A reply in the 500 range is a permanent refusal in SMTP, so the same message must not be
        // queued for another attempt; the transient check below holds the code to that.
        EXPECT_EQ(e.ReplyCode(), 550);
        EXPECT_TRUE(e.Reply().contains(QStringLiteral("Recipient rejected"))) << e.Reply().toStdString();
        EXPECT_FALSE(IsTransientUploadFailure(e));
    }
    EXPECT_TRUE(Attachments(1).isEmpty());
    const QString log = Log();
    const QStringList errors = Messages(LogLines(LogFile(QStringLiteral("UnitTest")))).filter(QStringLiteral("ESmtpReplyError in TKestrelSMTP.TransmitBatch"));
    // The size is asserted, not just expected, because errors[0] and errors[1] are read next.
    ASSERT_EQ(errors.size(), 2) << log.toStdString();
    // The second line names the step, with the server and port.
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("ESmtpReplyError in TKestrelSMTP.TransmitBatch while sending the batch to 127.0.0.2:465: ")))
        << errors[1].toStdString();
    // The order in the log is fixed: the first line stands before the critical section is left and
    // the second after it. The first search looks for the earliest place and the second for the
    // latest, since both lines share their opening words.
    EXPECT_LT(log.indexOf(errors[0]), log.indexOf(QStringLiteral("Leaving critical section")));
    EXPECT_GT(log.lastIndexOf(errors[1]), log.indexOf(QStringLiteral("Leaving critical section")));
    // The caller logs the failure as its one ERROR; these are details.
    EXPECT_FALSE(log.contains(QStringLiteral(" ERROR   |"))) << log.toStdString();
}

// The message says what failed: the login, or a server that offers no TLS.
TEST_F(SmtpUpload, ARefusedLoginAndAServerWithoutTlsAreToldAsSuch)
{
    // One way to fail before any message is handed over: the peer's mode, the password the client
    // uses and the start of the expected message.
    struct Case {
        const char* name;
        const char* mode;
        const char* password;
        const char* message;
    };
    const Case cases[] = {
        {"wrong password", "starttls", "wrong", "The mail server refused the login: 535"},
        {"no TLS offered", "plain", "pa55word", "The mail server 127.0.0.3:587 offers no TLS (STARTTLS), and the connector sends mail only over TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer("127.0.0.3", vk::SubmissionPort, c.mode);
        ConnectorSettings.SmtpUseTls = true;
        // Set in each pass, so the wrong password of the first case does not carry over into the
        // second.
        ConnectorSettings.SmtpPassword = QLatin1String(c.password);
        TKestrelSMTP smtp(SmtpEndPoint(ConnectorSettings));
        try {
            smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("ops@example.com"));
            // Not FAIL(), which would leave the test at once and skip both the second case and the
            // Stop() that frees the port.
            ADD_FAILURE() << "sent";
        } catch (const std::exception& e) {
            // Only the start is compared, because what follows the code 535 is the server's own
            // wording.
            EXPECT_TRUE(vk::ExceptionMessage(e).startsWith(QLatin1String(c.message))) << vk::ExceptionMessage(e).toStdString();
        }
        EXPECT_FALSE(QFile::exists(FMailDir + QStringLiteral("mail-1.env")));
        FServer.Stop();
    }
}

TEST_F(SmtpUpload, AnUntrustedCertificateStopsTheMessage)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    // Only the client loses its CA here; the peer keeps presenting the same certificate.
    RemoveProductSetting(QStringLiteral("CACertificateFile"));
    // The uploader reports a failed send as EKestrelMailError with host and port, whereas
    // TKestrelSMTP on its own lets the vk exceptions through.
    TMailBatchUploader mail(SmtpEndPoint(ConnectorSettings));
    try {
        mail.Send({FBatch, QFileInfo(FBatch).fileName(), QStringLiteral("ABC"), QStringLiteral("ops@example.com")});
        FAIL() << "sent";
    } catch (const EKestrelMailError& e) {
        EXPECT_FALSE(IsTransientUploadFailure(e));  // trying again will not make the certificate trusted
        EXPECT_EQ(UploadFailureKind(e), TUploadFailureKind::Certificate) << e.Message().toStdString();
        EXPECT_EQ(e.Host(), QStringLiteral("127.0.0.2"));
        EXPECT_EQ(e.Port(), vk::ImplicitTlsPort);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("TLS could not be set up with the mail server 127.0.0.2:465: ")))
            << e.Message().toStdString();
    }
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
        // FAIL() returns from the test, so the silent call at the end runs only after this one has
        // failed as expected.
        FAIL() << "no failure";
    } catch (const vk::EMailSendError& e) {
        // The report's title names what happened, not an internal error.
        const QString report = e.Message();
        // The lines of the report are parted by a bare CR, which is why the expected texts hold
        // "\r" without "\n".
        EXPECT_TRUE(report.startsWith(QStringLiteral("MAIL NOT SENT: The mail server 127.0.0.1:%1 did not answer in time (time-out)\r")
                                          .arg(silent.serverPort())))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Mail send failed, probably due to an invalid mail configuration.\r"
                                                   "The mail function returned the message, \"")));
        // The sender and recipient are repeated as they were passed in. The reply reads "(none)"
        // because the connection never delivered a line.
        EXPECT_TRUE(report.contains(QStringLiteral("\r\r          From: A <a@example.com>\r          To: b@example.com\r"
                                                   "          Subj: Subject line\r          Timeout: 10000"
                                                   "          Transaction reply: (none)")))
            << report.toStdString();
    }
    // The worst case is a full connect time-out followed by a full read time-out; the 5000 ms on
    // top allow for a slow machine.
    EXPECT_LT(timer.elapsed(), vk::MailConnectTimeoutMs + vk::MailReadTimeoutMs + 5000);

    // Silent: the same failure is swallowed.
    vk::SendEmail(QStringLiteral("127.0.0.1"), QString(), QString(), QStringLiteral("a@example.com"), QString(),
                  QStringLiteral("b@example.com"), QString(), {}, false, nullptr, true, silent.serverPort(), false);
}

TEST_F(SmtpUpload, MissingAttachmentsAreLeftOutAndNoHostSendsNothing)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    // The missing file stands first on purpose: the one that exists must then be numbered att0, so
    // a skipped file leaves no gap.
    const QStringList files{FProgramDir + QStringLiteral("missing.csv"), FBatch};
    vk::SendEmail(QStringLiteral("127.0.0.2"), QStringLiteral("mailer"), QStringLiteral("pa55word"), QStringLiteral("a@example.com"),
                  QStringLiteral("A"), QStringLiteral("b@example.com"), QStringLiteral("S"), {QStringLiteral("line 1"), QStringLiteral("line 2")},
                  false, &files, false, 0, true);
    EXPECT_EQ(Attachments(1), QStringList{QStringLiteral("mail-1.att0-ABC.csv")});
    EXPECT_TRUE(Mail(1, "body").contains(QStringLiteral("line 1\nline 2"))) << Mail(1, "body").toStdString();

    // With debugging on and a logger given, SendEmail writes its parameters to the log even though
    // the empty host means nothing is sent.
    vk::TMailOptions debug;
    debug.DebugSmtp = true;
    debug.ParameterLogger = vk::AppLogger();
    vk::SendEmail(QString(), QStringLiteral("mailer"), QStringLiteral("pa55word"), QStringLiteral("a@example.com"), QString(),
                  QStringLiteral("b@example.com"), QString(), {}, false, nullptr, false, 0, true, debug);
    // The first call produced message 1, so a second delivery would have appeared as mail-2.env.
    EXPECT_FALSE(QFile::exists(FMailDir + QStringLiteral("mail-2.env")));
    const QString log = Log();
    // Rebuilds one parameter line as it stands in the log. "SendEmail" has 9 characters and 41
    // blanks follow, which makes a column of 50. The name is filled with dots to 30: "
    // APassword" has 14 characters and gets 16 dots.
    const auto line = [](const char* AName, const char* AValue) {
        return QStringLiteral("|SendEmail") + QString(41, QLatin1Char(' ')) + QStringLiteral("| ") +
               QString::fromLatin1(AName).leftJustified(30, QLatin1Char('.')) + QLatin1String(AValue) + QStringLiteral("\r\n");
    };
    EXPECT_TRUE(log.contains(line("     APassword", "******** etc"))) << log.toStdString();
    // The call passed port 0, so the logged 465 is the port worked out from the TLS mode.
    EXPECT_TRUE(log.contains(line("     APortVal", "465")));
    EXPECT_TRUE(log.contains(line("     AUsername", "mailer")));
    // Even the first characters of the password must not appear anywhere in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("pa5")));
}

TEST_F(SmtpUpload, APortNamedWithTheServerOverridesThePortOfTheTlsMode)
{
    const int port = FreePort();
    // The cases cannot be compile-time constants, because the free port is known only at run time.
    struct {
        const char* Host;
        int Port;
        const char* Mode;
        bool UseStartTls;
    } const cases[] = {
        {"127.0.0.1", port, "starttls", false},  // would be 465 with TLS from the first byte
        {"127.0.0.1", port, "starttls", true},   // would be 587
        {"127.0.0.2", vk::ImplicitTlsPort, "implicit", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        StartServer(c.Host, c.Port, c.Mode);
        ConnectorSettings.SmtpHost = QStringLiteral("%1:%2").arg(QLatin1String(c.Host)).arg(c.Port);
        // A port written with the host decides the mode as well: 465 means TLS from the first
        // byte, and the other port uses STARTTLS. The first case leaves the flag unset and still
        // needs STARTTLS; the third sets it and still needs implicit TLS.
        ConnectorSettings.SmtpUseTls = c.UseStartTls;
        TKestrelSMTP smtp(SmtpEndPoint(ConnectorSettings));
        EXPECT_EQ(smtp.Host, QLatin1String(c.Host));
        EXPECT_EQ(smtp.Port, c.Port);
        smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("ops@example.com"));
        EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("tls=True")));
        EXPECT_EQ(ReadBytes(FMailDir + QStringLiteral("mail-1.att0-ABC.csv")), FContent);
        FServer.Stop();
        // The next peer numbers its messages from 1 again, so old files could pass for new
        // results. The pattern leaves the certificate files in the same folder alone.
        for (const QString& file : QDir(FMailDir).entryList({QStringLiteral("mail-*")}, QDir::Files))
            QFile::remove(FMailDir + file);
    }
}

TEST_F(SmtpUpload, TheSenderNameArrivesAsWrittenWhateverItHolds)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    // Plain words, quotes, characters with a meaning in address syntax, a backslash, Latin and
    // Japanese text, and a name that a reader would wrongly decode if it were sent as it is.
    const QString names[] = {
        QStringLiteral("Store Connector"),
        QStringLiteral("Kestrel \"Main\" Store"),
        QStringLiteral("Smith, John (Ops) <night shift>"),
        QStringLiteral("Back\\slash;"),
        QStringLiteral("M\u00fcller & S\u00f6hne"),
        QStringLiteral("\u65e5\u672c\u306e\u5e97 \"Tokyo\""),
        QStringLiteral("=?UTF-8?B?QUJD?="),  // a name that only looks encoded
    };
    int index = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Raised before the send, since one peer serves the whole loop and counts its messages
        // from 1.
        ++index;
        vk::SendEmail(QStringLiteral("127.0.0.2"), QStringLiteral("mailer"), QStringLiteral("pa55word"),
                      QStringLiteral("connector@store.example"), name, QStringLiteral("ops@example.com"), QStringLiteral("S"),
                      {QStringLiteral("body")}, false, nullptr, false, 0, true);
        EXPECT_EQ(Header(index, QStringLiteral("FromName")), name);
        EXPECT_EQ(Header(index, QStringLiteral("FromAddr")), QStringLiteral("connector@store.example"));
        // The header check above works on the decoded name and cannot see how it was written, so
        // the quoting is checked on the raw message.
        const QString raw = Mail(index, "eml");
        const qsizetype from = raw.indexOf(QStringLiteral("\nFrom: "));
        // The match begins at the line break, so the line starts at from + 1. With from at 20 and
        // the next break at 60 the length is 60 - 20 - 1 = 39, which covers positions 21 to 59.
        const QString fromLine = raw.mid(from + 1, raw.indexOf(QLatin1Char('\n'), from + 1) - from - 1);
        EXPECT_FALSE(fromLine.contains(QStringLiteral("\"=?"))) << fromLine.toStdString();  // no encoded word inside quotes
    }
}

// The words of an encoded display name, decoded and joined as RFC 2047 says
// (the blanks between encoded words do not count); each word is at most 75
// characters long.
QString DecodedWords(const QString& APhrase)
{
    // Matches only UTF-8 words in base64 form. A word in another form is passed over, and the
    // comparison with the name then fails.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QByteArray text;
    for (const QRegularExpressionMatch& m : word.globalMatch(APhrase)) {
        // The limit covers the whole word with its 12 characters of framing. That leaves 63, of
        // which 60 are usable in groups of four, so a word carries up to 45 bytes. EXPECT is
        // needed because ASSERT cannot be used in a function that returns a value.
        EXPECT_LE(m.capturedLength(), 75) << m.captured().toStdString();
        text += QByteArray::fromBase64(m.captured(1).toLatin1());
    }
    // The bytes of all words are joined before the UTF-8 is decoded, so it makes no difference
    // here where the name was cut.
    return QString::fromUtf8(text);
}

TEST_F(SmtpUpload, ALongSenderNameIsSplitIntoShortEncodedWords)
{
    StartServer("127.0.0.2", vk::ImplicitTlsPort, "implicit");
    // Mixes characters of one to four bytes. One round takes 26 bytes, so six rounds less the
    // trimmed blank make 155, which needs at least four words of up to 45 bytes.
    const QString name = QStringLiteral("\u00c4\u00d6\u00dc \u00e4\u00f6\u00fc \u00df \u20ac \U0001F985 ").repeated(6).trimmed();
    vk::SendEmail(QStringLiteral("127.0.0.2"), QStringLiteral("mailer"), QStringLiteral("pa55word"), QStringLiteral("connector@store.example"),
                  name, QStringLiteral("ops@example.com"), QStringLiteral("S"), {QStringLiteral("body")}, false, nullptr, false, 0, true);
    const QString raw = Mail(1, "eml");
    // The 7 is the length of the search text, counting the line break and the blank.
    const qsizetype from = raw.indexOf(QStringLiteral("\nFrom: ")) + 7;
    // The phrase ends at the address and not at a line break, because a long header is folded over
    // several lines.
    const QString phrase = raw.mid(from, raw.indexOf(QStringLiteral(" <connector@store.example>"), from) - from);
    EXPECT_GT(phrase.count(QStringLiteral("=?UTF-8?B?")), 1) << phrase.toStdString();
    EXPECT_EQ(DecodedWords(phrase), name) << phrase.toStdString();
    EXPECT_EQ(Header(1, QStringLiteral("FromAddr")), QStringLiteral("connector@store.example"));
}

TEST_F(SmtpUpload, AStopRequestEndsTheSending)
{
    QTcpServer silent;  // the kernel accepts the connection; nobody ever greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ConnectorSettings.SmtpHost = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    TKestrelSMTP smtp(SmtpEndPoint(ConnectorSettings));
    QElapsedTimer timer;
    timer.start();
    // Turns true one second after the timer started. It has to be in place before TransmitBatch,
    // which is held up by a server that never greets.
    smtp.AbortRequested = [&timer] { return timer.elapsed() >= 1000; };
    try {
        smtp.TransmitBatch(FBatch, QStringLiteral("ABC"), QStringLiteral("ops@example.com"));
        FAIL() << "sent";
    } catch (const vk::ETransferAborted& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Sending mail through 127.0.0.1:%1: transfer aborted: stop requested").arg(silent.serverPort()));
        // A requested stop must not be mistaken for a passing network problem, or the batch would
        // be sent again.
        EXPECT_FALSE(IsTransientUploadFailure(e));
    }
    EXPECT_LT(timer.elapsed(), 5000);  // the read time-out is 10 s
}

TEST_F(SmtpUpload, AServerThatCannotBeReachedMayBeTriedAgain)
{
    // Nobody listens on this port, so the connection is refused instead of running into a
    // time-out.
    const int closed = FreePort();
    ConnectorSettings.SmtpHost = QStringLiteral("127.0.0.1:%1").arg(closed);
    TMailBatchUploader mail(SmtpEndPoint(ConnectorSettings));
    try {
        mail.Send({FBatch, QFileInfo(FBatch).fileName(), QStringLiteral("ABC"), QStringLiteral("b@example.com")});
        FAIL() << "sent";
    } catch (const EKestrelMailError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1:%1").arg(closed))) << e.Message().toStdString();
        EXPECT_TRUE(IsTransientUploadFailure(e));
        // Together with the transient check this separates an unreachable server, which may come
        // back, from the certificate failure tested earlier.
        EXPECT_EQ(UploadFailureKind(e), TUploadFailureKind::Unreachable);
    }
}

}  // namespace
