/*
 * Exercises the support notifier end to end and the encrypted XML envelope on its own. In the
 * fixture tests a notifier posts to a local Python peer, which appends what it read to a
 * JSON-lines file and answers in the mode it was started with; the tests then compare that record
 * and the program's log with what was sent. A peer has to be started, and notices redirected to
 * its port, before anything is sent. The tests at the end need no peer: they encrypt and decrypt
 * requests and responses in memory with the same envelope key.
 */
#include "PeerProcess.h"
#include "TestSupport.h"
#include "uVkCurl.h"
#include "uVkRegistry.h"
#include "uVkAbstractRequest.h"
#include "uVkAbstractResponse.h"
#include "uVkCrypto.h"
#include "uVkNotifySupport.h"
#include "uVkStepContext.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>

#include <stdexcept>

using namespace testsupport;
using namespace vk;

namespace {

// Each test gets its own record path, log and peer object, so counts of requests and log lines
// start from zero in every test.
class SupportNotifier : public ProgramDirFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the record path is built on its program directory.
        ProgramDirFixture::SetUp();
        FRecord = FProgramDir + QStringLiteral("requests.jsonl");
        StartTestLog();
    }
    // AMode selects how the peer answers. A test may call this repeatedly; the redirect is
    // repeated each time because the new peer may listen on another port. ASSERT_TRUE returns from
    // the function it stands in, so this helper has to be void, and notices are not redirected
    // when the start fails.
    void StartDouble(const char* AMode)
    {
        ASSERT_TRUE(FDouble.StartPython(QStringLiteral("support_peer.py"), {EnvelopeKey(), FRecord, QString::fromLatin1(AMode)}))
            << FDouble.Output().toStdString();
        SendSupportNoticesTo(FDouble.Port());
    }
    // Reads the whole record afresh on each call, one object per line in the order written.
    // Skipping empty parts drops the piece after the final newline. A line that is not JSON
    // becomes an empty object instead of vanishing, so it still counts towards the size.
    QList<QJsonObject> Requests() const
    {
        QList<QJsonObject> out;
        for (const QString& line : ReadText(FRecord).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << QJsonDocument::fromJson(line.toUtf8()).object();
        return out;
    }
    // Values are recorded as arrays because an element name can occur more than once, as ClientID
    // does. A missing name gives an empty array, whose out-of-range at(0) is undefined and reads
    // as an empty string, so a comparison fails without crashing.
    static QString First(const QJsonObject& AObject, const char* AName) { return AObject[QLatin1String(AName)].toArray().at(0).toString(); }

    QString FRecord;
    TPeerProcess FDouble;
};

