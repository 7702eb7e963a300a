#pragma once
// How an upload failed. Every transport (FTP, SFTP, e-mail) raises its
// failures as an EUploadFailure, which carries what kind of failure it was,
// the server it concerned and where the upload stood: the senders decide on
// retries, error lines and the journal of runs from these, whatever the channel.

#include "uVkExcept.h"
#include "uVkSsh2.h"

#include <QString>

#include <exception>

namespace kestrel {

// What kind of failure ended an upload, from the codes its transport gave,
// not from the words of its message.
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
// The kind of a failed transfer of the transfer library (ACurlCode) with the
// server's error reply code (AReplyCode, 0 when it gave none).
TUploadFailureKind CurlFailureKind(int ACurlCode, int AReplyCode);
TUploadFailureKind SftpFailureKind(vk::TSftpFailure AFailure);

// Where an upload stands (and, after a failure, where it stood).
enum class TUploadStage {
    Idle,          // nothing begun
    Reading,       // opening the batch file here
    Connecting,    // connecting and logging in
    Transferring,  // the file travels: a stop now may leave part of it on the server
    Done,          // the last file was sent
};

// An upload failed at the server AHost:APort.
class EUploadFailure : public vk::Exception {
public:
    EUploadFailure(const QString& AMessage, TUploadFailureKind AKind, QString AHost, int APort, TUploadStage AStage);

    TUploadFailureKind Kind() const { return FKind; }
    QString Host() const { return FHost; }
    int Port() const { return FPort; }
    // Where the upload stood: the transport tells what it was doing, the
    // uploader the stage of the whole upload.
    TUploadStage Stage() const { return FStage; }
    void SetStage(TUploadStage AStage) { FStage = AStage; }

private:
    TUploadFailureKind FKind;
    QString FHost;
    int FPort;
    TUploadStage FStage;
};

// The kind an EUploadFailure carries; Other for any other exception.
TUploadFailureKind UploadFailureKind(const std::exception& AError);

}  // namespace kestrel
