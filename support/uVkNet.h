#pragma once
// Sending one e-mail over SMTP. With TLS, port 465 speaks TLS from the first
// byte and any other port upgrades with STARTTLS; certificates are verified and
// TLS 1.2 or newer is required, and a message for which TLS was asked is never
// sent without it.

#include "uVkTransfer.h"
#include "uVkExcept.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vk {

class TVkLogger;

// The connector settings SendEmail takes into account.
struct TMailOptions {
    bool DebugSmtp = false;   // "debugsmtp": log the parameters through ParameterLogger
    // Where the parameter lines go with DebugSmtp; none (the service's case):
    // they are not written. The caller owns it; it outlives the sending.
    TVkLogger* ParameterLogger = nullptr;
    bool UseStartTls = false; // "smtpusetls": TLS through STARTTLS on the submission port 587
    // A port named with the server ("name:port"): overrides the port the TLS
    // mode would choose; 0 when none was named.
    int ExplicitPort = 0;
    // Asked about once a second while the message is being sent; true ends
    // the sending with ETransferAborted (also when ASilent).
    TAbortPredicate AbortRequested;
    // Follows the sending: "Connecting to HOST:PORT", each reply line of the
    // server as it arrives, and "Disconnected." when the connection is closed.
    std::function<void(const QString&)> OnStatus;
};

// The mail server answered a command with an error (a 4xx or 5xx reply).
class ESmtpReplyError : public Exception {
public:
    ESmtpReplyError(int ACode, const QString& AReply);
    int ReplyCode() const { return FCode; }
    QString Reply() const { return FReply; }

private:
    int FCode;
    QString FReply;
};

// The mail could not be sent for another reason (the server stopped
// answering, the connection broke off): the framed error report, its title
// naming what happened.
class EMailSendError : public EVkException {
public:
    EMailSendError(const QString& ATitle, const QString& AReport) : EVkException(AReport), FTitle(ATitle) {}

protected:
    QString TypeMessage() const override { return QStringLiteral("MAIL NOT SENT"); }
    QString TitleMessage() const override { return FTitle; }

private:
    QString FTitle;
};

// The mail server could not be reached, or TLS could not be set up with it.
class EMailConnectError : public Exception {
public:
    explicit EMailConnectError(const QString& AMessage, int ACurlCode = 0) : Exception(AMessage), FCurlCode(ACurlCode) {}
    int CurlCode() const { return FCurlCode; }  // the transfer library's result

private:
    int FCurlCode;
};

// The display name of a mailbox as it goes into a header: a plain name as it
// is, a name with special characters as a quoted string (quotes and
// backslashes escaped), a name with other than ASCII characters as encoded
// words (UTF-8, base64), never inside quotes.
QString MailboxDisplayName(const QString& AName);

inline constexpr int SubmissionPort = 587;
inline constexpr int ImplicitTlsPort = 465;
inline constexpr long MailConnectTimeoutMs = 10000;
inline constexpr long MailReadTimeoutMs = 10000;

// The port SendEmail uses: AOptions.ExplicitPort when set, else 587 with
// AOptions.UseStartTls, else APortVal (0: 465).
int MailPort(int APortVal, const TMailOptions& AOptions);

// Sends one message. AToAddr may hold several addresses separated by ",".
// The port is APortVal (0: 465), 587 with AOptions.UseStartTls, or
// AOptions.ExplicitPort when set; TLS is implicit on port 465 and STARTTLS on
// any other. Raises EMailConnectError or ESmtpReplyError as they happen,
// ETransferAborted when a stop was requested, and any other failure as an
// EVkException report unless ASilent.
void SendEmail(const QString& AHost, const QString& AUsername, const QString& APassword, const QString& AFromAddr,
               const QString& AFromName, const QString& AToAddr, const QString& ASubject, const QStringList& ABody,
               bool AIsHTML, const QStringList* AAttachments, bool ASilent, int APortVal, bool AUseSSL,
               const TMailOptions& AOptions = {});

}  // namespace vk
