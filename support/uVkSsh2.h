#pragma once
// The parts of the SSH library the SFTP client holds: the session, SFTP and
// handle resources, the socket, and the library's codes as texts and kinds.

#include <QString>
#include <QStringList>

#include <memory>

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_SFTP_HANDLE;
struct _LIBSSH2_KNOWNHOSTS;

namespace vk {

// Why the last operation failed, for callers that decide whether to try again.
enum class TSftpFailure {
    None,            // the last operation succeeded
    Connect,         // the server could not be reached (refused, unreachable, no answer in time)
    HostKey,         // the server's key is not the recorded one, or could not be checked
    Authentication,  // the account or password was refused
    ConnectionLost,  // the connection broke or the server stopped answering
    Aborted,         // AbortRequested said so
    Refused,         // the server refused the request (no such file, permission denied, ...)
    Local,           // a local file could not be read or written
};

struct TSsh2SessionFree {
    void operator()(_LIBSSH2_SESSION* ASession) const;
};
struct TSftpSessionFree {
    void operator()(_LIBSSH2_SFTP* ASftp) const;
};
struct TSftpHandleFree {
    void operator()(_LIBSSH2_SFTP_HANDLE* AHandle) const;
};
using TSsh2SessionPtr = std::unique_ptr<_LIBSSH2_SESSION, TSsh2SessionFree>;
using TSftpSessionPtr = std::unique_ptr<_LIBSSH2_SFTP, TSftpSessionFree>;
using TSftpHandlePtr = std::unique_ptr<_LIBSSH2_SFTP_HANDLE, TSftpHandleFree>;

// A connected socket, closed when the object goes.
class TSocketHandle {
public:
    TSocketHandle() = default;
    explicit TSocketHandle(int AFd) : FFd(AFd) {}
    ~TSocketHandle() { Close(); }
    TSocketHandle(const TSocketHandle&) = delete;
    TSocketHandle& operator=(const TSocketHandle&) = delete;
    TSocketHandle& operator=(TSocketHandle&& AOther) noexcept;
    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    // Makes every further read and write on the socket fail at once.
    void Cut();
    void Close();
    int Release();  // hands the socket over: it is no longer closed here

private:
    int FFd = -1;
};

// The SSH library, set up once per process; 0 when that succeeded.
int Ssh2InitResult();
// A new session whose every block is freed with it (TSsh2SessionFree), even
// the blocks of handles whose close the server never confirmed; null when
// none could be made.
_LIBSSH2_SESSION* NewSsh2Session();
// The text of an SFTP status code.
QString SftpStatusText(unsigned long ACode);
// The known-hosts key type of a session's host key type, and the host key
// algorithms to ask for a recorded key of that type.
int KnownHostKeyType(int AHostKeyType);
QStringList HostKeyAlgorithmsOf(int AKnownHostKeyType);
// What an error code of the session says about the failure.
TSftpFailure KindOfSessionError(int ACode);

}  // namespace vk
