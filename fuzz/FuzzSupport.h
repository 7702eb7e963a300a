#pragma once
// Shared by the fuzz targets: a scratch directory of the process, and checks
// that end the run (a finding for libFuzzer) when a property does not hold.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// A directory of this process's own, removed at exit. The registry layer is
// pointed at a file inside it, so the machine's settings are never read.
const QString& ScratchDir();

// Prints what did not hold and aborts.
[[noreturn]] void Fail(const char* AProperty, const QString& ADetail = {});

inline void Require(bool ACondition, const char* AProperty, const QString& ADetail = {})
{
    if (!ACondition)
        Fail(AProperty, ADetail);
}

inline QByteArray Bytes(const std::uint8_t* AData, std::size_t ASize)
{
    return QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize));
}

// Replaces the file's content; aborts when it cannot be written.
void WriteFile(const QString& APath, const QByteArray& AData);

}  // namespace fuzz