TEST_F(SupportNotifier, TheDoubleReadsTheEnvelopeAndItsAnswerIsRead)
{
    StartDouble("success");
    // Constructed only after StartDouble, since its URI has to carry the peer's port.
    TSupportNotifier notifier(QStringLiteral("KESTRELV9"), QStringLiteral("9.1.0.1"));
    EXPECT_EQ(notifier.URI(), QStringLiteral("http://127.0.0.1:%1").arg(FDouble.Port()));
    notifier.Alert(QStringLiteral("ABC"), 1, QStringLiteral("No successful uploads since \"Monday\""), QStringLiteral("CheckLastSuccessfulRun"));

    const QList<QJsonObject> requests = Requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject& r = requests[0];
    ASSERT_FALSE(r.contains(QStringLiteral("error"))) << r[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(r[QStringLiteral("path")].toString(), QStringLiteral("/"));
    EXPECT_EQ(r[QStringLiteral("root")].toString(), QStringLiteral("REQUEST"));
    EXPECT_EQ(r[QStringLiteral("RequestType")].toString(), QStringLiteral("rqLogRequest"));
    // Named elements in document order, without the fillers. ClientID stands both first and
    // eighth, which is why its array below has two entries and the caller's "ABC" is looked up at
    // index 1.
    const QStringList order = r[QStringLiteral("order")].toVariant().toStringList();
    EXPECT_EQ(order, (QStringList{"ClientID", "Timestamp", "EventDatetime", "Level", "LogType", "LogMessage", "Area",
                                  "ClientID", "ProductID", "Version"}));
    EXPECT_EQ(r[QStringLiteral("ClientID")].toArray().size(), 2);
    EXPECT_EQ(r[QStringLiteral("ClientID")].toArray().at(1).toString(), QStringLiteral("ABC"));
    // Double quotes in the message arrive as single quotes.
    EXPECT_EQ(First(r, "LogMessage"), QStringLiteral("No successful uploads since 'Monday'"));
    EXPECT_EQ(First(r, "LogType"), QStringLiteral("ALERT"));
    EXPECT_EQ(First(r, "Level"), QStringLiteral("1"));
    EXPECT_EQ(First(r, "Area"), QStringLiteral("CheckLastSuccessfulRun"));
    EXPECT_EQ(First(r, "ProductID"), QStringLiteral("KESTRELV9"));
    EXPECT_EQ(First(r, "Version"), QStringLiteral("9.1.0.1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{17}$)")).match(First(r, "Timestamp")).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}$)")).match(First(r, "EventDatetime")).hasMatch());
    // A filler after the attribute and after each of the ten elements.
    const QVariantList fillers = r[QStringLiteral("fillers")].toVariant().toList();
    const QVariantList fillerTexts = r[QStringLiteral("filler_texts")].toVariant().toList();
    ASSERT_EQ(fillers.size(), 11);
    for (int i = 0; i < fillers.size(); ++i) {
        // One letter plus seven more characters makes a filler name 8 long; the texts are 32 long
        // by the same count. NamedValues depends on the name length of 8 to tell fillers apart.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{7}$")).match(fillers[i].toString()).hasMatch());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{31}$")).match(fillerTexts[i].toString()).hasMatch());
    }
    EXPECT_FALSE(r[QStringLiteral("xml")].toString().contains(QLatin1Char('\n')));
    EXPECT_FALSE(r[QStringLiteral("xml")].toString().startsWith(QStringLiteral("<?xml")));
    // The match includes the column widths: the level field is padded and the next column is 50
    // blanks.
    EXPECT_TRUE(Log().contains(QStringLiteral("|  INFO    |") + QString(50, QLatin1Char(' ')) + QStringLiteral("| Support notification sent")));
}

TEST_F(SupportNotifier, EnvelopesOfEveryLengthAreTakenByTheDouble)
{
    // Messages of 0 to 7 characters give envelopes of every length modulo the
    // cipher block, so every amount of padding is sent once.
    StartDouble("success");
    TSupportNotifier notifier(QStringLiteral("KESTRELV9"), QStringLiteral("1"));
    for (int length = 0; length < 8; ++length)
        notifier.Info(QStringLiteral("ABC"), 1, QString(length, QLatin1Char('m')), QStringLiteral("A"));

    const QList<QJsonObject> requests = Requests();
    ASSERT_EQ(requests.size(), 8);
    // Eight different remainders come out only if the rest of the envelope keeps a constant
    // length, so that each extra "m" shifts the size by one. Fillers and time stamps are of fixed
    // width for that reason; a variable-width field would make two remainders coincide.
    QSet<int> blockRemainders;
    for (const QJsonObject& r : requests) {
        EXPECT_FALSE(r.contains(QStringLiteral("error"))) << r[QStringLiteral("error")].toString().toStdString();
        blockRemainders.insert(int(r[QStringLiteral("xml")].toString().toUtf8().size() % 8));
    }
    EXPECT_EQ(blockRemainders.size(), 8);
    EXPECT_EQ(Log().count(QStringLiteral("| Support notification sent")), 8);
}

// Posts ABody to the double as the notifier does and returns the answer.
QByteArray PostToDouble(int APort, const QByteArray& ABody)
{
    // libcurl does not copy the POSTFIELDS data, so ABody must stay alive until Perform returns.
    // The explicit size makes it send by length rather than up to a NUL, and the _LARGE option
    // needs exactly a curl_off_t.
    TCurlHandle http;
    QByteArray answer;
    const QByteArray url = QStringLiteral("http://127.0.0.1:%1/").arg(APort).toUtf8();
    http.RequireOpt(CURLOPT_URL, url.constData());
    http.RequireOpt(CURLOPT_POSTFIELDS, ABody.constData());
    http.RequireOpt(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ABody.size()));
    // The unary plus turns the lambda into a plain function pointer, the form libcurl calls. It
    // may be called several times per answer, hence the append, and returning any other count than
    // the bytes received makes libcurl abort the transfer.
    http.RequireOpt(CURLOPT_WRITEFUNCTION, +[](char* AData, size_t ASize, size_t ACount, void* AOut) {
        static_cast<QByteArray*>(AOut)->append(AData, qsizetype(ASize * ACount));
        return ASize * ACount;
    });
    http.RequireOpt(CURLOPT_WRITEDATA, &answer);
    EXPECT_EQ(http.Perform(), CURLE_OK);
    return answer;
}

