#pragma once
// The batch files of the clients: their names, writing them to the batch
// directory, and the archive of the batches sent.

#include "uKestrelBatchNames.h"
#include "uVkExcept.h"
#include "uVkTextStream.h"

#include <QHash>
#include <QString>

#include <memory>

namespace kestrel {

// A batch file could not be written completely: it must not be sent.
class EBatchWriteError : public vk::Exception {
public:
    using vk::Exception::Exception;
};

// The name a batch has while it is written: hidden beside it ("Batch/.ABC.csv.part").
// Only a complete batch, on disk, takes its own name, so that a batch under
// its own name is always whole and a failed write leaves the one before as it was.
QString BatchWritingPath(const QString& APath);
// Creates the client's batch file in the batch directory under its writing
// name (AInPlace: under its own name, for a name no earlier file has, such as
// the extended batch's) and wraps it in AStream; returns the batch's own path,
// empty when the ID gives no file name. Raises vk::EStreamError when the file
// cannot be created.
QString OpenBatchStream(const QString& AClientID, std::unique_ptr<vk::TAnsiTextStream>& AStream, bool AInPlace = false);
// Writes the stream (if any) to disk, closes it and gives the batch its own
// name APath; raises EBatchWriteError (a batch of that name stays as it was).
void CommitBatchStream(std::unique_ptr<vk::TAnsiTextStream>& AStream, const QString& APath);
// Flushes and closes the stream (if any).
void CloseBatchStream(std::unique_ptr<vk::TAnsiTextStream>& AStream);
// Writes what the stream buffers to the disk; raises EBatchWriteError.
void FlushBatchStream(vk::TAnsiTextStream* AStream);

// Makes the batch directory, "Archive" in it and "Kestrel" in that where they
// are missing, each logged (AArea); returns the archive. Raises vk::Exception
// for a directory that cannot be made.
QString MakeBatchDirectories(const char* AArea);

// Moves the batch into the archive as name-yyyymmdd-hhnnss.csv; true when it
// is there whole. A failure is logged as an ERROR and the file stays where it
// is; no part of it is left in the archive.
bool ArchiveBatchFile(const QString& APath, const QString& AArchivePath);
// Keeps the 1000 newest archived batches of all clients together.
void PruneArchive(const QString& AArchivePath);

}  // namespace kestrel
