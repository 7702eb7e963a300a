#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // Keep the registry layer away from the machine's own store.
    QTemporaryDir registryDir;
    qputenv("KESTREL_REGISTRY_FILE", (registryDir.path() + QStringLiteral("/registry.ini")).toLocal8Bit());
    return RUN_ALL_TESTS();
}
