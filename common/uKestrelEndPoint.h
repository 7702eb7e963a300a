#pragma once
// Where and as whom a transport delivers the batches. The transports take an
// end-point as it is given; the functions below build one from the connector
// settings (and the registry layer's upload settings) for the usual callers.

#include <QString>

namespace kestrel {

struct TConnectorSettings;

struct TKestrelEndPoint {
    QString HostText;   // the server: "name", "name:port" or "[IPv6 address]:port"
    QString Username;
    QString Password;
    // SFTP: the directory the batches go to; empty: the login directory.
    // (FTP stores into the login directory.)
    QString Directory;
    // FTP and SFTP: upload to the name + vk::TemporaryUploadSuffix() and
    // rename once complete.
    bool UploadUnderTemporaryName = false;
    // SFTP: "debug": the client's last error message is logged after each file.
    bool DebugLog = false;

    // E-mail only.
    bool StartTls = false;  // STARTTLS on the submission port 587 instead of TLS from the first byte on 465
    QString FromAddr;
    QString FromName;
    bool DebugSmtp = false;  // log the sending's parameters
};

// The registry layer's product setting "UploadUnderTemporaryName" (off unless
// "true", "yes" or "1"): uploads go to the remote name + vk::TemporaryUploadSuffix()
// and are renamed to the remote name once complete.
bool UploadUnderTemporaryNameSetting();

// "ftphost", "ftpusername", "ftppassword", "ftpdirectory" as they are, "debug",
// and the registry layer's "UploadUnderTemporaryName".
TKestrelEndPoint FtpEndPoint(const TConnectorSettings& ASettings);
// The same settings, the host, user name and password each trimmed of
// surrounding blanks.
TKestrelEndPoint SftpEndPoint(const TConnectorSettings& ASettings);
// "smtphost", "smtpusername", "smtppassword", "smtpusetls", "uploadfromaddr",
// "uploadfromname" and "debugsmtp".
TKestrelEndPoint SmtpEndPoint(const TConnectorSettings& ASettings);

}  // namespace kestrel
