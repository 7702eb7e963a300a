#pragma once
// Writing a file so that a failure never leaves it shortened, for callers
// that take a failure as an exception: the checked writer of uVkFileWrite
// (temporary file beside it, every write checked, synced, renamed into place;
// a new file readable by its owner only, a replaced one keeps its owner, group
// and mode).

#include "uVkExcept.h"

#include <QByteArray>
#include <QString>

namespace vk {

// A file could not be written or replaced; the old file is unchanged.
class EFileSaveError : public Exception {
public:
    using Exception::Exception;
};

// Replaces APath with AData as one step. Raises EFileSaveError (the old file,
// if any, stays as it was, and no temporary file is left behind).
void SaveFileWhole(const QString& APath, const QByteArray& AData);

// Copies ASource to ATarget the same way: read and written in pieces, every
// write checked, synced, then renamed into place; ATarget gets ASource's
// owner, group and mode as far as the process may. Raises EFileSaveError
// (no part of the copy is left behind).
void CopyFileWhole(const QString& ASource, const QString& ATarget);

}  // namespace vk
