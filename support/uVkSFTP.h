#pragma once
// A small SFTP client: each operation returns true on success and leaves its
// status and the reason of a failure in LastStatus and LastErrorMessage.
//
// Status values: 1 success; 0 failure (the error text tells why); -2 the remote
// file did not open; -3 an upload ended below 100 percent without an error.
//
// Host keys are checked against the known-hosts file (OpenSSH format) in the
// program directory: a host seen for the first time is accepted and recorded
// (its fingerprint is logged); a host whose key changed is refused.

#include <QString>
#include <QStringList>

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_SFTP_HANDLE;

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
    bool List(QStringList& AList);
    bool Put(const QString& ALocalPath, const QString& ARemoteFileName);
    bool Get(const QString& ARemoteFilename, const QString& ALocalPath);
    bool Delete(const QString& ARemoteFilename);
    bool MkDir(const QString& ADirName);
    bool RmDir(const QString& ADirName);
    bool Rename(const QString& AOldRemoteFilename, const QString& ANewRemoteFilename);

    QString Host() const { return FHost; }
    void SetHost(const QString& AValue) { FHost = AValue; }
    int Port() const { return FPort; }
    void SetPort(int AValue) { FPort = AValue; }
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int AValue) { FConnectTimeout = AValue; }
    int IdleTimeout() const { return FIdleTimeout; }
    void SetIdleTimeout(int AValue);
    bool Connected() const;
    int LastStatus() const { return FLastStatus; }
    QString LastErrorMessage() const { return FLastErrorMessage; }
    int PercentComplete() const { return FPercentComplete; }

    // The known-hosts file: "KestrelRPro9_known_hosts" in the program directory.
    static QString KnownHostsFile();

protected:
    // Progress of a transfer, in percent; the transfer is never aborted.
    virtual void PercentDone(int APercent);
    // Progress information (name and value), logged at level 9.
    virtual void ProgressInfo(const QString& AName, const QString& AValue);

private:
    bool OpenConnection();
    bool CheckHostKey();
    bool Fail(const QString& AText);  // records a failure of the last call: status 0
    void Succeed();
    QString SessionError() const;
    QString SftpError(const QString& AWhat) const;
    void CloseDirHandle();
    bool SimpleCall(int AResult, const QString& AWhat);

    int FLastStatus = 0;
    QString FLastErrorMessage;
    QString FHost;
    int FPort;
    QString FDirHandle;  // path of the open directory; empty when none
    int FPercentComplete = 0;
    TVkLogger* FLogger;
    int FConnectTimeout = 15000;
    int FIdleTimeout = 15000;

    QString FComponentError;  // the text describing the last call
    int FSocket = -1;
    _LIBSSH2_SESSION* FSession = nullptr;
    _LIBSSH2_SFTP* FSftp = nullptr;
    _LIBSSH2_SFTP_HANDLE* FDir = nullptr;
};

}  // namespace vk
