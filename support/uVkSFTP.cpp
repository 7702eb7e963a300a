#include "uVkSFTP.h"

#include "uVkHostPort.h"
#include "uVkLogging.h"

#include <QElapsedTimer>
#include <QFile>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vk {

namespace {

// The port of a host text whose port part is no port number.
constexpr int PortOfAnUnreadablePort = 2022;

// The longest single wait on the socket: how often a waiting operation asks
// AbortRequested.
constexpr int PollSliceMs = 200;
// How long closing a healthy connection may take.
constexpr int ReleaseTimeoutMs = 2000;

// Connects a TCP socket within ATimeoutMs (no limit when 0 or less), asking
// AAbort every PollSliceMs; returns the socket or -1 with AError set (and
// AAborted when the abort predicate ended the wait).
int ConnectSocket(const QString& AHost, int APort, int ATimeoutMs, const TAbortPredicate& AAbort, QString& AError,
                  bool& AAborted)
{
    AAborted = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(AHost.toUtf8().constData(), QByteArray::number(APort).constData(), &hints, &found);
    if (rc != 0) {
        AError = QStringLiteral("Unable to resolve %1: %2").arg(UrlHost(AHost), QString::fromLocal8Bit(gai_strerror(rc)));
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    AError = QStringLiteral("Unable to connect to %1:%2").arg(UrlHost(AHost)).arg(APort);
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        TSocketHandle socket(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
        if (!socket.IsOpen())
            continue;
        int error = ::connect(socket.Get(), ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            QElapsedTimer waited;
            waited.start();
            pollfd p{socket.Get(), POLLOUT, 0};
            while (::poll(&p, 1, PollSliceMs) == 0) {
                if (IsAbortRequested(AAbort)) {
                    AAborted = true;
                    AError += QStringLiteral(": ") + TransferAbortedText();
                    return -1;
                }
                if (ATimeoutMs > 0 && waited.elapsed() >= ATimeoutMs)
                    break;
            }
            socklen_t length = sizeof error;
            error = ETIMEDOUT;
            if (p.revents != 0)
                getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (error == 0)
            return socket.Release();
        AError = QStringLiteral("Unable to connect to %1:%2: %3")
                     .arg(UrlHost(AHost))
                     .arg(APort)
                     .arg(error == ETIMEDOUT ? QStringLiteral("timed out after %1 ms").arg(ATimeoutMs)
                                             : QString::fromLocal8Bit(std::strerror(error)));
    }
    return -1;
}

}  // namespace

// ----- TSFTP ---------------------------------------------------------------------

TSFTP::TSFTP(const QString& AHost, int APort, TVkLogger* ALogger) : FHost(AHost), FPort(APort), FLogger(ALogger)
{
    Ssh2InitResult();
}

void TSFTP::SetHost(const QString& AValue)
{
    FHost = AValue;
    FHostTextRead = false;
}

void TSFTP::ReadHostText()
{
    if (FHostTextRead)
        return;
    FHostTextRead = true;
    // "name:port" or "[address]:port" names the port; a colon followed by
    // something else gives PortOfAnUnreadablePort. The host keeps only its name.
    if (!FHost.contains(QLatin1Char(':')) && !FHost.startsWith(QLatin1Char('[')))
        return;
    const THostPort named = ParseHostPort(FHost, FPort);
    FHost = named.Host;
    FPort = named.PortInvalid ? PortOfAnUnreadablePort : named.Port;
}

TSFTP::~TSFTP() { Disconnect(); }

QString TSFTP::KnownHostsFile() { return ProgramDir() + QStringLiteral("KestrelRPro9_known_hosts"); }

void TSFTP::SetIdleTimeout(int AValue) { FIdleTimeout = AValue; }

bool TSFTP::Connected() const { return FSession != nullptr && FSftp != nullptr; }

bool TSFTP::Fail(const QString& AText, TSftpFailure AKind)
{
    FComponentError = AText;
    FComponentFailure = AKind;
    if (AKind == TSftpFailure::ConnectionLost || AKind == TSftpFailure::Aborted)
        FBroken = true;
    return false;
}

bool TSFTP::FailRemote(const QString& AWhat)
{
    switch (FInterruption) {
    case TInterruption::Aborted:
        return Fail(AWhat + QStringLiteral(": ") + TransferAbortedText(), TSftpFailure::Aborted);
    case TInterruption::TimedOut:
        return Fail(AWhat + QStringLiteral(": no answer from the server within %1 ms").arg(FIdleTimeout),
                    TSftpFailure::ConnectionLost);
    case TInterruption::None:
        break;
    }
    return Fail(SftpError(AWhat), FSession ? KindOfSessionError(libssh2_session_last_errno(FSession.get()))
                                           : TSftpFailure::ConnectionLost);
}

void TSFTP::Succeed()
{
    FComponentError.clear();
    FComponentFailure = TSftpFailure::None;
}

void TSFTP::Record(bool AOk)
{
    FLastStatus = AOk ? 1 : 0;
    FLastErrorMessage = FComponentError;
    FLastFailure = FComponentFailure;
}

bool TSFTP::Finish(bool AOk)
{
    if (FBroken)
        ReleaseConnection();
    return AOk;
}

QString TSFTP::SessionError() const
{
    if (!FSession)
        return QStringLiteral("not connected");
    char* message = nullptr;
    int length = 0;
    const int code = libssh2_session_last_error(FSession.get(), &message, &length, 0);
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(message, length)).arg(code);
}

QString TSFTP::SftpError(const QString& AWhat) const
{
    if (FSftp && libssh2_session_last_errno(FSession.get()) == LIBSSH2_ERROR_SFTP_PROTOCOL)
        return AWhat + QStringLiteral(": ") + SftpStatusText(libssh2_sftp_last_error(FSftp.get()));
    return AWhat + QStringLiteral(": ") + SessionError();
}

bool TSFTP::WaitForSocket(int ADirections, int ATimeoutMs) const
{
    pollfd p{FSocket.Get(), 0, 0};
    if (ADirections & LIBSSH2_SESSION_BLOCK_INBOUND)
        p.events |= POLLIN;
    if (ADirections & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        p.events |= POLLOUT;
    return ::poll(&p, 1, ATimeoutMs) > 0;
}

int TSFTP::Await(const std::function<int()>& AStep)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int rc = AStep();
        if (rc != LIBSSH2_ERROR_EAGAIN)
            return rc;
        if (IsAbortRequested(AbortRequested))
            FInterruption = TInterruption::Aborted;
        else if (FIdleTimeout > 0 && waited.elapsed() >= FIdleTimeout)
            FInterruption = TInterruption::TimedOut;
        if (FInterruption != TInterruption::None) {
            FBroken = true;
            return LIBSSH2_ERROR_TIMEOUT;
        }
        WaitForSocket(libssh2_session_block_directions(FSession.get()), PollSliceMs);
    }
}

