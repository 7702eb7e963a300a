#pragma once
// The names of the clients' batch files, which both programs need: the
// service writes them, the configurator warns of client IDs that give none.

#include <QHash>
#include <QString>

namespace kestrel {

// The longest batch file stem: "Full_" + stem + "_yyyymmddhhnnss.csv" stays
// within the 255 characters of a file name.
inline constexpr int MaxBatchFileStemLength = 231;

// A text for a log line: control characters shown as \xNN, so that one value
// never breaks a line of the log.
QString PrintableForLog(const QString& AText);

// The file name stem of a client's batch: the letters, digits and "!&()-[]_{}~" of the ID.
QString BatchFileStem(const QString& AClientID);
// Why a client ID cannot have a batch file of its own (no usable character,
// too long, the same file as an earlier client of AClientOfStem: lower-case
// stem -> client ID); empty when it can.
QString BatchFileNameProblem(const QString& AClientID, const QHash<QString, QString>& AClientOfStem);

}  // namespace kestrel
