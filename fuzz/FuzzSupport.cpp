#include "FuzzSupport.h"

#include "uVkRegistry.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

const QString& ScratchDir()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto made = std::make_unique<QTemporaryDir>();
        if (!made->isValid())
            Fail("a scratch directory can be made", made->errorString());
        qputenv(vk::platform::RegistryFileVariable, (made->path() + QStringLiteral("/registry.ini")).toLocal8Bit());
        return made;
    }();
    static const QString path = dir->path() + QLatin1Char('/');
    return path;
}

void Fail(const char* AProperty, const QString& ADetail)
{
    std::fprintf(stderr, "\n*** property does not hold: %s\n%s\n", AProperty, ADetail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

void WriteFile(const QString& APath, const QByteArray& AData)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AData) != AData.size())
        Fail("the input file can be written", APath + QStringLiteral(": ") + file.errorString());
}

}  // namespace fuzz