// ----- connecting -------------------------------------------------------------------

bool TSFTP::OpenConnection()
{
    ReleaseConnection();
    if (const int rc = Ssh2InitResult(); rc != 0)
        return Fail(QStringLiteral("Unable to set up the SSH library (error %1)").arg(rc), TSftpFailure::Local);
    QString error;
    bool aborted = false;
    FSocket = TSocketHandle(ConnectSocket(FHost, FPort, FConnectTimeout, AbortRequested, error, aborted));
    if (!FSocket.IsOpen())
        return Fail(error, aborted ? TSftpFailure::Aborted : TSftpFailure::Connect);
    FSession.reset(NewSsh2Session());
    if (!FSession)
        return Fail(QStringLiteral("Unable to create an SSH session"), TSftpFailure::Local);
    libssh2_session_set_blocking(FSession.get(), 0);
    // The known hosts, read once: they choose the key types asked for and
    // check the key offered.
    const std::unique_ptr<LIBSSH2_KNOWNHOSTS, decltype(&libssh2_knownhost_free)> knownHosts(libssh2_knownhost_init(FSession.get()),
                                                                                            &libssh2_knownhost_free);
    const QString knownHostsProblem = ReadKnownHosts(knownHosts.get());
    if (knownHostsProblem.isEmpty())
        PreferRecordedHostKeyTypes(knownHosts.get());
    if (Await([this] { return libssh2_session_handshake(FSession.get(), FSocket.Get()); }) != 0) {
        FailRemote(QStringLiteral("SSH handshake with %1:%2 failed").arg(UrlHost(FHost)).arg(FPort));
        if (FComponentFailure != TSftpFailure::Aborted)
            FComponentFailure = TSftpFailure::Connect;
        return false;
    }
    return CheckHostKey(knownHosts.get(), knownHostsProblem);
}

