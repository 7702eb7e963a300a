#pragma once
// Trying an upload again after a failure that may pass by itself (the server
// was busy or unreachable, the connection broke, a time-out), with growing
// pauses. Off unless the registry layer's product setting "UploadRetries" is
// above 0.

#include "uVkTransfer.h"
#include "uVkExcept.h"
#include "uVkSFTP.h"

#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace kestrel {

struct TUploadRetryPolicy {
    int Retries = 0;       // attempts after the first; 0: none
    int PauseSeconds = 5;  // pause before the first retry; each further pause is twice the one before

    // "UploadRetries" (default 0) and "UploadRetryPauseSeconds" (default 5);
    // a value that is not a whole number of at least 0 gives the default.
    static TUploadRetryPolicy FromSettings();
    // The pause before retry ARetry (1 for the first): PauseSeconds * 2^(ARetry-1).
    std::chrono::milliseconds PauseBeforeRetry(int ARetry) const;
};

// An SFTP operation of a TSFTP failed; LastErrorMessage is the message.
class EKestrelSFTPError : public vk::Exception {
public:
    explicit EKestrelSFTPError(const vk::TSFTP& AClient);
    vk::TSftpFailure Failure() const { return FFailure; }
    int Status() const { return FStatus; }

private:
    vk::TSftpFailure FFailure;
    int FStatus;
};

// What kind of failure ended an upload (FTP, SFTP or e-mail), from the codes
// its exception carries, not from the words of its message.
enum class TUploadFailureKind {
    Unreachable,     // the server could not be reached (no such host, refused, no route)
    TimedOut,        // the server stopped answering in time
    ConnectionLost,  // the connection broke or the server's answer made no sense
    Busy,            // the server answered "try later" (an FTP or SMTP reply 4xx)
    LoginRefused,    // the account or password was refused (FTP 530, SMTP 535, SFTP authentication)
    HostKey,         // the SFTP server's key is not the recorded one
    Certificate,     // the mail server's certificate is not trusted
    Refused,         // the server refused the file or the command (any other 5xx)
    Stopped,         // a stop request ended it
    LocalFile,       // the batch could not be read here
    Other,           // none of these (or not an upload failure)
};
// The kind's name in the journal of runs: "unreachable", "timed out",
// "connection lost", "busy", "login refused", "host key", "certificate",
// "refused", "stopped", "local file", "other".
QString UploadFailureKindName(TUploadFailureKind AKind);
TUploadFailureKind CurlFailureKind(int ACurlCode, int AReplyCode);
TUploadFailureKind SftpFailureKind(vk::TSftpFailure AFailure);
// EKestrelFTPError, EKestrelSFTPError, vk::ESmtpReplyError and
// vk::EMailConnectError by their codes; any other exception is Other.
TUploadFailureKind UploadFailureKind(const std::exception& AError);

// Whether another attempt may succeed: a server that could not be reached,
// timed out, broke the connection or said "try later". Never: a refused login,
// a host key or certificate, any other refusal, a local file problem, or a
// stop request.
bool IsTransientFailureKind(TUploadFailureKind AKind);
bool IsTransientCurlFailure(int ACurlCode, int AReplyCode);
bool IsTransientSftpFailure(vk::TSftpFailure AFailure);
bool IsTransientUploadFailure(const std::exception& AError);

// Waits ADuration, asking AAbortRequested every 100 ms; false when it said stop.
bool PauseUnlessAborted(std::chrono::milliseconds ADuration, const vk::TAbortPredicate& AAbortRequested);

using TUploadAttempt = std::function<void()>;  // one try: returns when done, raises when it failed
using TTransientCheck = std::function<bool(const std::exception&)>;
using TRetryPause = std::function<bool(std::chrono::milliseconds)>;  // false: stop waiting, give up

// Runs AAttempt. When it raises a failure that AIsTransient accepts and
// retries remain, logs a warning (level 1, area ALogArea), pauses
// (APolicy.PauseBeforeRetry; APause, by default PauseUnlessAborted with
// AAbortRequested) and runs it again. A stop request (before a retry or during
// the pause), a failure that is not transient or the last retry's failure
// raises the last failure to the caller. Returns the number of attempts made.
int RunWithRetries(const TUploadRetryPolicy& APolicy, const TUploadAttempt& AAttempt, const TTransientCheck& AIsTransient,
                   const vk::TAbortPredicate& AAbortRequested, const TRetryPause& APause = {},
                   const QString& ALogArea = QStringLiteral("UploadRetry"));

}  // namespace kestrel
