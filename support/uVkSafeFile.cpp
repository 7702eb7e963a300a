#include "uVkSafeFile.h"

#include "uVkFileWrite.h"

namespace vk {

void SaveFileWhole(const QString& APath, const QByteArray& AData)
{
    if (QString error; !platform::WriteFileWhole(APath, AData, error))
        throw EFileSaveError(error);
}

void CopyFileWhole(const QString& ASource, const QString& ATarget)
{
    if (QString error; !platform::CopyFileWhole(ASource, ATarget, error))
        throw EFileSaveError(error);
}

}  // namespace vk
