#include "uVkSFTP.h"

#include "uVkLogging.h"

#include <QFile>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vk {

namespace {

std::once_flag Ssh2InitOnce;

QString SftpStatusText(unsigned long ACode)
{
    switch (ACode) {
    case LIBSSH2_FX_EOF: return QStringLiteral("end of file");
    case LIBSSH2_FX_NO_SUCH_FILE: return QStringLiteral("no such file");
    case LIBSSH2_FX_PERMISSION_DENIED: return QStringLiteral("permission denied");
    case LIBSSH2_FX_FAILURE: return QStringLiteral("failure");
    case LIBSSH2_FX_BAD_MESSAGE: return QStringLiteral("bad message");
    case LIBSSH2_FX_NO_CONNECTION: return QStringLiteral("no connection");
    case LIBSSH2_FX_CONNECTION_LOST: return QStringLiteral("connection lost");
    case LIBSSH2_FX_OP_UNSUPPORTED: return QStringLiteral("operation unsupported");
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM: return QStringLiteral("no space on file system");
    case LIBSSH2_FX_QUOTA_EXCEEDED: return QStringLiteral("quota exceeded");
    case LIBSSH2_FX_FILE_ALREADY_EXISTS: return QStringLiteral("file already exists");
    case LIBSSH2_FX_WRITE_PROTECT: return QStringLiteral("write protected");
    case LIBSSH2_FX_NO_MEDIA: return QStringLiteral("no media");
    case LIBSSH2_FX_DIR_NOT_EMPTY: return QStringLiteral("directory not empty");
    case LIBSSH2_FX_NOT_A_DIRECTORY: return QStringLiteral("not a directory");
    case LIBSSH2_FX_INVALID_FILENAME: return QStringLiteral("invalid file name");
    default: return QStringLiteral("status %1").arg(ACode);
    }
}

// Connects a TCP socket within ATimeoutMs; returns the socket or -1 with AError set.
int ConnectSocket(const QString& AHost, int APort, int ATimeoutMs, QString& AError)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(AHost.toUtf8().constData(), QByteArray::number(APort).constData(), &hints, &found);
    if (rc != 0) {
        AError = QStringLiteral("Unable to resolve %1: %2").arg(AHost, QString::fromLocal8Bit(gai_strerror(rc)));
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    AError = QStringLiteral("Unable to connect to %1:%2").arg(AHost).arg(APort);
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int result = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            result = ::poll(&p, 1, ATimeoutMs);
            if (result == 0) {
                AError += QStringLiteral(": timed out after %1 ms").arg(ATimeoutMs);
                ::close(fd);
                continue;
            }
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            errno = error;
            result = error == 0 ? 0 : -1;
        }
        if (result == 0) {
            fcntl(fd, F_SETFL, flags);
            return fd;
        }
        AError = QStringLiteral("Unable to connect to %1:%2: %3").arg(AHost).arg(APort).arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
    }
    return -1;
}

int KnownHostKeyType(int AHostKeyType)
{
    switch (AHostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
#ifdef LIBSSH2_HOSTKEY_TYPE_ECDSA_256
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
#endif
#ifdef LIBSSH2_HOSTKEY_TYPE_ED25519
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
#endif
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

}  // namespace

TSFTP::TSFTP(const QString& AHost, int APort, TVkLogger* ALogger) : FHost(AHost), FPort(APort), FLogger(ALogger)
{
    std::call_once(Ssh2InitOnce, [] { libssh2_init(0); });
}

TSFTP::~TSFTP() { Disconnect(); }

QString TSFTP::KnownHostsFile() { return ProgramDir() + QStringLiteral("KestrelRPro9_known_hosts"); }

void TSFTP::SetIdleTimeout(int AValue)
{
    FIdleTimeout = AValue;
    if (FSession)
        libssh2_session_set_timeout(FSession, AValue);
}

bool TSFTP::Connected() const { return FSession != nullptr && FSftp != nullptr; }

bool TSFTP::Fail(const QString& AText)
{
    FComponentError = AText;
    return false;
}

void TSFTP::Succeed() { FComponentError.clear(); }

QString TSFTP::SessionError() const
{
    if (!FSession)
        return QStringLiteral("not connected");
    char* message = nullptr;
    int length = 0;
    const int code = libssh2_session_last_error(FSession, &message, &length, 0);
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(message, length)).arg(code);
}

