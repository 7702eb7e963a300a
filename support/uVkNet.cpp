#include "uVkNet.h"

#include "uVkCurl.h"
#include "uVkHostPort.h"
#include "uVkLogging.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <memory>

namespace vk {


namespace {

// What a refusal was about: the login (530, 534, 535) or the message.
QString RefusalText(int ACode)
{
    const bool login = ACode == 530 || ACode == 534 || ACode == 535;
    return login ? QStringLiteral("The mail server refused the login: ") : QStringLiteral("The mail server refused the message: ");
}

}  // namespace

ESmtpReplyError::ESmtpReplyError(int ACode, const QString& AReply) : Exception(RefusalText(ACode) + AReply), FCode(ACode), FReply(AReply)
{
}

namespace {

// Header texts come from settings and callers: a line break would start a new header.
QString HeaderSafe(const QString& AText)
{
    QString text = AText;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool IsAscii(const QString& AText)
{
    return std::all_of(AText.cbegin(), AText.cend(), [](QChar c) { return c.unicode() < 128; });
}

// Encoded words (RFC 2047, UTF-8, base64) of at most 75 characters each,
// split between characters, separated by blanks.
QString EncodedWords(const QString& AText)
{
    constexpr qsizetype MaxBytesPerWord = 45;  // 60 characters of base64
    QStringList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < AText.size();) {
        const qsizetype length = AText.at(i).isHighSurrogate() && i + 1 < AText.size() ? 2 : 1;
        const QByteArray character = AText.mid(i, length).toUtf8();
        if (chunk.size() + character.size() > MaxBytesPerWord) {
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
            chunk.clear();
        }
        chunk += character;
        i += length;
    }
    if (!chunk.isEmpty())
        words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
    return words.join(QLatin1Char(' '));
}

// Unstructured header text (the subject): as it is, or encoded words.
QString EncodedWord(const QString& AText)
{
    return IsAscii(AText) && !AText.contains(QStringLiteral("=?")) ? AText : EncodedWords(AText);
}

// Letters, digits and the other characters an atom may hold, and blanks between atoms.
bool IsAtomTextOrBlank(QChar AChar)
{
    static const QString others = QStringLiteral("!#$%&'*+-/=?^_`{|}~ ");
    return (AChar >= QLatin1Char('a') && AChar <= QLatin1Char('z')) || (AChar >= QLatin1Char('A') && AChar <= QLatin1Char('Z')) ||
           (AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9')) || others.contains(AChar);
}

// "Tue, 05 Mar 2024 14:30:00 -0500"
QString MailDate(const QDateTime& ANow)
{
    const int offset = ANow.offsetFromUtc() / 60;
    const int magnitude = offset < 0 ? -offset : offset;
    return QLocale::c().toString(ANow, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) +
           QStringLiteral("%1%2%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QStringList Recipients(const QString& AToAddr)
{
    QStringList out;
    for (const QString& part : AToAddr.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())  // an empty part would make the server refuse the whole message
            out << part.trimmed();
    return out;
}

void LogParameters(TVkLogger* logger, const QString& AHost, const QString& AUsername, const QString& APassword,
                   const QString& AFromAddr, const QString& AFromName, const QString& AToAddr, const QString& ASubject, bool AIsHTML,
                   bool ASilent, int APortVal, bool AUseSSL)
{
    if (!logger)
        return;
    const char* area = "SendEmail";
    auto value = [&](const char* AName, const QString& AValue) {
        logger->logvalue(9, AName, AValue, 30, LogType::Info, area);
    };
    auto flag = [](bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); };
    logger->logenter(9, area);
    value("     AHost", AHost);
    value("     AUsername", AUsername);
    value("     APassword", APassword.isEmpty() ? QString() : QStringLiteral("******** etc"));
    value("     AFromAddr", AFromAddr);
    value("     AFromName", AFromName);
    value("     AToAddr", AToAddr);
    value("     ASubject", ASubject);
    value("     AIsHTML", flag(AIsHTML));
    value("     ASilent", flag(ASilent));
    value("     APortVal", QString::number(APortVal));
    value("     AUseSSL", flag(AUseSSL));
}

bool IsTlsFailure(CURLcode ACode)
{
    switch (ACode) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// The server was not reached, or no TLS session came about with it.
bool IsConnectFailure(CURLcode ACode)
{
    switch (ACode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return true;
    default:
        return IsTlsFailure(ACode);
    }
}

QString FailureReport(const QString& AError, const QString& AFromName, const QString& AFromAddr, const QString& AToAddr,
                      const QString& ASubject, long AReadTimeoutMs, const TCurlHandle& AMail)
{
    const QChar cr(u'\r');
    QString text = QStringLiteral("Mail send failed, probably due to an invalid mail configuration.");
    text += cr + QStringLiteral("The mail function returned the message, \"") + AError + QStringLiteral(".\"");
    text += cr;
    text += cr;
    text += QStringLiteral("          From: ") + AFromName + QStringLiteral(" <") + AFromAddr + QStringLiteral(">") + cr;
    text += QStringLiteral("          To: ") + AToAddr + cr;
    text += QStringLiteral("          Subj: ") + ASubject + cr;
    text += QStringLiteral("          Timeout: ") + QString::number(AReadTimeoutMs) +
            (AReadTimeoutMs == 0 ? QStringLiteral("(disabled)") : QString());
    text += QStringLiteral("          Transaction reply: ") +
            (AMail.ResponseCode() == 0 ? QStringLiteral("(none)") : AMail.CodeReply());
    return text;
}

// What happened, in a few words, for the title of the error report.
QString MailFailureTitle(CURLcode ACode, const QString& AHost, int APort)
{
    const QString server = QStringLiteral("%1:%2").arg(AHost).arg(APort);
    switch (ACode) {
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The mail server %1 did not answer in time (time-out)").arg(server);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("The connection to the mail server %1 broke off").arg(server);
    default:
        return QStringLiteral("The mail server %1 did not take the message").arg(server);
    }
}

}  // namespace

QString MailboxDisplayName(const QString& AName)
{
    if (!IsAscii(AName) || AName.contains(QStringLiteral("=?")))
        return EncodedWords(AName);
    const bool plain = !AName.startsWith(QLatin1Char(' ')) && !AName.endsWith(QLatin1Char(' ')) &&
                       !AName.contains(QStringLiteral("  ")) && std::all_of(AName.cbegin(), AName.cend(), IsAtomTextOrBlank);
    if (plain)
        return AName;
    QString escaped = AName;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

int MailPort(int APortVal, const TMailOptions& AOptions)
{
    if (AOptions.ExplicitPort > 0)
        return AOptions.ExplicitPort;
    if (AOptions.UseStartTls)
        return SubmissionPort;
    return APortVal == 0 ? ImplicitTlsPort : APortVal;
}

void SendEmail(const QString& AHost, const QString& AUsername, const QString& APassword, const QString& AFromAddr,
               const QString& AFromName, const QString& AToAddr, const QString& ASubject, const QStringList& ABody,
               bool AIsHTML, const QStringList* AAttachments, bool ASilent, int APortVal, bool AUseSSL,
               const TMailOptions& AOptions)
{
    int port = APortVal == 0 ? ImplicitTlsPort : APortVal;
    if (AOptions.DebugSmtp)
        LogParameters(AOptions.ParameterLogger, AHost, AUsername, APassword, AFromAddr, AFromName, AToAddr, ASubject, AIsHTML,
                      ASilent, port, AUseSSL);
    if (AHost.isEmpty())
        return;

    TCurlHandle mail;
    mail.AbortRequested = AOptions.AbortRequested;
    const bool useTls = AUseSSL || AOptions.UseStartTls;
    port = MailPort(APortVal, AOptions);
    const bool implicitTls = useTls && port == ImplicitTlsPort;
    const QByteArray url =
        QStringLiteral("%1://%2:%3").arg(implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), UrlHost(AHost)).arg(port).toUtf8();
    mail.RequireOpt(CURLOPT_URL, url.constData());
    if (useTls) {
        mail.RequireOpt(CURLOPT_USE_SSL, long(CURLUSESSL_ALL), "require TLS for the whole session");  // never falls back to plain text
        ApplyCertificateSettings(mail);
    }
    const QByteArray user = AUsername.toUtf8();
    const QByteArray password = APassword.toUtf8();
    if (!AUsername.isEmpty()) {
        mail.RequireOpt(CURLOPT_USERNAME, user.constData());
        mail.RequireOpt(CURLOPT_PASSWORD, password.constData());
    }
    mail.RequireOpt(CURLOPT_CONNECTTIMEOUT_MS, MailConnectTimeoutMs);
    mail.RequireOpt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    mail.RequireOpt(CURLOPT_LOW_SPEED_TIME, MailReadTimeoutMs / 1000);

    const QByteArray from = (QLatin1Char('<') + HeaderSafe(AFromAddr).trimmed() + QLatin1Char('>')).toUtf8();
    mail.RequireOpt(CURLOPT_MAIL_FROM, from.constData());
    TCurlSlistPtr recipients;
    for (const QString& to : Recipients(HeaderSafe(AToAddr)))
        AppendToSlist(recipients, (QLatin1Char('<') + to + QLatin1Char('>')).toUtf8());
    mail.RequireOpt(CURLOPT_MAIL_RCPT, recipients.get());

    TCurlSlistPtr headers;
    auto header = [&headers](const QString& ALine) { AppendToSlist(headers, ALine.toUtf8()); };
    const QString fromName = HeaderSafe(AFromName);
    header(QStringLiteral("From: ") + (fromName.isEmpty() ? QString() : MailboxDisplayName(fromName) + QLatin1Char(' ')) +
           QString::fromUtf8(from));
    header(QStringLiteral("To: ") + Recipients(HeaderSafe(AToAddr)).join(QStringLiteral(", ")));
    header(QStringLiteral("Subject: ") + EncodedWord(HeaderSafe(ASubject)));
    header(QStringLiteral("Date: ") + MailDate(QDateTime::currentDateTime()));
    mail.RequireOpt(CURLOPT_HTTPHEADER, headers.get());

    const QString building = QStringLiteral("build the message");
    TCurlMimePtr mime(curl_mime_init(mail.Get()));
    if (!mime)
        throw ETransferSetupError(QStringLiteral("Unable to build the message: out of memory"));
    auto addPart = [&mime] {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        if (!part)
            throw ETransferSetupError(QStringLiteral("Unable to build the message: out of memory"));
        return part;
    };
    curl_mimepart* body = addPart();
    const QByteArray bodyText = ABody.join(QStringLiteral("\r\n")).toUtf8();
    RequireCurlOk(curl_mime_data(body, bodyText.constData(), size_t(bodyText.size())), building);
    RequireCurlOk(curl_mime_type(body, AIsHTML ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8"), building);
    RequireCurlOk(curl_mime_encoder(body, "quoted-printable"), building);
    if (AAttachments)
        for (const QString& path : *AAttachments) {
            const QFileInfo info(path);
            if (!info.isFile())
                continue;  // a missing attachment is left out
            curl_mimepart* part = addPart();
            const QString attaching = QStringLiteral("attach %1").arg(path);
            RequireCurlOk(curl_mime_filedata(part, QFile::encodeName(path).constData()), attaching);
            RequireCurlOk(curl_mime_filename(part, info.fileName().toUtf8().constData()), attaching);
            RequireCurlOk(curl_mime_type(part, "application/octet-stream"), attaching);
            RequireCurlOk(curl_mime_encoder(part, "base64"), attaching);
        }
    mail.RequireOpt(CURLOPT_MIMEPOST, mime.get());

    const auto status = [&AOptions](const QString& AText) {
        if (!AOptions.OnStatus)
            return;
        try {
            AOptions.OnStatus(AText);
        } catch (const std::exception& e) {  // a watcher never stops the message
            LogSwallowed("SendEmail", "passing on the status of the sending", e);
        }
    };
    mail.OnReply = AOptions.OnStatus;
    status(QStringLiteral("Connecting to %1:%2").arg(AHost).arg(port));
    const CURLcode code = mail.Perform();
    status(QStringLiteral("Disconnected."));
    if (code == CURLE_OK)
        return;
    if (mail.Aborted())
        throw ETransferAborted(QStringLiteral("Sending mail through %1:%2").arg(AHost).arg(port));
    const long reply = mail.ResponseCode();
    if (reply >= 400)
        throw ESmtpReplyError(int(reply), mail.CodeReply());
    if (code == CURLE_USE_SSL_FAILED)
        throw EMailConnectError(QStringLiteral("The mail server %1:%2 offers no TLS (STARTTLS), and the connector sends mail only over "
                                               "TLS")
                                    .arg(AHost)
                                    .arg(port),
                                code);
    if (IsTlsFailure(code))
        throw EMailConnectError(
            QStringLiteral("TLS could not be set up with the mail server %1:%2: %3").arg(AHost).arg(port).arg(mail.ErrorText(code)), code);
    if (IsConnectFailure(code))
        throw EMailConnectError(QStringLiteral("Unable to reach the mail server %1:%2: %3").arg(AHost).arg(port).arg(mail.ErrorText(code)),
                                code);
    if (ASilent)
        return;
    throw EMailSendError(MailFailureTitle(code, AHost, port),
                         FailureReport(mail.ErrorText(code), AFromName, AFromAddr, AToAddr, ASubject, MailReadTimeoutMs, mail));
}

}  // namespace vk