// Reads KnownHostsFile() into AKnownHosts (nothing when it does not exist);
// why that failed, or empty.
QString TSFTP::ReadKnownHosts(LIBSSH2_KNOWNHOSTS* AKnownHosts) const
{
    if (!AKnownHosts)
        return QStringLiteral("Unable to check the host key");
    if (QFile::exists(KnownHostsFile()) &&
        libssh2_knownhost_readfile(AKnownHosts, QFile::encodeName(KnownHostsFile()).constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0)
        return QStringLiteral("The known-hosts file %1 cannot be read").arg(KnownHostsFile());
    return {};
}

// The server offers the host key of the first algorithm on our list that it
// has. Listing the types recorded for the host first makes a server that
// still holds the recorded key offer it, so that a key of another type added
// to the server later is not taken for a changed key. Without a record the
// library's own order stays.
void TSFTP::PreferRecordedHostKeyTypes(LIBSSH2_KNOWNHOSTS* AKnownHosts)
{
    const QStringList names{FHost, QStringLiteral("[%1]:%2").arg(FHost).arg(FPort)};
    QStringList preferred;
    libssh2_knownhost* entry = nullptr;
    while (libssh2_knownhost_get(AKnownHosts, &entry, entry) == 0) {
        if (entry->name && names.contains(QString::fromUtf8(entry->name)))
            for (const QString& algorithm : HostKeyAlgorithmsOf(entry->typemask & LIBSSH2_KNOWNHOST_KEY_MASK))
                if (!preferred.contains(algorithm))
                    preferred << algorithm;
    }
    if (preferred.isEmpty())
        return;
    const char** supported = nullptr;
    const int count = libssh2_session_supported_algs(FSession.get(), LIBSSH2_METHOD_HOSTKEY, &supported);
    if (count <= 0)
        return;
    QStringList available;
    for (int i = 0; i < count; ++i)
        available << QString::fromLatin1(supported[i]);
    libssh2_free(FSession.get(), supported);
    QStringList order;
    for (const QString& algorithm : preferred)
        if (available.contains(algorithm))
            order << algorithm;
    for (const QString& algorithm : available)
        if (!order.contains(algorithm))
            order << algorithm;
    libssh2_session_method_pref(FSession.get(), LIBSSH2_METHOD_HOSTKEY, order.join(QLatin1Char(',')).toLatin1().constData());
}

bool TSFTP::CheckHostKey(LIBSSH2_KNOWNHOSTS* AKnownHosts, const QString& AKnownHostsProblem)
{
    size_t keyLength = 0;
    int keyType = 0;
    const char* key = libssh2_session_hostkey(FSession.get(), &keyLength, &keyType);
    if (!key)
        return Fail(QStringLiteral("The server sent no host key"), TSftpFailure::HostKey);
    const char* hash = libssh2_hostkey_hash(FSession.get(), LIBSSH2_HOSTKEY_HASH_SHA256);
    const QString fingerprint =
        QStringLiteral("SHA256:") +
        QString::fromLatin1(QByteArray(hash, 32).toBase64(QByteArray::OmitTrailingEquals));

    if (!AKnownHostsProblem.isEmpty())
        return Fail(AKnownHostsProblem, TSftpFailure::HostKey);

    // Without a key type in the mask, every recorded key of the host, of any
    // type, is compared with the offered one: none equal is a changed key.
    const QByteArray host = FHost.toUtf8();
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
    const int check = libssh2_knownhost_checkp(AKnownHosts, host.constData(), FPort, key, keyLength, typeMask, nullptr);
    const QString where = QStringLiteral("%1:%2").arg(UrlHost(FHost)).arg(FPort);
    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH)
        return true;
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
        AppLog(0, QStringLiteral("The host key of %1 has changed (now %2); the connection was refused. If the server "
                                 "was really replaced, remove its line from %3.").arg(where, fingerprint, KnownHostsFile()),
               LogType::Error, "TSFTP.Connect");
        return Fail(QStringLiteral("Host key verification failed: the key of %1 has changed (now %2)").arg(where, fingerprint),
                    TSftpFailure::HostKey);
    }
    if (check != LIBSSH2_KNOWNHOST_CHECK_NOTFOUND)
        return Fail(QStringLiteral("Unable to check the host key of %1").arg(where), TSftpFailure::HostKey);

    // First connection to this host: trust and remember its key.
    const QByteArray name = FPort == 22 ? host : QStringLiteral("[%1]:%2").arg(FHost).arg(FPort).toUtf8();  // OpenSSH's form
    const QByteArray comment("kestrel");
    if (libssh2_knownhost_addc(AKnownHosts, name.constData(), nullptr, key, keyLength, comment.constData(), size_t(comment.size()),
                               typeMask | KnownHostKeyType(keyType), nullptr) != 0 ||
        libssh2_knownhost_writefile(AKnownHosts, QFile::encodeName(KnownHostsFile()).constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0)
        return Fail(QStringLiteral("Unable to record the host key of %1 in %2").arg(where, KnownHostsFile()), TSftpFailure::HostKey);
    AppLog(0, QStringLiteral("Accepted the host key of %1 on first connection: %2").arg(where, fingerprint), LogType::Info,
           "TSFTP.Connect");
    return true;
}