QString TSFTP::SftpError(const QString& AWhat) const
{
    if (FSftp && libssh2_session_last_errno(FSession) == LIBSSH2_ERROR_SFTP_PROTOCOL)
        return AWhat + QStringLiteral(": ") + SftpStatusText(libssh2_sftp_last_error(FSftp));
    return AWhat + QStringLiteral(": ") + SessionError();
}

bool TSFTP::OpenConnection()
{
    Disconnect();
    QString error;
    FSocket = ConnectSocket(FHost, FPort, FConnectTimeout, error);
    if (FSocket < 0)
        return Fail(error);
    FSession = libssh2_session_init();
    if (!FSession)
        return Fail(QStringLiteral("Unable to create an SSH session"));
    libssh2_session_set_blocking(FSession, 1);
    libssh2_session_set_timeout(FSession, FIdleTimeout);
    if (libssh2_session_handshake(FSession, FSocket) != 0)
        return Fail(QStringLiteral("SSH handshake with %1:%2 failed: %3").arg(FHost).arg(FPort).arg(SessionError()));
    return CheckHostKey();
}

bool TSFTP::CheckHostKey()
{
    size_t keyLength = 0;
    int keyType = 0;
    const char* key = libssh2_session_hostkey(FSession, &keyLength, &keyType);
    if (!key)
        return Fail(QStringLiteral("The server sent no host key"));
    const char* hash = libssh2_hostkey_hash(FSession, LIBSSH2_HOSTKEY_HASH_SHA256);
    const QString fingerprint =
        QStringLiteral("SHA256:") +
        QString::fromLatin1(QByteArray(hash, 32).toBase64(QByteArray::OmitTrailingEquals));

    LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(FSession);
    if (!hosts)
        return Fail(QStringLiteral("Unable to check the host key"));
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, decltype(&libssh2_knownhost_free)> guard(hosts, &libssh2_knownhost_free);
    const QByteArray file = QFile::encodeName(KnownHostsFile());
    if (QFile::exists(KnownHostsFile()) &&
        libssh2_knownhost_readfile(hosts, file.constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0)
        return Fail(QStringLiteral("The known-hosts file %1 cannot be read").arg(KnownHostsFile()));

    const QByteArray host = FHost.toUtf8();
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
    const int check = libssh2_knownhost_checkp(hosts, host.constData(), FPort, key, keyLength, typeMask | KnownHostKeyType(keyType), nullptr);
    const QString where = QStringLiteral("%1:%2").arg(FHost).arg(FPort);
    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH)
        return true;
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
        AppLog(0, QStringLiteral("The host key of %1 has changed (now %2); the connection was refused. If the server "
                                 "was really replaced, remove its line from %3.").arg(where, fingerprint, KnownHostsFile()),
               LogType::Error, "TSFTP.Connect");
        return Fail(QStringLiteral("Host key verification failed: the key of %1 has changed (now %2)").arg(where, fingerprint));
    }
    if (check != LIBSSH2_KNOWNHOST_CHECK_NOTFOUND)
        return Fail(QStringLiteral("Unable to check the host key of %1").arg(where));

    // First connection to this host: trust and remember its key.
    const QByteArray name = FPort == 22 ? host : QStringLiteral("[%1]:%2").arg(FHost).arg(FPort).toUtf8();
    const QByteArray comment("kestrel");
    if (libssh2_knownhost_addc(hosts, name.constData(), nullptr, key, keyLength, comment.constData(), size_t(comment.size()),
                               typeMask | KnownHostKeyType(keyType), nullptr) != 0 ||
        libssh2_knownhost_writefile(hosts, file.constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0)
        return Fail(QStringLiteral("Unable to record the host key of %1 in %2").arg(where, KnownHostsFile()));
    AppLog(0, QStringLiteral("Accepted the host key of %1 on first connection: %2").arg(where, fingerprint), LogType::Info,
           "TSFTP.Connect");
    return true;
}

bool TSFTP::Connect(const QString& AUsername, const QString& APassword)
{
    const qsizetype colon = FHost.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int port = FHost.mid(colon + 1).toInt(&ok);
        FPort = ok ? port : 2022;
        FHost.truncate(colon);
    }
    // Each step runs only when the one before succeeded; the error text
    // describes the step that failed.
    bool ok = OpenConnection();
    if (ok) {
        const QByteArray user = AUsername.toUtf8();
        const QByteArray password = APassword.toUtf8();
        ok = libssh2_userauth_password_ex(FSession, user.constData(), unsigned(user.size()), password.constData(),
                                          unsigned(password.size()), nullptr) == 0;
        if (!ok)
            Fail(QStringLiteral("Authentication of %1 failed: %2").arg(AUsername, SessionError()));
    }
    if (ok) {
        FSftp = libssh2_sftp_init(FSession);
        ok = FSftp != nullptr;
        if (!ok)
            Fail(QStringLiteral("Unable to start SFTP: %1").arg(SessionError()));
    }
    if (ok)
        Succeed();
    else
        Disconnect();
    FLastStatus = ok ? 1 : 0;
    FLastErrorMessage = FComponentError;
    return ok;
}

