#include "uVkSafeFile.h"

#include "uVkFileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vk {

namespace {

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

#ifdef _WIN32
bool ReplaceWith(const QString& ATemporary, const QString& ATarget)
{
    return MoveFileExW(reinterpret_cast<const wchar_t*>(ATemporary.utf16()), reinterpret_cast<const wchar_t*>(ATarget.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
void SyncDirectoryOf(const QString&) {}
#else
bool ReplaceWith(const QString& ATemporary, const QString& ATarget)
{
    return ::rename(QFile::encodeName(ATemporary).constData(), QFile::encodeName(ATarget).constData()) == 0;
}
// Makes the rename itself durable.
void SyncDirectoryOf(const QString& APath)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(APath).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// AName: the file's path for messages (a file opened from a descriptor has none).
void WriteAllAndSync(QFile& AFile, const QString& AName, const QByteArray& AData)
{
    qint64 done = 0;
    while (done < AData.size()) {
        const qint64 written = AFile.write(AData.constData() + done, AData.size() - done);
        if (written <= 0)
            throw EFileSaveError(QStringLiteral("Cannot write \"%1\": %2").arg(AName, AFile.errorString()));
        done += written;
    }
    if (!AFile.flush())
        throw EFileSaveError(QStringLiteral("Cannot write \"%1\": %2").arg(AName, AFile.errorString()));
#ifndef _WIN32
    if (::fsync(AFile.handle()) != 0)
        throw EFileSaveError(QStringLiteral("Cannot write \"%1\" to disk: %2").arg(AName, SystemError()));
#endif
    AFile.close();
    if (AFile.error() != QFileDevice::NoError)
        throw EFileSaveError(QStringLiteral("Cannot close \"%1\": %2").arg(AName, AFile.errorString()));
}

#ifdef _WIN32
void OpenTemporary(QFile& AFile, const QString&)
{
    if (!AFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw EFileSaveError(QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), AFile.errorString()));
}
#else
// Creates the temporary file anew (a left-over of an interrupted save is
// removed first), readable by its owner only (and the directory's group, see
// PrivateFileMode) before anything is written to it.
void OpenTemporary(QFile& AFile, const QString& ATarget)
{
    QFile::remove(AFile.fileName());
    const int fd = ::open(QFile::encodeName(AFile.fileName()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode_t(platform::PrivateFileMode(QFileInfo(ATarget).absolutePath())));
    if (fd < 0)
        throw EFileSaveError(QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), SystemError()));
    if (!AFile.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EFileSaveError(QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), AFile.errorString()));
    }
}
#endif

}  // namespace

void SaveFileWhole(const QString& APath, const QByteArray& AData)
{
    const QString temporary = APath + QStringLiteral(".saving");
    QFile file(temporary);
    OpenTemporary(file, APath);
    try {
#ifdef _WIN32
        // The new file gets the old one's access rights.
        if (QFile::exists(APath))
            file.setPermissions(QFile::permissions(APath));
#else
        // The new file gets the old one's owner, group and mode.
        if (const std::optional<platform::TFileAccess> previous = platform::FileAccessOf(APath);
            previous && !platform::ApplyFileAccess(file.handle(), *previous))
            throw EFileSaveError(QStringLiteral("Cannot give \"%1\" the access rights of \"%2\": %3").arg(temporary, APath, SystemError()));
#endif
        WriteAllAndSync(file, temporary, AData);
        if (!ReplaceWith(temporary, APath))
            throw EFileSaveError(QStringLiteral("Cannot replace \"%1\": %2").arg(APath, SystemError()));
    } catch (...) {
        file.close();
        QFile::remove(temporary);
        throw;
    }
    SyncDirectoryOf(APath);
}

}  // namespace vk