bool TSFTP::Authenticate(const QString& AUsername, const QString& APassword)
{
    const QByteArray user = AUsername.toUtf8();
    const QByteArray password = APassword.toUtf8();
    const int rc = Await([&] {
        return libssh2_userauth_password_ex(FSession.get(), user.constData(), unsigned(user.size()), password.constData(),
                                            unsigned(password.size()), nullptr);
    });
    return rc == 0 || FailRemote(QStringLiteral("Authentication of %1 failed").arg(AUsername));
}

bool TSFTP::StartSftp()
{
    LIBSSH2_SFTP* sftp = nullptr;
    const int rc = Await([&] {
        sftp = libssh2_sftp_init(FSession.get());
        return sftp ? 0 : libssh2_session_last_errno(FSession.get());
    });
    FSftp.reset(sftp);
    return rc == 0 || FailRemote(QStringLiteral("Unable to start SFTP"));
}

bool TSFTP::Connect(const QString& AUsername, const QString& APassword)
{
    ReadHostText();
    // Each step runs only when the one before succeeded; the error text
    // describes the step that failed.
    const bool ok = OpenConnection() && Authenticate(AUsername, APassword) && StartSftp();
    if (ok)
        Succeed();
    else
        ReleaseConnection();
    Record(ok);
    return ok;
}

