#include "uVkFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <cerrno>
#include <cstring>

#include <signal.h>

#include <fcntl.h>
#include <sys/file.h>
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
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        AError = file.errorString();
        return false;
    }
    char last = '\n';
    const bool endsOnLine = file.size() == 0 || !file.seek(file.size() - 1) || !file.getChar(&last) || last == '\n';
    const QByteArray data = endsOnLine ? AData : QByteArray(1, '\n') + AData;
    if (file.write(data) != data.size()) {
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

namespace {

QString ErrorText(int AError) { return QString::fromLocal8Bit(std::strerror(AError)); }

// Opens APath for appending, for reading too where the process may (to see
// how the file ends).
int OpenForAppending(const QString& APath)
{
    const QByteArray name = QFile::encodeName(APath);
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0 || errno != EACCES ? fd : ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Whether the file AHandle of ASize bytes ends on a line feed (an empty file
// does; one whose end cannot be read is taken to).
bool EndsOnLine(int AHandle, off_t ASize)
{
    char last = '\n';
    return ASize == 0 || ::pread(AHandle, &last, 1, ASize - 1) != 1 || last == '\n';
}

// Writes all of AData at the end of AHandle; a write cut short goes on
// where it stopped only while the lock keeps other appenders out. The bytes
// written; AError set when not all of them were.
qint64 WriteAll(int AHandle, const QByteArray& AData, bool ALocked, int& AError)
{
    qint64 written = 0;
    AError = 0;
    while (written < AData.size()) {
        const ssize_t step = ::write(AHandle, AData.constData() + written, size_t(AData.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            AError = step < 0 ? errno : ENOSPC;
            break;
        }
        written += step;
        if (!ALocked && written < AData.size()) {
            AError = ENOSPC;  // a second write could land after another process's line
            break;
        }
    }
    return written;
}

// Cuts the file AHandle back to AOldSize after a cut append of AWritten
// bytes, when nobody appended after it. True when it ends as it did.
bool TakeBack(int AHandle, off_t AOldSize, qint64 AWritten)
{
    struct stat st {};
    return ::fstat(AHandle, &st) == 0 && st.st_size == AOldSize + off_t(AWritten) && ::ftruncate(AHandle, AOldSize) == 0;
}

// Why an append of AWanted bytes failed after AWritten of them.
QString FailedAppendText(int AError, qint64 AWritten, qint64 AWanted, bool ATakenBack)
{
    QString text = ErrorText(AError);
    if (AWritten > 0)
        text += ATakenBack ? QStringLiteral(" (%1 of %2 bytes were written and taken back)").arg(AWritten).arg(AWanted)
                           : QStringLiteral(" (%1 of %2 bytes were written; the next line starts on a line of its own)").arg(AWritten).arg(AWanted);
    return text;
}

}  // namespace

bool AppendWhole(const QString& APath, const QByteArray& AData, QString& AError)
{
    const int fd = OpenForAppending(APath);
    if (fd < 0) {
        AError = ErrorText(errno);
        return false;
    }
    int lockResult = 0;
    do {
        lockResult = ::flock(fd, LOCK_EX);
    } while (lockResult != 0 && errno == EINTR);
    const bool locked = lockResult == 0;  // a file system without locks: one write, nothing taken back
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0;
    const off_t oldSize = sized ? st.st_size : 0;
    const QByteArray data = !sized || EndsOnLine(fd, oldSize) ? AData : QByteArray(1, '\n') + AData;
    int writeError = 0;
    const qint64 written = WriteAll(fd, data, locked, writeError);
    const bool takenBack = written > 0 && written < data.size() && locked && sized && TakeBack(fd, oldSize, written);
    const bool closed = ::close(fd) == 0;  // drops the lock
    const int closeError = errno;
    if (written != data.size()) {
        AError = FailedAppendText(writeError, written, data.size(), takenBack);
        return false;
    }
    if (!closed) {
        AError = ErrorText(closeError);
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
