#include "uVkFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <cerrno>
#include <cstring>

#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vk::platform {

#ifdef _WIN32

void RestrictNewFilesToOwnerAndGroup() {}

std::optional<TFileAccess> FileAccessOf(const QString&) { return std::nullopt; }

unsigned PrivateFileMode(const QString&) { return 0600; }

bool ApplyFileAccess(int, const TFileAccess&) { return true; }

bool ApplyFileAccess(const QString&, const TFileAccess&) { return true; }

bool CreatePrivateFile(const QString& APath)
{
    QFile file(APath);
    return file.exists() || file.open(QIODevice::WriteOnly);
}

bool AppendWhole(const QString& APath, const QByteArray& AData, QString& AError)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) || file.write(AData) != AData.size()) {
        AError = file.errorString();
        return false;
    }
    return true;
}

bool ProcessRuns(qint64) { return false; }

#else

void RestrictNewFilesToOwnerAndGroup() { ::umask(ProgramFileCreationMask); }

std::optional<TFileAccess> FileAccessOf(const QString& APath)
{
    struct stat st {};
    if (::stat(QFile::encodeName(APath).constData(), &st) != 0)
        return std::nullopt;
    return TFileAccess{unsigned(st.st_uid), unsigned(st.st_gid), unsigned(st.st_mode & 07777)};
}

unsigned PrivateFileMode(const QString& ADirectory)
{
    struct stat st {};
    const bool sharedWithGroup = ::stat(QFile::encodeName(ADirectory).constData(), &st) == 0 && (st.st_mode & S_ISGID) != 0;
    return sharedWithGroup ? 0640 : 0600;
}

bool ApplyFileAccess(int AHandle, const TFileAccess& AAccess)
{
    // Only root may give a file away; another user may still hand it to one of
    // its own groups. Whatever of that fails, the mode is set: a change of
    // owner may clear some of its bits.
    [[maybe_unused]] const bool given = ::fchown(AHandle, uid_t(AAccess.Owner), gid_t(AAccess.Group)) == 0 ||
                                        ::fchown(AHandle, uid_t(-1), gid_t(AAccess.Group)) == 0;
    return ::fchmod(AHandle, mode_t(AAccess.Mode)) == 0;
}

bool ApplyFileAccess(const QString& APath, const TFileAccess& AAccess)
{
    const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool applied = ApplyFileAccess(fd, AAccess);
    ::close(fd);
    return applied;
}

bool CreatePrivateFile(const QString& APath)
{
    const QString directory = QFileInfo(APath).absolutePath();
    if (!QDir().mkpath(directory))
        return false;
    const int fd = ::open(QFile::encodeName(APath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode_t(PrivateFileMode(directory)));
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

bool AppendWhole(const QString& APath, const QByteArray& AData, QString& AError)
{
    const int fd = ::open(QFile::encodeName(APath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        AError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ssize_t written = 0;
    do {
        written = ::write(fd, AData.constData(), size_t(AData.size()));
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (written != AData.size()) {
        AError = written < 0 ? QString::fromLocal8Bit(std::strerror(writeError))
                             : QStringLiteral("only %1 of %2 bytes were written").arg(written).arg(AData.size());
        return false;
    }
    if (!closed) {
        AError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool ProcessRuns(qint64 APid)
{
    if (APid <= 0)
        return false;
    return ::kill(pid_t(APid), 0) == 0 || errno == EPERM;
}

#endif

}  // namespace vk::platform