void TSFTP::ReleaseConnection()
{
    if (FSession) {
        if (FBroken)
            FSocket.Cut();  // nothing more to say to this server: every call below fails at once
        libssh2_session_set_blocking(FSession.get(), 1);
        libssh2_session_set_timeout(FSession.get(), ReleaseTimeoutMs);
    }
    FDir.reset();
    FDirHandle.clear();
    FSftp.reset();
    FSession.reset();
    FSocket.Close();
    FBroken = false;
    FInterruption = TInterruption::None;
}

bool TSFTP::CloseHandle(TSftpHandlePtr& AHandle)
{
    LIBSSH2_SFTP_HANDLE* handle = AHandle.release();
    return handle && !FBroken && Await([handle] { return libssh2_sftp_close_handle(handle); }) == 0;
}

void TSFTP::CloseDirHandle()
{
    CloseHandle(FDir);
    FDirHandle.clear();
}

void TSFTP::Disconnect() { ReleaseConnection(); }

// ----- directories ----------------------------------------------------------------

bool TSFTP::ChDir(const QString& ADirName)
{
    if (!Connected()) {
        Fail(QStringLiteral("not connected"), TSftpFailure::ConnectionLost);
        Record(false);
        return false;
    }
    CloseDirHandle();
    const QByteArray path = ADirName.toUtf8();
    LIBSSH2_SFTP_HANDLE* dir = nullptr;
    Await([&] {
        dir = libssh2_sftp_opendir(FSftp.get(), path.constData());
        return dir ? 0 : libssh2_session_last_errno(FSession.get());
    });
    FDir.reset(dir);
    if (!FDir) {
        FailRemote(QStringLiteral("Unable to open directory ") + ADirName);
        Record(false);
        return Finish(false);
    }
    FDirHandle = ADirName;
    Succeed();
    Record(true);
    return true;
}

// ----- files ------------------------------------------------------------------------

