#pragma once
// The batch files of the clients: their names, writing them to the batch
// directory, and the archive of the batches sent.

#include "uVkExcept.h"
#include "uVkTextStream.h"

#include <QHash>
#include <QString>

#include <memory>

namespace kestrel {

// The longest batch file stem: "Full_" + stem + "_yyyymmddhhnnss.csv" stays
// within the 255 characters of a file name.
inline constexpr int MaxBatchFileStemLength = 231;

// A batch file could not be written completely: it must not be sent.
class EBatchWriteError : public vk::Exception {
public:
    using vk::Exception::Exception;
};

// A text for a log line: control characters shown as \xNN, so that one value
// never breaks a line of the log.
QString PrintableForLog(const QString& AText);

// The file name stem of a client's batch: the letters, digits and "!&()-[]_{}~" of the ID.
QString BatchFileStem(const QString& AClientID);
// Why a client ID cannot have a batch file of its own (no usable character,
// too long, the same file as an earlier client of AClientOfStem: lower-case
// stem -> client ID); empty when it can.
QString BatchFileNameProblem(const QString& AClientID, const QHash<QString, QString>& AClientOfStem);

// Creates (or empties) the client's batch file in the batch directory and
// wraps it in AStream; returns its path, empty when the ID gives no file name.
// Raises vk::EStreamError when the file cannot be created.
QString OpenBatchStream(const QString& AClientID, std::unique_ptr<vk::TAnsiTextStream>& AStream);
// Flushes and closes the stream (if any).
void CloseBatchStream(std::unique_ptr<vk::TAnsiTextStream>& AStream);
// Writes what the stream buffers to the disk; raises EBatchWriteError.
void FlushBatchStream(vk::TAnsiTextStream* AStream);

// Moves the batch into the archive as name-yyyymmdd-hhnnss.csv; a failure is
// logged and the file stays where it is.
void ArchiveBatchFile(const QString& APath, const QString& AArchivePath);
// Keeps the 1000 newest archived batches of all clients together.
void PruneArchive(const QString& AArchivePath);

}  // namespace kestrel