TEST_F(SupportNotifier, TheDoubleRefusesAnEnvelopePaddedWithZeroBytes)
{
    StartDouble("success");
    TCrypt crypt(EnvelopeKey());
    const QString xml = QStringLiteral("<REQUEST RequestType=\"rqLogRequest\"><ClientID>ABC</ClientID></REQUEST>");
    // The text has 70 characters and 70 % 8 is 6, so each case below adds 2 characters to reach
    // 72, nine full blocks. The cases therefore differ only in which character pads.
    ASSERT_NE(xml.size() % 8, 0);
    struct Case {
        QString Padding;
        bool Taken;
    };
    // White space may follow the root element in XML, while a NUL is not an XML character at all.
    const Case cases[] = {
        {QString(8 - xml.size() % 8, QChar(0)), false},
        {QString(8 - xml.size() % 8, QLatin1Char(' ')), true},
    };
    for (const Case& c : cases) {
        // A whole number of blocks already: the cipher adds nothing to it.
        TAbstractResponse answer;
        ASSERT_TRUE(answer.SetAsString(QString::fromLatin1(PostToDouble(FDouble.Port(), crypt.EncStr(xml + c.Padding).toLatin1()))));
        EXPECT_EQ(answer.ResponseType() == TResponseType::rsSuccess, c.Taken) << answer.ResponseText().toStdString();
        // The record grows with each case, so the last entry belongs to the request just posted.
        EXPECT_EQ(Requests().constLast().contains(QStringLiteral("error")), !c.Taken);
    }
}

