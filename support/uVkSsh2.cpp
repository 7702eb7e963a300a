#include "uVkSsh2.h"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <sys/socket.h>
#include <unistd.h>

namespace vk {

namespace {

std::once_flag Ssh2InitOnce;

// Every block the SSH library allocates for one session. The library cannot
// free a file handle whose close the server never confirmed (a connection that
// stalled or broke during an upload); what it still holds when the session has
// been freed is freed here, so that nothing outlives the session.
class TSsh2Blocks {
public:
    ~TSsh2Blocks()
    {
        for (void* block : FBlocks)
            std::free(block);
    }
    static LIBSSH2_ALLOC_FUNC(Alloc) { return Of(abstract).Keep(std::malloc(count)); }
    static LIBSSH2_REALLOC_FUNC(Realloc)
    {
        TSsh2Blocks& blocks = Of(abstract);
        // Forget the old block first: its address may not be used once realloc has moved it.
        const bool known = blocks.FBlocks.erase(ptr) > 0;
        void* moved = std::realloc(ptr, count);
        if (moved)
            blocks.Keep(moved);
        else if (known && ptr && count > 0)
            blocks.Keep(ptr);  // a failed realloc leaves the old block in place
        return moved;
    }
    static LIBSSH2_FREE_FUNC(Free)
    {
        Of(abstract).FBlocks.erase(ptr);
        std::free(ptr);
    }

private:
    static TSsh2Blocks& Of(void** AAbstract) { return *static_cast<TSsh2Blocks*>(*AAbstract); }
    void* Keep(void* ABlock)
    {
        if (ABlock)
            FBlocks.insert(ABlock);
        return ABlock;
    }
    std::unordered_set<void*> FBlocks;
};

}  // namespace

// The library is set up once per process; 0 when that succeeded.
int Ssh2InitResult()
{
    static int result = 0;
    std::call_once(Ssh2InitOnce, [] { result = libssh2_init(0); });
    return result;
}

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

// The host key algorithms that give a key of a known-hosts key type.
QStringList HostKeyAlgorithmsOf(int AKnownHostKeyType)
{
    switch (AKnownHostKeyType) {
    case LIBSSH2_KNOWNHOST_KEY_ED25519: return {QStringLiteral("ssh-ed25519")};
    case LIBSSH2_KNOWNHOST_KEY_ECDSA_256: return {QStringLiteral("ecdsa-sha2-nistp256")};
    case LIBSSH2_KNOWNHOST_KEY_ECDSA_384: return {QStringLiteral("ecdsa-sha2-nistp384")};
    case LIBSSH2_KNOWNHOST_KEY_ECDSA_521: return {QStringLiteral("ecdsa-sha2-nistp521")};
    case LIBSSH2_KNOWNHOST_KEY_SSHRSA: return {QStringLiteral("rsa-sha2-512"), QStringLiteral("rsa-sha2-256"), QStringLiteral("ssh-rsa")};
    case LIBSSH2_KNOWNHOST_KEY_SSHDSS: return {QStringLiteral("ssh-dss")};
    default: return {};
    }
}

TSftpFailure KindOfSessionError(int ACode)
{
    switch (ACode) {
    case LIBSSH2_ERROR_AUTHENTICATION_FAILED:
    case LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED:
    case LIBSSH2_ERROR_PASSWORD_EXPIRED:
        return TSftpFailure::Authentication;
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_BANNER_RECV:
    case LIBSSH2_ERROR_BANNER_SEND:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
    case LIBSSH2_ERROR_CHANNEL_FAILURE:
    case LIBSSH2_ERROR_BAD_SOCKET:
        return TSftpFailure::ConnectionLost;
    default:
        return TSftpFailure::Refused;
    }
}

LIBSSH2_SESSION* NewSsh2Session()
{
    auto blocks = std::make_unique<TSsh2Blocks>();
    LIBSSH2_SESSION* session = libssh2_session_init_ex(&TSsh2Blocks::Alloc, &TSsh2Blocks::Free, &TSsh2Blocks::Realloc, blocks.get());
    if (session)
        blocks.release();  // freed with the session
    return session;
}

// ----- resources -----------------------------------------------------------------

void TSftpHandleFree::operator()(LIBSSH2_SFTP_HANDLE* AHandle) const { libssh2_sftp_close_handle(AHandle); }

void TSftpSessionFree::operator()(LIBSSH2_SFTP* ASftp) const { libssh2_sftp_shutdown(ASftp); }

void TSsh2SessionFree::operator()(LIBSSH2_SESSION* ASession) const
{
    std::unique_ptr<TSsh2Blocks> blocks(static_cast<TSsh2Blocks*>(*libssh2_session_abstract(ASession)));
    libssh2_session_disconnect(ASession, "Normal shutdown");
    libssh2_session_free(ASession);
}

TSocketHandle& TSocketHandle::operator=(TSocketHandle&& AOther) noexcept
{
    if (this != &AOther) {
        Close();
        FFd = AOther.FFd;
        AOther.FFd = -1;
    }
    return *this;
}

void TSocketHandle::Cut()
{
    if (FFd >= 0)
        ::shutdown(FFd, SHUT_RDWR);
}

int TSocketHandle::Release()
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

void TSocketHandle::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

}  // namespace vk
