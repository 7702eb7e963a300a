#pragma once
// Writing a file so that a failure never leaves it shortened: the new content
// goes to a temporary file beside it, every write is checked, the data reaches
// the disk, and only then does the temporary file take the old one's place.
// On failure the old file, if any, stays as it was and no temporary file is
// left behind.
//
// The temporary file is hidden (a leading dot), carries the saving thread's id
// (unique among all threads running at the time; the main thread's is the
// process id), so two processes or threads saving one file never write into
// the same temporary file, and its name is never longer than a file name may be
// (the target's name is cut to fit). Access rights: a new file is readable by
// its owner only (and by the directory's group when the directory hands its
// group down, see uVkFileAccess); a replaced one keeps its owner, group and mode.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vk::platform {

// The longest file name (one path component, in bytes) the temporary names keep to.
inline constexpr int MaxFileNameBytes = 255;

// The name of the temporary file beside ATarget the calling thread saves ATarget through.
QString TemporaryFileFor(const QString& ATarget);

// Renames AFrom to ATo, replacing a file of that name as one step; false,
// with the reason, when it did not happen (*ACrossDevices, when given: because
// the two lie on different file systems).
bool RenameOver(const QString& AFrom, const QString& ATo, QString& AError, bool* ACrossDevices = nullptr);

// Replaces APath with AData as one step. False, with the reason in AError
// (naming the file), when it could not; the old file is unchanged. AMode, when
// given, is the file's mode instead of the one it keeps or gets as new.
bool WriteFileWhole(const QString& APath, const QByteArray& AData, QString& AError, std::optional<unsigned> AMode = std::nullopt);

// Copies ASource to ATarget the same way: read and written in pieces, every
// write checked, synced, then renamed into place; ATarget gets ASource's
// owner, group and mode as far as the process may. False, with the reason in
// AError, when it could not (no part of the copy is left behind).
bool CopyFileWhole(const QString& ASource, const QString& ATarget, QString& AError);

}  // namespace vk::platform
