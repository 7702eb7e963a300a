#pragma once
// File versions of program files. Each program carries its four-part version as
// a marker in its image (KESTREL_EMBED_FILE_VERSION), so any program can read
// another's version from the file without running it.

#include <QString>

// The marker text is the prefix, the version "a.b.c.d", then a NUL.
#define KESTREL_FILE_VERSION_PREFIX "@(#)KestrelFileVersion:"

// Place once in a program's sources, with the version as a string literal.
#define KESTREL_EMBED_FILE_VERSION(VERSION)                                                     \
    extern "C" {                                                                                \
    extern const char KestrelEmbeddedFileVersion[];                                             \
    [[gnu::used]] const char KestrelEmbeddedFileVersion[] = KESTREL_FILE_VERSION_PREFIX VERSION; \
    }

namespace vk::platform {

// "%d.%d.%d.%d" of the file's version; empty when the file carries no version.
// Throws std::runtime_error when the file cannot be read.
QString ReadFileVersionText(const QString& AFileName);

}  // namespace vk::platform