TEST_F(SupportNotifier, CharactersXmlCannotCarryReachTheDoubleAsReplacementCharacters)
{
    // A server's reply quoted in an exception message may hold control characters.
    StartDouble("success");
    // The literal keeps its embedded NUL because QStringLiteral takes the length from the array.
    // ESC, NUL and U+0004 are each replaced one for one; the tab is legal in XML and stays.
    TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1"))
        .Info(QStringLiteral("ABC"), 1, QStringLiteral("421 \u001b[0mclosing\u0000\u0004\tnow"), QStringLiteral("A"));
    const QList<QJsonObject> requests = Requests();
    ASSERT_EQ(requests.size(), 1);
    ASSERT_FALSE(requests[0].contains(QStringLiteral("error"))) << requests[0][QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(First(requests[0], "LogMessage"), QStringLiteral("421 \ufffd[0mclosing\ufffd\ufffd\tnow"));
}

TEST_F(SupportNotifier, ExceptionEventsCarryClassAndMessage)
{
    StartDouble("success");
    TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1.0.0.0"))
        .Exc(QStringLiteral("ABC"), std::runtime_error("disk full"), QStringLiteral("ScanInventory while writing"));
    const QList<QJsonObject> requests = Requests();
    ASSERT_EQ(requests.size(), 1);
    // The message is the exception's class name, a colon and its what() text. Exception events go
    // out with level 0.
    EXPECT_EQ(First(requests[0], "LogMessage"), QStringLiteral("std::runtime_error: disk full"));
    EXPECT_EQ(First(requests[0], "LogType"), QStringLiteral("EXCEPTION"));
    EXPECT_EQ(First(requests[0], "Level"), QStringLiteral("0"));
}

TEST_F(SupportNotifier, AnExceptionEventSaysWhereTheFailureWasRaised)
{
    StartDouble("success");
    // The step context is destroyed while the stack unwinds, before the handler runs, so the place
    // of failure has to be remembered beyond the context's lifetime for Exc to report it.
    const auto raise = [] {
        vk::TStepContext transmit(QStringLiteral("Connector.TransmitBatch"), QStringLiteral("sending the batch by e-mail"));
        throw vk::Exception(QStringLiteral("550 refused"));
    };
    try {
        raise();
    } catch (const std::exception& e) {
        // Both calls pass the same exception and differ only in the area, so the area alone
        // decides whether the "(raised at ...)" suffix is added.
        TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1.0.0.0")).Exc(QStringLiteral("ABC"), e, QStringLiteral("ScanInventory"));
        TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1.0.0.0"))
            .Exc(QStringLiteral("ABC"), e, QStringLiteral("Connector.TransmitBatch while sending the batch by e-mail"));
    }
    const QList<QJsonObject> requests = Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(First(requests[0], "LogMessage"),
              QStringLiteral("Exception: 550 refused (raised at Connector.TransmitBatch while sending the batch by e-mail)"));
    EXPECT_EQ(First(requests[1], "LogMessage"), QStringLiteral("Exception: 550 refused"));  // the area says it already
}

TEST_F(SupportNotifier, FailuresAreLoggedAndNeverRaised)
{
    // Four failures in a row share one log: a refusal, an unreadable answer, an empty answer and a
    // refused connection. An exception escaping from any of these calls would fail the test before
    // the log is examined.
    StartDouble("failure");
    TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1")).Info(QStringLiteral("ABC"), 1, QStringLiteral("m"), QStringLiteral("A"));
    StartDouble("garbage");
    TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1")).Info(QStringLiteral("ABC"), 1, QStringLiteral("m"), QStringLiteral("A"));
    StartDouble("empty");
    TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1")).Info(QStringLiteral("ABC"), 1, QStringLiteral("m"), QStringLiteral("A"));
    FDouble.Stop();
    // Nobody listening on the port any more.
    TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1")).Error(QStringLiteral("ABC"), QStringLiteral("m"), QStringLiteral("A"));

    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("| Support notification failed: Rejected by the double\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("in TAbstractRequest.SetAsString while loading XML: The envelope is not XML")));
    // Matching up to the line end proves that the text after the colon is empty: an answer that
    // could not be read leaves no response text to quote.
    EXPECT_TRUE(log.contains(QStringLiteral("| Support notification failed: \r\n")));  // after the garbage answer
    EXPECT_TRUE(log.contains(QStringLiteral("in TSupportNotifier.Log: The registration server is down for maintenance. Please try again later.")));
    // The port is still asked for after Stop, so the peer object has to remember it.
    EXPECT_TRUE(log.contains(QStringLiteral("in TSupportNotifier.Log: Posting to http://127.0.0.1:%1 failed: ").arg(FDouble.Port())));
    EXPECT_FALSE(log.contains(QStringLiteral("Support notification sent")));
}

TEST_F(SupportNotifier, AServiceThatNeverAnswersIsGivenUpWithinTheTimeOuts)
{
    // The connection itself succeeds, so it is the wait for an answer that must run out, not the
    // connect time-out.
    QTcpServer silent;  // accepts connections (the kernel does) but never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SendSupportNoticesTo(silent.serverPort());
    QElapsedTimer timer;
    timer.start();
    TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("1")).Info(QStringLiteral("ABC"), 1, QStringLiteral("m"), QStringLiteral("A"));
    EXPECT_LT(timer.elapsed(), TSupportNotifier::ConnectTimeoutMs + 5 * TSupportNotifier::ReadTimeoutMs);
    EXPECT_TRUE(Log().contains(QStringLiteral("in TSupportNotifier.Log: Posting to")));
}

// Maps tag to text for the direct children of the root, leaving out tags of eight characters so
// that random filler names do not disturb a comparison. XML that does not parse records a failure
// and gives an empty map, because a function returning a value cannot use ASSERT.
QMap<QString, QString> NamedValues(const QString& AXml)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(AXml));
    QMap<QString, QString> values;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName().size() != 8)  // filler names are 8 characters, no named element is
            values.insert(e.tagName(), e.text());
    return values;
}

