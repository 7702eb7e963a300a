#pragma once
// An exclusive lock that processes sharing a directory take on a lock file
// there: flock on Linux, LockFileEx on Windows. The kernel releases it when
// its holder ends, however it ends, so a lock never outlives its process and
// no stale lock can block anyone. Two objects of one process that lock the
// same file exclude each other too (each opens the file for itself).

#include <QString>

namespace vk::platform {

class TFileLock {
public:
    explicit TFileLock(QString APath);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    enum class TAttempt {
        Held,    // this object holds the lock now
        Busy,    // another holder has it
        Failed,  // the lock file could not be opened or locked (Error() says why)
    };
    // One attempt, without waiting. The lock file is created when missing.
    TAttempt TryLock();
    void Unlock();
    bool Held() const { return FHeld; }
    QString Path() const { return FPath; }
    QString Error() const { return FError; }

private:
    QString FPath;
    QString FError;
    bool FHeld = false;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FHandle = -1;
#endif
};

}  // namespace vk::platform