void TSFTP::CloseDirHandle()
{
    if (FDir)
        libssh2_sftp_closedir(FDir);
    FDir = nullptr;
    FDirHandle.clear();
}

void TSFTP::Disconnect()
{
    CloseDirHandle();
    if (FSftp)
        libssh2_sftp_shutdown(FSftp);
    FSftp = nullptr;
    if (FSession) {
        libssh2_session_disconnect(FSession, "Normal shutdown");
        libssh2_session_free(FSession);
    }
    FSession = nullptr;
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}

bool TSFTP::ChDir(const QString& ADirName)
{
    if (!Connected())
        return Fail(QStringLiteral("not connected"));
    CloseDirHandle();
    const QByteArray path = ADirName.toUtf8();
    FDir = libssh2_sftp_opendir(FSftp, path.constData());
    if (!FDir)
        return Fail(SftpError(QStringLiteral("Unable to open directory ") + ADirName));
    FDirHandle = ADirName;
    Succeed();
    return true;
}

bool TSFTP::List(QStringList& AList)
{
    AList.clear();
    if (!FDir)
        return false;
    char name[1024];
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    libssh2_sftp_rewind(FDir);
    int length;
    while ((length = libssh2_sftp_readdir(FDir, name, sizeof name, &attributes)) > 0)
        AList << QString::fromUtf8(name, length);
    return true;
}

bool TSFTP::Put(const QString& ALocalPath, const QString& ARemoteFileName)
{
    FPercentComplete = 0;
    if (!Connected()) {
        FLastStatus = -2;
        FLastErrorMessage = QStringLiteral("not connected");
        return false;
    }
    const QByteArray remote = ARemoteFileName.toUtf8();
    LIBSSH2_SFTP_HANDLE* file =
        libssh2_sftp_open(FSftp, remote.constData(), LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644);
    if (!file) {
        FLastStatus = -2;
        Fail(SftpError(QStringLiteral("Unable to open remote file ") + ARemoteFileName + QStringLiteral(" for writing")));
        FLastErrorMessage = FComponentError;
    } else {
        ProgressInfo(QStringLiteral("UploadFile"), ALocalPath);
        bool ok = false;
        QFile local(ALocalPath);
        if (!local.open(QIODevice::ReadOnly)) {
            Fail(QStringLiteral("Unable to open local file %1: %2").arg(ALocalPath, local.errorString()));
        } else {
            const qint64 total = local.size();
            qint64 sent = 0;
            char buffer[32768];
            ok = true;
            for (qint64 got; ok && (got = local.read(buffer, sizeof buffer)) > 0;) {
                for (qint64 done = 0; ok && done < got;) {
                    const ssize_t n = libssh2_sftp_write(file, buffer + done, size_t(got - done));
                    if (n < 0) {
                        ok = Fail(SftpError(QStringLiteral("Upload of ") + ARemoteFileName + QStringLiteral(" failed")));
                        break;
                    }
                    done += n;
                }
                sent += got;
                if (total > 0)
                    PercentDone(int(sent * 100 / total));
            }
            if (ok && total == 0)
                PercentDone(100);
            if (ok && local.error() != QFileDevice::NoError)
                ok = Fail(QStringLiteral("Reading %1 failed: %2").arg(ALocalPath, local.errorString()));
        }
        if (ok)
            Succeed();
        FLastStatus = ok ? 1 : 0;
        FLastErrorMessage = FComponentError;
        if (!FLastErrorMessage.isEmpty() && FLogger)
            FLogger->err(FLastErrorMessage, "Put");
        if (libssh2_sftp_close(file) != 0 && ok) {
            // The server confirms the written data only when the file is closed.
            FLastStatus = 0;
            FLastErrorMessage = SftpError(QStringLiteral("Closing ") + ARemoteFileName + QStringLiteral(" failed"));
            if (FLogger)
                FLogger->err(FLastErrorMessage, "Put");
        }
    }
    if (FLastErrorMessage.isEmpty() && FPercentComplete < 100) {
        FLastStatus = -3;
        FLastErrorMessage = QStringLiteral("Upload was interrupted at %1%; no errors reported").arg(FPercentComplete);
        if (FLogger)
            FLogger->err(FLastErrorMessage, "Put");
        return false;
    }
    return FLastStatus == 1;
}

