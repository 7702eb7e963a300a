#pragma once
// Who may read the files of the programs. The files that hold secrets (the
// configuration file, the registry file) are readable by their owner only, or
// also by the group of a directory that hands its group down to new files
// (set-group-ID), as the installed package lays out the program directory for
// the service account and the administrators. Replacing such a file keeps the
// owner, group and mode of the file it replaces.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vk::platform {

// The file-creation mask both programs set at start: new files and
// directories are closed to other users and open to the owner's group, which
// on an installed system is the group shared by the service account and the
// administrators (who append to the same daily logs and batch directories).
inline constexpr unsigned ProgramFileCreationMask = 0007;

// Sets ProgramFileCreationMask for the process (nothing on Windows).
void RestrictNewFilesToOwnerAndGroup();

// Owner, group and permission bits of a file.
struct TFileAccess {
    unsigned Owner = 0;
    unsigned Group = 0;
    unsigned Mode = 0;  // the permission bits, 07777
};

// The access of an existing file; nothing when it does not exist (or cannot be
// examined), and always nothing on Windows.
std::optional<TFileAccess> FileAccessOf(const QString& APath);

// The permission bits of a new file holding secrets in ADirectory: 0600, or
// 0640 when the directory has the set-group-ID bit (its group shares the files).
unsigned PrivateFileMode(const QString& ADirectory);

// Gives the open file AHandle (a file descriptor) the owner and group of
// AAccess as far as the process may (root: both; another user: the group when
// it is one of its groups), then its mode. Returns false when the mode could
// not be set.
bool ApplyFileAccess(int AHandle, const TFileAccess& AAccess);
// The same for a file named by its path.
bool ApplyFileAccess(const QString& APath, const TFileAccess& AAccess);

// Creates APath empty with PrivateFileMode of its directory unless it exists.
// Returns false when it could not be created.
bool CreatePrivateFile(const QString& APath);

// Appends AData, whole lines each ending in a line feed, to APath (created
// when missing), the file opened for appending. Appenders of one file take
// turns (an exclusive lock on it for the append only, which the kernel drops
// with a process that dies), so that no line is ever glued to another:
//   - a file that does not end on a line feed (a line cut before) gets one
//     first, so AData starts on a line of its own;
//   - an append cut short (a full disk) is taken back: the file is cut to the
//     length it had, so it ends on a whole line again.
// False, with the reason in AError, when AData is not in the file.
bool AppendWhole(const QString& APath, const QByteArray& AData, QString& AError);

// Whether the process APid still runs.
bool ProcessRuns(qint64 APid);

}  // namespace vk::platform
