#pragma once
// Sending batch files to Kestrel by one channel: FTP, SFTP or e-mail. The
// service's transmission and the configurator's Push Last both send through
// these uploaders, so that the connection, the directory, the temporary name
// and the retries of a passing failure are the same in both.
//
// An uploader connects when it has to and keeps its connection for the next
// file: a run or a push logs in once per server. A failure closes the
// connection, so that the next file (or the next try) connects afresh;
// Stage() then tells where the upload stood, and the EUploadFailure raised
// why it failed. Each uploader knows what its channel needs before it can try
// (ChannelProblem, UploadProblem) and words its own error line (FailureText),
// so that the senders are one loop over the uploaders, whatever the channel.

#include "uKestrelEndPoint.h"
#include "uKestrelUploadFailure.h"
#include "uKestrelUploadRetry.h"
#include "uVkTransfer.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QTemporaryDir;

namespace kestrel {

class TKestrelFTP;
class TKestrelSFTP;
class TKestrelSMTP;

// A message with a batch could not be sent (the SMTP client's failure, its text kept).
class EKestrelMailError : public EUploadFailure {
public:
    using EUploadFailure::EUploadFailure;
};

enum class TUploadChannel { Ftp, Sftp, Email };
// "FTP", "SFTP", "e-mail": the channel's name in the log, the status line and the journal of runs.
QString UploadChannelName(TUploadChannel AChannel);
// The name at the start of a sentence: "FTP", "SFTP", "E-mail".
QString UploadChannelTitle(TUploadChannel AChannel);
// The error of a client whose batch goes by e-mail but who has no address.
QString NoEmailAddressText(const QString& AClientID);

// Why an upload, or every upload of a channel, is not even tried.
struct TUploadProblem {
    QString Reason;  // a few words, for a report line and the journal of runs
    QString Text;    // the sentence of the error line
    bool IsSet() const { return !Reason.isEmpty(); }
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

    // What keeps this channel from sending anything as it is configured; unset when nothing does.
    virtual TUploadProblem ChannelProblem() const { return {}; }
    // What keeps AUpload from going by this channel; unset when nothing does.
    virtual TUploadProblem UploadProblem(const TBatchUpload&) const { return {}; }
    // The server as the error lines name it.
    virtual QString HostAndPort() const = 0;
    // The error line of a failed upload of ARemoteName; AError: what Send raised.
    virtual QString FailureText(const QString& ARemoteName, const std::exception& AError) const;
    // Support hears of every failure of this channel, not only of the run's.
    virtual bool ReportsFailuresToSupport() const { return false; }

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
    // After each login and after the connection was closed (FTP and SFTP).
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    // Each status line of the transport (the server's replies), after it was logged.
    std::function<void(const QString&)> OnStatus;

protected:
    TBatchUploader(TUploadChannel AChannel, TKestrelEndPoint AEndPoint);
    void SetStage(TUploadStage AStage)
    {
        FStage = AStage;
        FTransferBegun = FTransferBegun || AStage == TUploadStage::Transferring;
    }

    void Connected() const;
    void Disconnected() const;
    void Status(const QString& AText) const;

    virtual bool IsConnected() const = 0;
    virtual void DoConnect() = 0;
    virtual void DoSend(const TBatchUpload& AUpload) = 0;
    virtual void DoClose() = 0;

private:
    TUploadChannel FChannel;
    TKestrelEndPoint FEndPoint;
    void SendOnce(const TBatchUpload& AUpload);
    // A failure raised now: it takes the stage the upload stood at, the connection is closed.
    void Failed(const std::exception_ptr& AError);

    TUploadStage FStage = TUploadStage::Idle;
    bool FTransferBegun = false;
};

// FTP: the file is stored in the login directory. Logs the connection, the
// server's replies and the transfer's steps at level 1.
class TFtpBatchUploader : public TBatchUploader {
public:
    explicit TFtpBatchUploader(const TKestrelEndPoint& AEndPoint);
    ~TFtpBatchUploader() override;

    // "host:port" as the client reads it from the end-point.
    QString HostAndPort() const override;

private:
    bool IsConnected() const override;
    void DoConnect() override;
    void DoSend(const TBatchUpload& AUpload) override;
    void DoClose() override;

    std::unique_ptr<TKestrelFTP> FFtp;
};

// SFTP: after each login the end-point's directory is opened (a directory
// that does not open is a warning: the file goes to the login directory, as
// the service has always put it). Logs its steps at level 9, area "SendSFTP"
// (with the end-point's DebugLog, also the client's last error message after each file).
class TSftpBatchUploader : public TBatchUploader {
public:
    explicit TSftpBatchUploader(const TKestrelEndPoint& AEndPoint);
    ~TSftpBatchUploader() override;

    // The host as configured: "name" or "name:port".
    QString HostAndPort() const override { return EndPoint().HostText; }
    QString FailureText(const QString& ARemoteName, const std::exception& AError) const override;

private:
    bool IsConnected() const override;
    void DoConnect() override;
    void DoSend(const TBatchUpload& AUpload) override;
    void DoClose() override;

    std::unique_ptr<TKestrelSFTP> FSftp;
};

// E-mail: one message per file, each with its own connection, to the
// upload's address. The attachment carries the file's name, so a file whose
// name is not the remote name goes out as a copy under that name. Logs the
// server's replies at level 2, area "OnStatus"; the SMTP client's failures
// are raised as EKestrelMailError.
class TMailBatchUploader : public TBatchUploader {
public:
    explicit TMailBatchUploader(const TKestrelEndPoint& AEndPoint);
    ~TMailBatchUploader() override;

    // No mail server set.
    TUploadProblem ChannelProblem() const override;
    // No address to send to.
    TUploadProblem UploadProblem(const TBatchUpload& AUpload) const override;
    // The server and port a message goes to, "name:port".
    QString HostAndPort() const override;
    QString FailureText(const QString& ARemoteName, const std::exception& AError) const override;
    bool ReportsFailuresToSupport() const override { return true; }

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