bool TSFTP::Get(const QString& ARemoteFilename, const QString& ALocalPath)
{
    FPercentComplete = 0;
    if (!Connected()) {
        FLastStatus = -2;
        FLastErrorMessage = QStringLiteral("not connected");
        return false;
    }
    const QByteArray remote = ARemoteFilename.toUtf8();
    LIBSSH2_SFTP_HANDLE* file = libssh2_sftp_open(FSftp, remote.constData(), LIBSSH2_FXF_READ, 0);
    if (!file) {
        FLastStatus = -2;
        FLastErrorMessage = SftpError(QStringLiteral("Unable to open remote file ") + ARemoteFilename);
        return false;
    }
    bool ok = false;
    QFile local(ALocalPath);
    if (!local.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(QStringLiteral("Unable to create local file %1: %2").arg(ALocalPath, local.errorString()));
    } else {
        LIBSSH2_SFTP_ATTRIBUTES attributes{};
        const bool sized = libssh2_sftp_fstat(file, &attributes) == 0 && (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE);
        qint64 received = 0;
        char buffer[32768];
        ok = true;
        for (;;) {
            const ssize_t n = libssh2_sftp_read(file, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                ok = Fail(SftpError(QStringLiteral("Download of ") + ARemoteFilename + QStringLiteral(" failed")));
                break;
            }
            if (local.write(buffer, n) != n) {
                ok = Fail(QStringLiteral("Writing %1 failed: %2").arg(ALocalPath, local.errorString()));
                break;
            }
            received += n;
            if (sized && attributes.filesize > 0)
                PercentDone(int(received * 100 / qint64(attributes.filesize)));
        }
        if (ok)
            PercentDone(100);
    }
    if (ok)
        Succeed();
    libssh2_sftp_close(file);
    FLastStatus = ok ? 1 : 0;
    FLastErrorMessage = FComponentError;
    return ok;
}

bool TSFTP::SimpleCall(int AResult, const QString& AWhat)
{
    if (AResult == 0)
        Succeed();
    else
        Fail(SftpError(AWhat));
    FLastStatus = AResult == 0 ? 1 : 0;
    FLastErrorMessage = FComponentError;
    return FLastStatus == 1;
}

bool TSFTP::Delete(const QString& ARemoteFilename)
{
    if (!Connected())
        return SimpleCall(-1, QStringLiteral("not connected"));
    return SimpleCall(libssh2_sftp_unlink(FSftp, ARemoteFilename.toUtf8().constData()),
                      QStringLiteral("Unable to delete ") + ARemoteFilename);
}

bool TSFTP::MkDir(const QString& ADirName)
{
    if (!Connected())
        return SimpleCall(-1, QStringLiteral("not connected"));
    return SimpleCall(libssh2_sftp_mkdir(FSftp, ADirName.toUtf8().constData(), 0755),
                      QStringLiteral("Unable to create directory ") + ADirName);
}

bool TSFTP::RmDir(const QString& ADirName)
{
    if (!Connected())
        return SimpleCall(-1, QStringLiteral("not connected"));
    return SimpleCall(libssh2_sftp_rmdir(FSftp, ADirName.toUtf8().constData()),
                      QStringLiteral("Unable to remove directory ") + ADirName);
}

bool TSFTP::Rename(const QString& AOldRemoteFilename, const QString& ANewRemoteFilename)
{
    if (!Connected())
        return SimpleCall(-1, QStringLiteral("not connected"));
    const QByteArray from = AOldRemoteFilename.toUtf8();
    const QByteArray to = ANewRemoteFilename.toUtf8();
    return SimpleCall(libssh2_sftp_rename_ex(FSftp, from.constData(), unsigned(from.size()), to.constData(), unsigned(to.size()),
                                             LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE),
                      QStringLiteral("Unable to rename %1 to %2").arg(AOldRemoteFilename, ANewRemoteFilename));
}

void TSFTP::PercentDone(int APercent) { FPercentComplete = APercent; }

void TSFTP::ProgressInfo(const QString& AName, const QString& AValue)
{
    if (FLogger)
        FLogger->info(9, AName + QStringLiteral(": ") + AValue, "ProgressInfoEventHandler");
}

}  // namespace vk