bool TSFTP::UploadFile(LIBSSH2_SFTP_HANDLE* AFile, const QString& ALocalPath, const QString& ARemoteFileName)
{
    const QString failed = QStringLiteral("Upload of ") + ARemoteFileName + QStringLiteral(" failed");
    QFile local(ALocalPath);
    if (!local.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Unable to open local file %1: %2").arg(ALocalPath, local.errorString()), TSftpFailure::Local);
    const qint64 total = local.size();
    qint64 sent = 0;
    char buffer[32768];
    for (qint64 got; (got = local.read(buffer, sizeof buffer)) > 0;) {
        for (qint64 done = 0; done < got;) {
            if (IsAbortRequested(AbortRequested)) {
                FInterruption = TInterruption::Aborted;
                return FailRemote(failed);
            }
            const int n = Await([&] { return int(libssh2_sftp_write(AFile, buffer + done, size_t(got - done))); });
            if (n < 0)
                return FailRemote(failed);
            done += n;
        }
        sent += got;
        if (total > 0)
            PercentDone(int(sent * 100 / total));
    }
    if (total == 0)
        PercentDone(100);
    if (local.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Reading %1 failed: %2").arg(ALocalPath, local.errorString()), TSftpFailure::Local);
    return true;
}

// The caller reports a failed put as the one ERROR of the upload; the
// component's own line is a detail.
void TSFTP::LogPutError()
{
    if (!FLastErrorMessage.isEmpty() && FLogger)
        FLogger->info(2, FLastErrorMessage, "Put");
}

bool TSFTP::PutUnderName(const QString& ALocalPath, const QString& ARemoteFileName)
{
    const QByteArray remote = ARemoteFileName.toUtf8();
    LIBSSH2_SFTP_HANDLE* opened = nullptr;
    Await([&] {
        opened = libssh2_sftp_open(FSftp.get(), remote.constData(), LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644);
        return opened ? 0 : libssh2_session_last_errno(FSession.get());
    });
    TSftpHandlePtr file(opened);
    if (!file) {
        FailRemote(QStringLiteral("Unable to open remote file ") + ARemoteFileName + QStringLiteral(" for writing"));
        Record(false);
        FLastStatus = -2;
        return false;
    }
    ProgressInfo(QStringLiteral("UploadFile"), ALocalPath);
    const bool ok = UploadFile(file.get(), ALocalPath, ARemoteFileName);
    if (ok)
        Succeed();
    Record(ok);
    LogPutError();
    // The server confirms the written data only when the file is closed.
    if (!CloseHandle(file) && ok) {
        FailRemote(QStringLiteral("Closing ") + ARemoteFileName + QStringLiteral(" failed"));
        Record(false);
        LogPutError();
    }
    return FLastStatus == 1;
}

bool TSFTP::RefuseTransferWithoutConnection()
{
    FLastStatus = -2;
    FLastErrorMessage = QStringLiteral("not connected");
    FLastFailure = TSftpFailure::ConnectionLost;
    return false;
}

bool TSFTP::Put(const QString& ALocalPath, const QString& ARemoteFileName)
{
    FPercentComplete = 0;
    if (!Connected())
        return RefuseTransferWithoutConnection();
    const QString target = UploadUnderTemporaryName ? ARemoteFileName + TemporaryUploadSuffix() : ARemoteFileName;
    bool ok = PutUnderName(ALocalPath, target);
    if (FLastErrorMessage.isEmpty() && FPercentComplete < 100) {
        FLastStatus = -3;
        FLastErrorMessage = QStringLiteral("Upload was interrupted at %1%; no errors reported").arg(FPercentComplete);
        FLastFailure = TSftpFailure::Local;
        LogPutError();
        ok = false;
    }
    if (ok && UploadUnderTemporaryName) {
        ok = MoveOnto(target, ARemoteFileName);
        LogPutError();
    }
    return Finish(ok);
}

bool TSFTP::MoveOnto(const QString& AFrom, const QString& ATo)
{
    if (Rename(AFrom, ATo) || FLastFailure != TSftpFailure::Refused)
        return FLastStatus == 1;
    // Servers of protocol version 3 (OpenSSH's among them) do not rename onto
    // an existing file: the old one goes first.
    const QString renameError = FLastErrorMessage;
    if (!Delete(ATo)) {
        FLastErrorMessage = renameError;
        return false;
    }
    return Rename(AFrom, ATo);
}

// ----- other remote operations --------------------------------------------------------

bool TSFTP::SimpleCall(const std::function<int()>& ACall, const QString& AWhat)
{
    bool ok;
    if (!Connected())
        ok = Fail(AWhat + QStringLiteral(": not connected"), TSftpFailure::ConnectionLost);
    else
        ok = Await(ACall) == 0 || FailRemote(AWhat);
    if (ok)
        Succeed();
    Record(ok);
    return Finish(ok);
}

bool TSFTP::Delete(const QString& ARemoteFilename)
{
    const QByteArray path = ARemoteFilename.toUtf8();
    return SimpleCall([&] { return libssh2_sftp_unlink(FSftp.get(), path.constData()); },
                      QStringLiteral("Unable to delete ") + ARemoteFilename);
}

bool TSFTP::Rename(const QString& AOldRemoteFilename, const QString& ANewRemoteFilename)
{
    const QByteArray from = AOldRemoteFilename.toUtf8();
    const QByteArray to = ANewRemoteFilename.toUtf8();
    return SimpleCall(
        [&] {
            return libssh2_sftp_rename_ex(FSftp.get(), from.constData(), unsigned(from.size()), to.constData(), unsigned(to.size()),
                                          LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE);
        },
        QStringLiteral("Unable to rename %1 to %2").arg(AOldRemoteFilename, ANewRemoteFilename));
}

void TSFTP::PercentDone(int APercent) { FPercentComplete = APercent; }

void TSFTP::ProgressInfo(const QString& AName, const QString& AValue)
{
    if (FLogger)
        FLogger->info(9, AName + QStringLiteral(": ") + AValue, "ProgressInfoEventHandler");
}

}  // namespace vk
