#pragma once
// Sending batch files to Kestrel by one channel: FTP, SFTP or e-mail. The
// service's transmission and the configurator's Push Last both send through
// these uploaders, so that the connection, the directory, the temporary name
// and the retries of a passing failure are the same in both.
//
// An uploader connects when it has to and keeps its connection for the next
// file. A failure closes the connection, so that the next file (or the next
// try) connects afresh; Stage() then tells where the upload stood and
// UploadFailureKind() of the exception why it failed.

#include "uKestrelEndPoint.h"
#include "uKestrelUploadRetry.h"
#include "uVkTransfer.h"

#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

namespace kestrel {

class TKestrelFTP;
class TKestrelSFTP;
class TKestrelSMTP;

enum class TUploadChannel { Ftp, Sftp, Email };
// "FTP", "SFTP", "e-mail": the channel's name in the log, the status line and the journal of runs.
QString UploadChannelName(TUploadChannel AChannel);
// The error of a client whose batch goes by e-mail but who has no address.
QString NoEmailAddressText(const QString& AClientID);

// Where an upload stands (and, after a failure, where it stood).
enum class TUploadStage {
    Idle,          // nothing begun
    Reading,       // opening the batch file here
    Connecting,    // connecting and logging in
    Transferring,  // the file travels: a stop now may leave part of it on the server
    Done,          // the last file was sent
};

class TBatchUploader;
// The warning after a failed FTP or SFTP upload of ARemoteName whose file had
// begun to travel: under its own name the server may hold part of it. Empty
// when there is nothing to warn of (e-mail, a failure before the transfer, or
// a temporary name that failed: the server's file under the batch's name is
// then as it was).
QString PartialUploadWarning(const TBatchUploader& AUploader, const QString& ARemoteName);

// One file to send.
struct TBatchUpload {
    QString LocalPath;   // the batch on disk
    QString RemoteName;  // its name on the server, or the attachment's name
    QString ClientID;    // e-mail: named in the message
    QString Email;       // e-mail: the recipient
};

class TBatchUploader {
public:
    virtual ~TBatchUploader();
    TBatchUploader(const TBatchUploader&) = delete;
    TBatchUploader& operator=(const TBatchUploader&) = delete;

    // Connects and logs in unless connected; raises on failure.
    void Connect();
    // Sends AUpload once, connecting first when needed; raises on failure
    // (the connection is closed then).
    void Send(const TBatchUpload& AUpload);
    // Send, tried again under APolicy when the failure may pass (a retry
    // connects again); raises the last failure. ALogArea: the retry warnings' area.
    void SendWithRetries(const TBatchUpload& AUpload, const TUploadRetryPolicy& APolicy, const QString& ALogArea);
    // Ends the connection; a failure to end it is logged, never raised.
    void Close() noexcept;

    TUploadChannel Channel() const { return FChannel; }
    const TKestrelEndPoint& EndPoint() const { return FEndPoint; }
    TUploadStage Stage() const { return FStage; }
    // A stop ended the transfer of a file that had begun: part of it may lie
    // on the server (under its own name unless the end-point uses a temporary one).
    bool TransferCutByStop() const { return FStage == TUploadStage::Transferring && vk::IsAbortRequested(AbortRequested); }
    // The last Send or SendWithRetries began to transfer its file in one of
    // its tries: when it failed, part of the file may lie on the server.
    bool TransferBegun() const { return FTransferBegun; }

    // Asked while a transfer waits for its peer; true ends it.
    vk::TAbortPredicate AbortRequested;

protected:
    TBatchUploader(TUploadChannel AChannel, TKestrelEndPoint AEndPoint);
    void SetStage(TUploadStage AStage)
    {
        FStage = AStage;
        FTransferBegun = FTransferBegun || AStage == TUploadStage::Transferring;
    }

    virtual bool IsConnected() const = 0;
    virtual void DoConnect() = 0;
    virtual void DoSend(const TBatchUpload& AUpload) = 0;
    virtual void DoClose() = 0;

private:
    TUploadChannel FChannel;
    TKestrelEndPoint FEndPoint;
    void SendOnce(const TBatchUpload& AUpload);

    TUploadStage FStage = TUploadStage::Idle;
    bool FTransferBegun = false;
};

// FTP: the file is stored in the login directory. Logs the transfer's steps
// at level 1 and passes the client's events on.
class TFtpBatchUploader : public TBatchUploader {
public:
    explicit TFtpBatchUploader(const TKestrelEndPoint& AEndPoint);
    ~TFtpBatchUploader() override;

    // "host:port" as the client reads it from the end-point.
    QString HostAndPort() const;

    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    std::function<void(const QString&)> OnStatus;  // the server's reply lines

private:
    bool IsConnected() const override;
    void DoConnect() override;
    void DoSend(const TBatchUpload& AUpload) override;
    void DoClose() override;

    std::unique_ptr<TKestrelFTP> FFtp;
};

// SFTP: after each login the end-point's directory is opened (a directory
// that does not open is a warning: the file goes to the login directory, as
// the service has always put it). Logs its steps at level 9, area "SendSFTP".
class TSftpBatchUploader : public TBatchUploader {
public:
    explicit TSftpBatchUploader(const TKestrelEndPoint& AEndPoint);
    ~TSftpBatchUploader() override;

private:
    bool IsConnected() const override;
    void DoConnect() override;
    void DoSend(const TBatchUpload& AUpload) override;
    void DoClose() override;

    std::unique_ptr<TKestrelSFTP> FSftp;
};

// E-mail: one message per file, each with its own connection. The attachment
// carries the file's name, so a file whose name is not the remote name goes
// out as a copy under that name.
class TMailBatchUploader : public TBatchUploader {
public:
    explicit TMailBatchUploader(const TKestrelEndPoint& AEndPoint);
    ~TMailBatchUploader() override;

    // The server and port a message goes to, "name:port".
    QString HostAndPort() const;
    std::function<void(const QString&)> OnStatus;  // see TKestrelSMTP::OnStatus

private:
    bool IsConnected() const override { return true; }
    void DoConnect() override {}
    void DoSend(const TBatchUpload& AUpload) override;
    void DoClose() override {}
    QString CopyUnderRemoteName(const TBatchUpload& AUpload);

    std::unique_ptr<TKestrelSMTP> FSmtp;
    std::unique_ptr<QTemporaryDir> FOutgoing;  // made for the first copy
};

}  // namespace kestrel
