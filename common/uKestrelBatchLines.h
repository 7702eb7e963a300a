#pragma once
// The form of a batch: one line "UPC,quantity" per item, each ended by CR LF.
// The service writes nothing else, and a file sent again from the archive
// must have that form throughout, so that a damaged or cut copy never reaches
// the receiver in place of a good batch.

#include <QString>

namespace kestrel {

// A value that a plain "UPC,quantity" line can carry: no line break, comma,
// double quote or other control character.
bool IsPlainBatchValue(const QString& AValue);

// Why the file APath is not a complete batch (it cannot be read, is empty,
// does not end with a line break, or holds a line other than a UPC, a comma
// and a whole quantity of at least 0); empty when it is one. Reads the file
// line by line.
QString CompleteBatchProblem(const QString& APath);

}  // namespace kestrel
