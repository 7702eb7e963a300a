#include "uKestrelBatchFiles.h"

#include "uVkFileWrite.h"
#include "uVkPlatform.h"
#include "uVkLogging.h"
#include "uVkSafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
namespace LogType = vk::LogType;

QString BatchWritingPath(const QString& APath)
{
    const QFileInfo info(APath);
    return vk::platform::JoinPath(info.path(), QLatin1Char('.') + info.fileName() + QStringLiteral(".part"));
}

QString OpenBatchStream(const QString& AClientID, std::unique_ptr<vk::TAnsiTextStream>& AStream, bool AInPlace)
{
    AStream.reset();
    const QString stem = BatchFileStem(AClientID);
    if (stem.isEmpty())
        return {};
    const QString path = vk::platform::JoinPath(BatchDirectory(), stem + QStringLiteral(".csv"));
    const QString written = AInPlace ? path : BatchWritingPath(path);
    AppLog(1, QStringLiteral("Creating output stream on \"%1\"...").arg(written), LogType::Info, "");
    auto file = std::make_unique<QFile>(written);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate))
        throw vk::EStreamError(QStringLiteral("Cannot create file \"%1\". %2").arg(written, file->errorString()));
    AStream = std::make_unique<vk::TAnsiTextStream>(std::move(file));
    return path;
}

void CommitBatchStream(std::unique_ptr<vk::TAnsiTextStream>& AStream, const QString& APath)
{
    if (!AStream)
        return;
    FlushBatchStream(AStream.get());
    auto* file = qobject_cast<QFileDevice*>(AStream->Stream());
    const QString written = file ? file->fileName() : QString();
    AStream.reset();
    if (written.isEmpty() || written == APath)
        return;
    if (QString error; !vk::platform::RenameOver(written, APath, error))
        throw EBatchWriteError(QStringLiteral("Cannot give the batch file \"%1\" its name \"%2\": %3").arg(written, APath, error));
}

void CloseBatchStream(std::unique_ptr<vk::TAnsiTextStream>& AStream)
{
    std::unique_ptr<vk::TAnsiTextStream> stream = std::move(AStream);
    if (stream && stream->Stream())
        static_cast<QFile*>(stream->Stream())->flush();
    stream.reset();
}

QString MakeBatchDirectories(const char* AArea)
{
    const auto ensure = [AArea](const QString& AText, const QString& APath) {
        if (QDir(APath).exists())
            return;
        AppLog(1, AText + QLatin1Char('"') + APath + QLatin1Char('"'), LogType::Info, AArea);
        if (!QDir().mkpath(APath))
            throw vk::Exception(QStringLiteral("Unable to create the directory ") + APath);
    };
    const QString batch = BatchDirectory() + vk::platform::PathDelim();
    ensure(QStringLiteral("creating batch path "), batch);
    ensure(QStringLiteral("creating Archive path "), vk::platform::JoinPath(batch, QStringLiteral("Archive")));
    ensure(QStringLiteral("creating batch backup path "), BatchArchiveDirectory());
    return BatchArchiveDirectory();
}

namespace {

// Moves APath to ATarget: a rename where both lie on one file system, else a
// complete copy (renamed into place once it is on disk) and the removal of
// the batch. Raises vk::EFileSaveError; the batch then stays where it is.
void MoveIntoArchive(const QString& APath, const QString& ATarget)
{
    QString error;
    bool crossDevices = false;
    if (vk::platform::RenameOver(APath, ATarget, error, &crossDevices))
        return;
    if (!crossDevices)
        throw vk::EFileSaveError(error);
    vk::CopyFileWhole(APath, ATarget);
    if (!QFile::remove(APath))
        AppLog(0, QStringLiteral("The batch file %1 was archived as %2 but could not be removed from the batch directory").arg(APath, ATarget),
               LogType::Warning, "RenameBatchfile");
}

}  // namespace

bool ArchiveBatchFile(const QString& APath, const QString& ABackupPath)
{
    const char* area = "RenameBatchfile";
    AppLogEnter(9, area);
    bool archived = false;
    try {
        const QString target =
            vk::platform::JoinPath(ABackupPath, ArchivedBatchFileName(QFileInfo(APath).fileName(), QDateTime::currentDateTime()));
        AppLog(2, QStringLiteral("Archiving ") + target, LogType::Info, area);
        // Two runs within one second: the later batch is the one to keep.
        if (QFile::exists(target))
            AppLog(2, QStringLiteral("It replaces the batch archived earlier in the same second"), LogType::Info, area);
        try {
            MoveIntoArchive(APath, target);
            archived = true;
        } catch (const vk::EFileSaveError& e) {
            vk::AppLogErr(QStringLiteral("The batch file %1 could not be archived as %2 (%3); it stays in the batch directory, "
                                         "and Push Last cannot send it")
                              .arg(APath, target, vk::ExceptionMessage(e)),
                          area);
        }
    } catch (const std::exception& e) {
        vk::AppLogExc(e, area);
    }
    AppLogExit(9, area);
    return archived;
}

// Keeps the 1000 newest archived batches of all clients together: the time in
// the name ("-yyyymmdd-hhnnss" before ".csv") decides which are the oldest.
void PruneArchive(const QString& ABackupPath)
{
    QDir dir(ABackupPath);
    const QStringList names = dir.entryList({QStringLiteral("*.csv")}, QDir::Files | QDir::Hidden | QDir::System);
    if (names.size() <= 1000)
        return;
    static const QRegularExpression stamp(QStringLiteral("-(\\d{8})-(\\d{6})\\.csv$"), QRegularExpression::CaseInsensitiveOption);
    QList<std::pair<QString, QString>> keyed;  // archive time, name
    for (const QString& name : names) {
        const QRegularExpressionMatch m = stamp.match(name);
        const QString time = m.hasMatch() ? m.captured(1) + m.captured(2)
                                          : QFileInfo(dir.filePath(name)).lastModified().toString(QStringLiteral("yyyyMMddhhmmss"));
        keyed.push_back({time, name.toLower()});
    }
    std::sort(keyed.begin(), keyed.end());
    QHash<QString, QString> byLower;
    for (const QString& name : names)
        byLower.insert(name.toLower(), name);
    for (qsizetype i = 0; i < keyed.size() - 1000; ++i)
        QFile::remove(dir.filePath(byLower.value(keyed[i].second)));
}

void FlushBatchStream(vk::TAnsiTextStream* AStream)
{
    if (!AStream)
        return;
    auto* file = qobject_cast<QFileDevice*>(AStream->Stream());
    if (!file)
        return;
    if (!file->flush())
        throw EBatchWriteError(QStringLiteral("Cannot write the batch file \"%1\": %2").arg(file->fileName(), file->errorString()));
#ifndef _WIN32
    if (::fsync(file->handle()) != 0)
        throw EBatchWriteError(QStringLiteral("Cannot write the batch file \"%1\" to disk: %2")
                                   .arg(file->fileName(), QString::fromLocal8Bit(std::strerror(errno))));
#endif
}

}  // namespace kestrel
