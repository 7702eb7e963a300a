#pragma once
// The names and places of the clients' batch files, which both programs
// need: the service writes and archives them, the configurator warns of
// client IDs that give none and sends archived batches again.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kestrel {

// The longest batch file stem: "Full_" + stem + "_yyyymmddhhnnss.csv" stays
// within the 255 characters of a file name.
inline constexpr int MaxBatchFileStemLength = 231;

// A text for a log line: control characters shown as \xNN, so that one value
// never breaks a line of the log.
QString PrintableForLog(const QString& AText);

// The file name stem of a client's batch: the letters, digits and "!&()-[]_{}~" of the ID.
QString BatchFileStem(const QString& AClientID);
// Why a client ID cannot have a batch file name (no usable character, too
// long); empty when it can.
QString BatchFileNameProblem(const QString& AClientID);
// The client IDs of AClientIDs that share their batch file with another ID
// (same stem without regard to case: "A/B" and "ab" both give "AB.csv"), one
// group per file, in the order of the list. IDs equal but for case are one
// client and never collide. The receiver reads a batch by its file name, so
// no ID of a group may have a batch.
QVector<QStringList> BatchFileCollisions(const QStringList& AClientIDs);
// The refusal of one such group, naming every ID and the file.
QString BatchFileCollisionMessage(const QStringList& AClientIDs);

// Client IDs that get no batch, with the reason: the ID gives no file name
// of its own, or shares its file with other IDs (then all of them are named).
struct TBatchFileRefusal {
    QStringList ClientIDs;
    QString Text;  // for the log
};
// The refusals of AClientIDs (the distinct IDs of one run or push), first the
// shared files, then the IDs without a usable name, in the order of the list.
// The service's runs and Push Last refuse the same clients by it.
QVector<TBatchFileRefusal> BatchFileRefusals(const QStringList& AClientIDs);

// The batch directory "Batch" in the program directory (no trailing separator).
QString BatchDirectory();
// The archive of the batches sent: "Archive/Kestrel" in the batch directory.
QString BatchArchiveDirectory();
// The name a batch file gets in the archive: its name with "-yyyymmdd-hhnnss"
// (AWhen, local time) before the extension ("ABC.csv" -> "ABC-20240305-143000.csv").
QString ArchivedBatchFileName(const QString& ABatchFileName, const QDateTime& AWhen);
// The path of the client's newest batch in AArchiveDir (by the time in its
// name), empty when it has none. Client IDs of one stem share their batches.
QString NewestArchivedBatch(const QString& AArchiveDir, const QString& AClientID);

}  // namespace kestrel
