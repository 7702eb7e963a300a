#pragma once
// Batch uploads by file transfer: TKestrelFTP (FTP, shared by the configurator
// and the connector's own FTP step) and TKestrelSFTP (SFTP), both taking their
// end-point and account as a TKestrelEndPoint.

#include "uVkTransfer.h"
#include "uKestrelEndPoint.h"
#include "uKestrelUploadFailure.h"
#include "uVkExcept.h"
#include "uVkSFTP.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace vk {
class TCurlHandle;
}

namespace kestrel {

// The name a batch file gets on the server: the part of APath after its last
// directory separator (or colon).
QString RemoteFileName(const QString& APath);

// Splits "name:port" at the last colon into host and port (vk::ParseHostPort);
// when the text after it is not a port number (1 to 65535), the whole text is
// the host and the port is ADefaultPort.
void SplitHostPort(const QString& AText, int ADefaultPort, QString& AHost, int& APort);

// The warning after a stop ended the upload of ARemoteName under its own name:
// the server may hold part of it there.
QString StopCutUploadWarning(const QString& ARemoteName);
// The warning when the directory of AEndPoint could not be opened on its SFTP
// server (AReason: the server's); batches go to the login directory anyway.
QString SftpDirectoryNotOpenedWarning(const TKestrelEndPoint& AEndPoint, const QString& AReason);

// An FTP operation on the server AHost:APort failed; the text carries the
// server's reply where there was one. Its kind comes from ACurlCode (the
// transfer library's result) and AReplyCode (the server's error reply code, 0
// when it gave none).
class EKestrelFTPError : public EUploadFailure {
public:
    EKestrelFTPError(const QString& AMessage, const QString& AReply, const QString& AHost, int APort, int ACurlCode = 0,
                     int AReplyCode = 0, TUploadStage AStage = TUploadStage::Idle);
    QString Reply() const { return FReply; }
    int CurlCode() const { return FCurlCode; }
    int ReplyCode() const { return FReplyCode; }
    // The transfer was stopped by TKestrelFTP::AbortRequested.
    bool Aborted() const;

private:
    QString FReply;
    int FCurlCode = 0;
    int FReplyCode = 0;
};

// An SFTP operation of AClient failed; its LastErrorMessage is the message.
class EKestrelSFTPError : public EUploadFailure {
public:
    EKestrelSFTPError(const vk::TSFTP& AClient, TUploadStage AStage);
    vk::TSftpFailure Failure() const { return FFailure; }
    int Status() const { return FStatus; }

private:
    vk::TSftpFailure FFailure;
    int FStatus;
};

// Logs one status line of the FTP upload (the server's reply lines): level 1,
// INFO, area "IdFTP1Status", "     ...status: " + the line. Meant for OnStatus.
void LogFtpStatusLine(const QString& AStatus);

class TKestrelFTP {
public:
    // Host ("name" or "name:port", port 21 by default), user name, password
    // and UploadUnderTemporaryName from AEndPoint.
    explicit TKestrelFTP(const TKestrelEndPoint& AEndPoint);
    ~TKestrelFTP();
    TKestrelFTP(const TKestrelFTP&) = delete;
    TKestrelFTP& operator=(const TKestrelFTP&) = delete;

    QString Host;
    int Port = 21;
    QString Username;
    QString Password;
    // Raised after a successful login and after the connection was closed.
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    // Each reply line of the server as it arrives (see LogFtpStatusLine).
    std::function<void(const QString&)> OnStatus;
    // Asked about once a second while Connect or Put waits for the server;
    // true ends the operation with EKestrelFTPError "... transfer aborted: stop requested".
    vk::TAbortPredicate AbortRequested;
    // Longest wait for a reply or for the transfer to move on, in seconds.
    int IdleTimeoutSeconds = 60;
    // Put stores under the remote name + vk::TemporaryUploadSuffix() and renames the
    // file to the remote name once it is complete.
    bool UploadUnderTemporaryName = false;

    // Connects and logs in; a refused login raises EKestrelFTPError with the reply.
    void Connect();
    bool Connected() const { return FConnected; }
    // Stores the whole stream (from its start) as ARemoteName in the login
    // directory, replacing a file of that name; raises EKestrelFTPError, whose
    // message names the host and the server's reply or the reason.
    void Put(QIODevice& AStream, const QString& ARemoteName);
    // Changes the remote directory: ADirectory relative to the current one, or
    // from the root when it begins with "/". Later puts store there. A
    // directory the server refuses raises EKestrelFTPError with its reply and
    // leaves the current directory as it was.
    void ChangeDir(const QString& ADirectory);
    // The remote directory changed to ("" for the login directory).
    QString CurrentDir() const { return FDirectory; }
    // Ends the session with QUIT.
    void Disconnect();

private:
    QByteArray Url(const QString& APath) const;
    // The URL path of ADirectory, each name encoded, ending with "/".
    static QByteArray DirectoryPath(const QString& ADirectory);
    void SetCommonOptions();
    // Takes the upload's settings off the handle; false when it could not.
    bool ClearUploadOptions();
    int Perform();  // curl's result
    [[noreturn]] void RaiseFailure(const QString& AWhat, int ACode, TUploadStage AStage);

    std::unique_ptr<vk::TCurlHandle> FCurl;
    bool FConnected = false;
    QString FDirectory;
};

class TKestrelSFTP : public vk::TSFTP {
public:
    // Host ("name" or "name:port", port 22 by default) and
    // UploadUnderTemporaryName from AEndPoint; the application logger.
    explicit TKestrelSFTP(const TKestrelEndPoint& AEndPoint);
    // Connects with the end-point's user name and password.
    virtual bool Connect();
    using vk::TSFTP::Connect;
    virtual bool ChangeDir(const QString& APath);
    // The end-point given at creation (its Directory is where batches go).
    const TKestrelEndPoint& EndPoint() const { return FEndPoint; }

private:
    TKestrelEndPoint FEndPoint;
};

}  // namespace kestrel