TEST(SupportEnvelope, TwoEnvelopesOfOneRequestDifferButCarryTheSameValues)
{
    TLogRequest request;
    request.SetClientID(QStringLiteral("ABC"));
    request.EventDatetime = QStringLiteral("03/05/2024 14:30:00.000");
    request.Level = 1;
    request.LogType = QStringLiteral("INFO");
    request.LogMessage = QStringLiteral("<tag> & text");
    request.Area = QStringLiteral("A");
    request.ProductID = QStringLiteral("KESTRELV9");
    request.Version = QStringLiteral("1");
    const QString first = request.GetAsString();
    const QString second = request.GetAsString();
    // Each GetAsString call builds a new envelope, and the random fillers make the two differ.
    EXPECT_NE(first, second);
    TCrypt crypt(EnvelopeKey());
    QMap<QString, QString> a = NamedValues(crypt.DecStr(first));
    QMap<QString, QString> b = NamedValues(crypt.DecStr(second));
    // The time stamp may differ between the two builds, so it is taken out. EventDatetime stays in
    // the comparison because the test sets it.
    a.remove(QStringLiteral("Timestamp"));
    b.remove(QStringLiteral("Timestamp"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.value(QStringLiteral("LogMessage")), QStringLiteral("<tag> & text"));

    // A request envelope read back as a request.
    TLogRequest copy;
    ASSERT_TRUE(copy.SetAsString(first));
    EXPECT_EQ(copy.LogMessage, request.LogMessage);
    EXPECT_EQ(copy.ClientID(), QStringLiteral("ABC"));
    EXPECT_EQ(copy.RequestType(), TRequestType::rqLogRequest);
}

TEST(SupportEnvelope, ValuesReadBackWithCharactersXmlCannotCarryReplaced)
{
    struct Case {
        QString Value;
        QString ReadBack;
    };
    // XML allows neither most control characters nor U+FFFE and U+FFFF, and each is replaced by
    // one U+FFFD, so lengths are kept. The "z" keeps the two surrogates from forming a pair,
    // whereas the emoji is a proper pair and survives. Parsers turn a raw "\r\n" or "\r" into
    // "\n", so the last case also shows that carriage returns are written in a form that escapes
    // this.
    const Case cases[] = {
        // fuzz_support_response's input (fuzz/findings/support_response) held NULs.
        {QStringLiteral("a\u0001b\u0000c\u001f"), QStringLiteral("a\ufffdb\ufffdc\ufffd")},
        {QStringLiteral("x\ufffey\uffff"), QStringLiteral("x\ufffdy\ufffd")},
        {QString(QChar(0xD800)) + QStringLiteral("z") + QChar(0xDC00), QStringLiteral("\ufffdz\ufffd")},  // unpaired surrogates
        {QStringLiteral("\U0001F600 <&> \t|\r\n|\r"), QStringLiteral("\U0001F600 <&> \t|\r\n|\r")},         // kept as they are
    };
    for (const Case& c : cases) {
        // New objects for each case, so that nothing read back can be left over from the one
        // before.
        TLogRequest request;
        request.SetClientID(c.Value);
        request.LogMessage = c.Value;
        TLogRequest back;
        ASSERT_TRUE(back.SetAsString(request.GetAsString())) << request.BuildXml().toStdString();
        EXPECT_EQ(back.LogMessage, c.ReadBack);
        EXPECT_EQ(back.ClientID(), c.ReadBack);
    }
}

TEST(SupportEnvelope, ResponsesAreReadFromRequestOrResponseRoots)
{
    TCrypt crypt(EnvelopeKey());
    TAbstractResponse response;
    // A null request is accepted and yields response number 400.
    response.AssignFromRequest(nullptr);
    EXPECT_EQ(response.ResponseNo(), 400);
    ASSERT_TRUE(response.SetAsString(crypt.EncStr(QStringLiteral(
        "<RESPONSE><ClientID>X</ClientID><ResponseText>ok</ResponseText><ResponseType>rsSuccess</ResponseType></RESPONSE>"))));
    EXPECT_EQ(response.ResponseType(), TResponseType::rsSuccess);
    EXPECT_EQ(response.ClientID(), QStringLiteral("X"));
    // The same object is read into again: an unknown type name still counts as a successful read,
    // but replaces the earlier rsSuccess with rsInvalid.
    ASSERT_TRUE(response.SetAsString(crypt.EncStr(QStringLiteral("<REQUEST><ResponseType>rsWhatever</ResponseType></REQUEST>"))));
    EXPECT_EQ(response.ResponseType(), TResponseType::rsInvalid);
    // The first text decrypts properly but is not XML, the second is not even hex; both are
    // reported by a false return rather than an exception.
    EXPECT_FALSE(response.SetAsString(crypt.EncStr(QStringLiteral("plain text"))));
    EXPECT_FALSE(response.SetAsString(QStringLiteral("not hex at all")));
}

}  // namespace
