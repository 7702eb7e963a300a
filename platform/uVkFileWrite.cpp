#include "uVkFileWrite.h"

#include "uVkFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vk::platform {

namespace {

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString ThreadId()
{
#ifdef _WIN32
    return QString::number(GetCurrentThreadId());
#else
    return QString::number(::gettid());
#endif
}

#ifdef _WIN32
void SyncDirectoryOf(const QString&) {}
#else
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

// ATarget names the file in messages (the temporary file is gone afterwards).
bool WriteAll(QFile& AFile, const QString& ATarget, const char* AData, qint64 ASize, QString& AError)
{
    qint64 done = 0;
    while (done < ASize) {
        const qint64 written = AFile.write(AData + done, ASize - done);
        if (written <= 0) {
            AError = QStringLiteral("Cannot write \"%1\": %2").arg(ATarget, AFile.errorString());
            return false;
        }
        done += written;
    }
    return true;
}

bool SyncAndClose(QFile& AFile, const QString& ATarget, QString& AError)
{
    if (!AFile.flush()) {
        AError = QStringLiteral("Cannot write \"%1\": %2").arg(ATarget, AFile.errorString());
        return false;
    }
#ifndef _WIN32
    if (::fsync(AFile.handle()) != 0) {
        AError = QStringLiteral("Cannot write \"%1\" to disk: %2").arg(ATarget, SystemError());
        return false;
    }
#endif
    AFile.close();
    if (AFile.error() != QFileDevice::NoError) {
        AError = QStringLiteral("Cannot close \"%1\": %2").arg(ATarget, AFile.errorString());
        return false;
    }
    return true;
}

#ifdef _WIN32
bool OpenTemporary(QFile& AFile, const QString&, QString& AError)
{
    if (AFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return true;
    AError = QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), AFile.errorString());
    return false;
}
#else
// Creates the temporary file anew (a left-over of an interrupted save is
// removed first), readable by its owner only (and the directory's group, see
// PrivateFileMode) before anything is written to it.
bool OpenTemporary(QFile& AFile, const QString& ATarget, QString& AError)
{
    QFile::remove(AFile.fileName());
    const int fd = ::open(QFile::encodeName(AFile.fileName()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode_t(PrivateFileMode(QFileInfo(ATarget).absolutePath())));
    if (fd < 0) {
        AError = QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), SystemError());
        return false;
    }
    if (!AFile.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        AError = QStringLiteral("Cannot create \"%1\": %2").arg(AFile.fileName(), AFile.errorString());
        return false;
    }
    return true;
}
#endif

// AFile (the temporary file for ATarget) gets the access rights of AModel, if
// it exists, and then AMode when given.
bool TakeAccessOf(QFile& AFile, const QString& ATarget, const QString& AModel, std::optional<unsigned> AMode, QString& AError)
{
#ifdef _WIN32
    Q_UNUSED(ATarget);
    Q_UNUSED(AMode);
    Q_UNUSED(AError);
    if (QFile::exists(AModel))
        AFile.setPermissions(QFile::permissions(AModel));
    return true;
#else
    if (const std::optional<TFileAccess> model = FileAccessOf(AModel); model && !ApplyFileAccess(AFile.handle(), *model)) {
        AError = QStringLiteral("Cannot give \"%1\" the access rights of \"%2\": %3").arg(ATarget, AModel, SystemError());
        return false;
    }
    if (AMode && ::fchmod(AFile.handle(), mode_t(*AMode)) != 0) {
        AError = QStringLiteral("Cannot set the mode of \"%1\": %2").arg(ATarget, SystemError());
        return false;
    }
    return true;
#endif
}

using TFill = std::function<bool(QFile& AFile, QString& AError)>;

// Writes ATarget through a temporary file beside it: AFill writes the
// content, then the file is synced and renamed into place.
bool WriteWhole(const QString& ATarget, const QString& AAccessModel, std::optional<unsigned> AMode, const TFill& AFill, QString& AError)
{
    const QString temporary = TemporaryFileFor(ATarget);
    QFile file(temporary);
    if (!OpenTemporary(file, ATarget, AError))
        return false;
    bool done = TakeAccessOf(file, ATarget, AAccessModel, AMode, AError) && AFill(file, AError) && SyncAndClose(file, ATarget, AError);
    if (QString reason; done && !RenameOver(temporary, ATarget, reason)) {
        AError = QStringLiteral("Cannot replace \"%1\": %2").arg(ATarget, reason);
        done = false;
    }
    if (!done) {
        file.close();
        QFile::remove(temporary);
        return false;
    }
    SyncDirectoryOf(ATarget);
    return true;
}

// The longest start of AName whose encoded form takes at most ABytes bytes
// (never half a character).
QString CutToBytes(const QString& AName, qsizetype ABytes)
{
    QString cut = AName;
    while (QFile::encodeName(cut).size() > ABytes) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
    }
    return cut;
}

}  // namespace

QString TemporaryFileFor(const QString& ATarget)
{
    const QFileInfo target(ATarget);
    const QString suffix = QLatin1Char('.') + ThreadId() + QStringLiteral(".saving");
    const qsizetype room = MaxFileNameBytes - 1 - QFile::encodeName(suffix).size();
    const QString name = QLatin1Char('.') + CutToBytes(target.fileName(), room) + suffix;
    return target.dir().filePath(name);
}

bool RenameOver(const QString& AFrom, const QString& ATo, QString& AError, bool* ACrossDevices)
{
#ifdef _WIN32
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(AFrom.utf16()), reinterpret_cast<const wchar_t*>(ATo.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (ACrossDevices)
        *ACrossDevices = GetLastError() == ERROR_NOT_SAME_DEVICE;
    AError = QStringLiteral("system error %1").arg(GetLastError());
#else
    if (::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) == 0)
        return true;
    if (ACrossDevices)
        *ACrossDevices = errno == EXDEV;
    AError = SystemError();
#endif
    return false;
}

bool WriteFileWhole(const QString& APath, const QByteArray& AData, QString& AError, std::optional<unsigned> AMode)
{
    // The new file gets the old one's owner, group and mode.
    return WriteWhole(
        APath, APath, AMode, [&](QFile& AFile, QString& AReason) { return WriteAll(AFile, APath, AData.constData(), AData.size(), AReason); },
        AError);
}

bool CopyFileWhole(const QString& ASource, const QString& ATarget, QString& AError)
{
    QFile source(ASource);
    if (!source.open(QIODevice::ReadOnly)) {
        AError = QStringLiteral("Cannot read \"%1\": %2").arg(ASource, source.errorString());
        return false;
    }
    return WriteWhole(
        ATarget, ASource, std::nullopt,
        [&](QFile& AFile, QString& AReason) {
            QByteArray piece(1 << 16, Qt::Uninitialized);
            for (;;) {
                const qint64 read = source.read(piece.data(), piece.size());
                if (read < 0) {
                    AReason = QStringLiteral("Cannot read \"%1\": %2").arg(ASource, source.errorString());
                    return false;
                }
                if (read == 0)
                    return true;
                if (!WriteAll(AFile, ATarget, piece.constData(), read, AReason))
                    return false;
            }
        },
        AError);
}

}  // namespace vk::platform
