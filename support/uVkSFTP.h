#pragma once
// A small SFTP client: each operation returns true on success and leaves its
// status and the reason of a failure in LastStatus and LastErrorMessage.
//
// Status values: 1 success; 0 failure (the error text tells why); -2 the remote
// file did not open; -3 an upload ended below 100 percent without an error.
//
// Host keys are checked against the known-hosts file (OpenSSH format) in the
// program directory: a host seen for the first time is accepted and recorded
// (its fingerprint is logged); a host with any recorded key (of any key type)
// that differs from the offered one is refused.
//
// Every wait for the server is bounded by IdleTimeout and asks AbortRequested
// at least every 200 ms; a connection given up that way is closed at once and
// everything it held is freed.

#include "uVkSsh2.h"
#include "uVkTransfer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vk {

class TVkLogger;


class TSFTP {
public:
    TSFTP(const QString& AHost, int APort, TVkLogger* ALogger);
    virtual ~TSFTP();
    TSFTP(const TSFTP&) = delete;
    TSFTP& operator=(const TSFTP&) = delete;

    bool Connect(const QString& AUsername, const QString& APassword);
    void Disconnect();
    bool ChDir(const QString& ADirName);
    bool Put(const QString& ALocalPath, const QString& ARemoteFileName);

    // The host as given ("name", "name:port", "[address]:port") until Connect
    // reads it: then the name, the port going to Port().
    QString Host() const { return FHost; }
    void SetHost(const QString& AValue);
    int Port() const { return FPort; }
    void SetPort(int AValue) { FPort = AValue; }
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int AValue) { FConnectTimeout = AValue; }
    // The longest wait for the server within an operation, in milliseconds; 0: no limit.
    int IdleTimeout() const { return FIdleTimeout; }
    void SetIdleTimeout(int AValue);
    bool Connected() const;
    int LastStatus() const { return FLastStatus; }
    QString LastErrorMessage() const { return FLastErrorMessage; }
    // Why the last Connect, Put, Get or other remote operation failed.
    TSftpFailure LastFailure() const { return FLastFailure; }
    int PercentComplete() const { return FPercentComplete; }

    // Asked at least every 200 ms while an operation waits for the server;
    // true ends it as a failure "transfer aborted: stop requested" (status 0,
    // LastFailure Aborted) and closes the connection.
    TAbortPredicate AbortRequested;
    // Put writes to the remote name + TemporaryUploadSuffix() and renames it
    // to the remote name (replacing a file of that name) once the upload is
    // complete, so that a cut transfer never leaves a partial file under the
    // real name.
    bool UploadUnderTemporaryName = false;

    // The known-hosts file: "KestrelRPro9_known_hosts" in the program directory.
    static QString KnownHostsFile();

protected:
    // Progress of a transfer, in percent (a transfer is stopped through
    // AbortRequested, not here).
    virtual void PercentDone(int APercent);
    // Progress information (name and value), logged at level 9.
    virtual void ProgressInfo(const QString& AName, const QString& AValue);

private:
    void ReadHostText();  // once per host text given
    bool OpenConnection();
    bool Authenticate(const QString& AUsername, const QString& APassword);
    bool StartSftp();
    QString ReadKnownHosts(_LIBSSH2_KNOWNHOSTS* AKnownHosts) const;
    bool CheckHostKey(_LIBSSH2_KNOWNHOSTS* AKnownHosts, const QString& AKnownHostsProblem);
    // Records a failure of the last call (LastStatus 0 once recorded); a lost
    // or aborted connection is released when the operation ends.
    bool Fail(const QString& AText, TSftpFailure AKind);
    bool FailRemote(const QString& AWhat);  // kind and text from the interruption or the session's last error
    void Succeed();
    void Record(bool AOk);  // status 1 or 0, the error text and the failure kind of the last call
    bool Finish(bool AOk);  // releases a broken connection; returns AOk
    bool RefuseTransferWithoutConnection();  // status -2, "not connected"; returns false
    void PreferRecordedHostKeyTypes(_LIBSSH2_KNOWNHOSTS* AKnownHosts);
    QString SessionError() const;
    QString SftpError(const QString& AWhat) const;
    // Repeats AStep while it answers "would block", waiting for the socket at
    // most PollSliceMs at a time; gives up (LIBSSH2_ERROR_TIMEOUT, the
    // connection marked broken) after FIdleTimeout ms or when AbortRequested says so.
    int Await(const std::function<int()>& AStep);
    bool WaitForSocket(int ADirections, int ATimeoutMs) const;
    // Closes the handle unless the connection broke; what the library keeps of
    // a handle it could not close is freed with the session.
    bool CloseHandle(TSftpHandlePtr& AHandle);
    void CloseDirHandle();
    bool UploadFile(_LIBSSH2_SFTP_HANDLE* AFile, const QString& ALocalPath, const QString& ARemoteFileName);
    bool PutUnderName(const QString& ALocalPath, const QString& ARemoteFileName);
    bool MoveOnto(const QString& AFrom, const QString& ATo);  // renames, replacing ATo
    bool Delete(const QString& ARemoteFilename);
    bool Rename(const QString& AOldRemoteFilename, const QString& ANewRemoteFilename);
    void LogPutError();
    bool SimpleCall(const std::function<int()>& ACall, const QString& AWhat);
    void ReleaseConnection();

    int FLastStatus = 0;
    QString FLastErrorMessage;
    QString FHost;
    bool FHostTextRead = false;
    int FPort;
    QString FDirHandle;  // path of the open directory; empty when none
    int FPercentComplete = 0;
    TVkLogger* FLogger;
    int FConnectTimeout = 15000;
    int FIdleTimeout = 15000;

    QString FComponentError;  // the text describing the last call
    TSftpFailure FComponentFailure = TSftpFailure::None;
    TSftpFailure FLastFailure = TSftpFailure::None;
    enum class TInterruption { None, Aborted, TimedOut };
    TInterruption FInterruption = TInterruption::None;
    bool FBroken = false;  // the connection cannot be used any more
    // Released in reverse order: directory, SFTP, session, socket.
    TSocketHandle FSocket;
    TSsh2SessionPtr FSession;
    TSftpSessionPtr FSftp;
    TSftpHandlePtr FDir;
};

}  // namespace vk
