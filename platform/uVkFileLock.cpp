#include "uVkFileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vk::platform {

TFileLock::TFileLock(QString APath) : FPath(std::move(APath)) {}

TFileLock::~TFileLock() { Unlock(); }

#ifdef _WIN32

TFileLock::TAttempt TFileLock::TryLock()
{
    if (FHeld)
        return TAttempt::Held;
    if (!FHandle) {
        HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(FPath.utf16()), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            FError = QStringLiteral("system error %1").arg(GetLastError());
            return TAttempt::Failed;
        }
        FHandle = h;
    }
    OVERLAPPED whole{};
    if (LockFileEx(FHandle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        FHeld = true;
        return TAttempt::Held;
    }
    if (GetLastError() == ERROR_LOCK_VIOLATION)
        return TAttempt::Busy;
    FError = QStringLiteral("system error %1").arg(GetLastError());
    return TAttempt::Failed;
}

void TFileLock::Unlock()
{
    if (FHandle)
        CloseHandle(FHandle);  // releases the lock with the handle
    FHandle = nullptr;
    FHeld = false;
}

#else

TFileLock::TAttempt TFileLock::TryLock()
{
    if (FHeld)
        return TAttempt::Held;
    if (FHandle < 0) {
        const QByteArray path = QFile::encodeName(FPath);
        // flock needs no write access: a lock file made by another account
        // that this one may only read locks all the same.
        FHandle = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (FHandle < 0 && (errno == EACCES || errno == EROFS))
            FHandle = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (FHandle < 0) {
            FError = QString::fromLocal8Bit(std::strerror(errno));
            return TAttempt::Failed;
        }
    }
    int result = 0;
    do {
        result = ::flock(FHandle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        FHeld = true;
        return TAttempt::Held;
    }
    if (errno == EWOULDBLOCK)
        return TAttempt::Busy;
    FError = QString::fromLocal8Bit(std::strerror(errno));
    return TAttempt::Failed;
}

void TFileLock::Unlock()
{
    if (FHandle >= 0)
        ::close(FHandle);  // releases the lock with the descriptor
    FHandle = -1;
    FHeld = false;
}

#endif

}  // namespace vk::platform
