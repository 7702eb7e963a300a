/*
 * Saves and copies files so that the target name holds either its old content or the complete new
 * one. Both public functions pass a callback to WriteWhole, which creates a temporary file beside
 * the target, gives it the access rights of a model file, lets the callback write the content,
 * closes the file and only then renames it over the target. A failure on the way, up to the
 * rename, removes the temporary file and reaches the caller as an exception.
 */
#include "uVkSafeFile.h"

#include "uVkFileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vk {

namespace {

// Reads errno, so it has to run before another call can change it.
QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

#ifdef _WIN32
bool ReplaceWith(const QString& ATemporary, const QString& ATarget)
{
    // Write-through makes the call return only once the move is on disk, which is why
    // SyncDirectoryOf has nothing to do on Windows.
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
    // A failure here is not reported: the new file already stands under its real name.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// AName: the file's path for messages (a file opened from a descriptor has none).
void WriteAll(QFile& AFile, const QString& AName, const char* AData, qint64 ASize)
{
    qint64 done = 0;
    while (done < ASize) {
        // A write may take less than it was offered: if 65536 of 100000 bytes went out, the next
        // round offers the remaining 34464 from offset 65536.
        const qint64 written = AFile.write(AData + done, ASize - done);
        // Zero counts as a failure too, since without progress the loop would not end.
        if (written <= 0)
            throw EFileSaveError(QStringLiteral("Cannot write \"%1\": %2").arg(AName, AFile.errorString()));
        done += written;
    }
}

void SyncAndClose(QFile& AFile, const QString& AName)
{
    // fsync covers only what the system has received, so Qt's own buffer has to be emptied first.
    if (!AFile.flush())
        throw EFileSaveError(QStringLiteral("Cannot write \"%1\": %2").arg(AName, AFile.errorString()));
#ifndef _WIN32
    if (::fsync(AFile.handle()) != 0)
        throw EFileSaveError(QStringLiteral("Cannot write \"%1\" to disk: %2").arg(AName, SystemError()));
#endif
    AFile.close();
    // close() returns nothing; its failure shows only in error().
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
    // O_EXCL makes the open fail if the name exists again after the removal.
    const int fd = ::open(QFile::encodeName(AFile.fileName()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode_t(platform::PrivateFileMode(QFileInfo(ATarget).absolutePath())));
    if (fd < 0)
        throw EFileSaveError(QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), SystemError()));
    // With AutoCloseHandle a successful open hands the descriptor to AFile; after a failed one it
    // still has to be closed here.
    if (!AFile.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EFileSaveError(QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), AFile.errorString()));
    }
}
#endif

// AFile (the temporary file AName) gets the access rights of AModel, if it exists.
void TakeAccessOf(QFile& AFile, const QString& AName, const QString& AModel)
{
#ifdef _WIN32
    if (QFile::exists(AModel))
        AFile.setPermissions(QFile::permissions(AModel));
#else
    // Without a model the file keeps the mode it was created with.
    if (const std::optional<platform::TFileAccess> model = platform::FileAccessOf(AModel);
        model && !platform::ApplyFileAccess(AFile.handle(), *model))
        throw EFileSaveError(QStringLiteral("Cannot give \"%1\" the access rights of \"%2\": %3").arg(AName, AModel, SystemError()));
#endif
}

// Writes ATarget through a temporary file beside it: AFill writes the
// content, then the file is synced and renamed into place.
void WriteWhole(const QString& ATarget, const QString& AAccessModel, const std::function<void(QFile&, const QString&)>& AFill)
{
    // Staying in the target's directory keeps the rename within one file system, and the fixed
    // suffix lets the next save replace a left-over: "a.ini" is written as "a.ini.saving".
    const QString temporary = ATarget + QStringLiteral(".saving");
    QFile file(temporary);
    OpenTemporary(file, ATarget);
    try {
        // The rights are set while the file is still empty and open, as the POSIX branch works on
        // its descriptor.
        TakeAccessOf(file, temporary, AAccessModel);
        AFill(file, temporary);
        SyncAndClose(file, temporary);
        if (!ReplaceWith(temporary, ATarget))
            throw EFileSaveError(QStringLiteral("Cannot replace \"%1\": %2").arg(ATarget, SystemError()));
    } catch (...) {
        // Windows does not remove a file that is still open, so closing comes first.
        file.close();
        QFile::remove(temporary);
        throw;
    }
    SyncDirectoryOf(ATarget);
}

}  // namespace

void SaveFileWhole(const QString& APath, const QByteArray& AData)
{
    // The new file gets the old one's owner, group and mode.
    WriteWhole(APath, APath, [&AData](QFile& AFile, const QString& AName) { WriteAll(AFile, AName, AData.constData(), AData.size()); });
}

// The source is opened before the temporary file is created, so an unreadable source leaves the
// target's directory untouched. The copy takes its access rights from the source, not from the
// file it replaces.
void CopyFileWhole(const QString& ASource, const QString& ATarget)
{
    QFile source(ASource);
    if (!source.open(QIODevice::ReadOnly))
        throw EFileSaveError(QStringLiteral("Cannot read \"%1\": %2").arg(ASource, source.errorString()));
    WriteWhole(ATarget, ASource, [&source](QFile& AFile, const QString& AName) {
        // Pieces of 65536 bytes bound the memory used: 150000 bytes arrive as 65536, 65536 and
        // 18928, then 0 ends the loop.
        QByteArray piece(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 read = source.read(piece.data(), piece.size());
            if (read < 0)
                throw EFileSaveError(QStringLiteral("Cannot read \"%1\": %2").arg(source.fileName(), source.errorString()));
            if (read == 0)
                break;
            WriteAll(AFile, AName, piece.constData(), read);
        }
    });
}

}  // namespace vk
