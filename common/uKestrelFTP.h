#pragma once
// Batch uploads by file transfer: TKestrelFTP (FTP, shared by the configurator
// and the connector's own FTP step) and TKestrelSFTP (SFTP), both taking their
// end-point and account from the connector settings.

#include "uVkExcept.h"
#include "uVkSFTP.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace vk {
class TCurlHandle;
class TTextStream;
class TAnsiTextStream;
}

namespace kestrel {

// The name a batch file gets on the server: the part of APath after its last
// directory separator (or colon).
QString RemoteFileName(const QString& APath);

// Splits "name:port" into host and port; without a usable port, ADefaultPort.
void SplitHostPort(const QString& AText, int ADefaultPort, QString& AHost, int& APort);

// An FTP operation failed; the text carries the server's reply where there was one.
class EKestrelFTPError : public vk::Exception {
public:
    EKestrelFTPError(const QString& AMessage, const QString& AReply);
    QString Reply() const { return FReply; }

private:
    QString FReply;
};

class TKestrelFTP {
public:
    // Takes host ("ftphost", optionally "name:port"), user name and password from the settings.
    TKestrelFTP();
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

    // Connects and logs in; a refused login raises EKestrelFTPError with the reply.
    void Connect();
    bool Connected() const { return FConnected; }
    // Stores the whole stream (from its start) as ARemoteName in the login
    // directory, replacing a file of that name; raises EKestrelFTPError.
    void Put(QIODevice& AStream, const QString& ARemoteName);
    // Ends the session with QUIT.
    void Disconnect();

    // Uploads the open batch file under the file-name part of APath when
    // connected. A failure is logged, not raised; the result tells whether the
    // file was stored.
    bool TransmitBatch(const QString& APath, vk::TAnsiTextStream& AStream);

private:
    QByteArray Url(const QString& APath) const;
    void SetCommonOptions();

    std::unique_ptr<vk::TCurlHandle> FCurl;
    bool FConnected = false;
};

class TKestrelSFTP : public vk::TSFTP {
public:
    // Host "ftphost" (trimmed), port 22, the application logger.
    TKestrelSFTP();
    // Connects with "ftpusername" and "ftppassword", each trimmed.
    virtual bool Connect();
    using vk::TSFTP::Connect;
    virtual bool ChangeDir(const QString& APath);
    // Puts the file under the file-name part of APath; read LastStatus and
    // LastErrorMessage for the outcome.
    void TransmitBatch(const QString& APath);
};

}  // namespace kestrel
