#ifdef KESTREL_TEST_GUI
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Windows are tested without a display unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTestApplication app(argc, argv);
    // Keep the registry layer away from the machine's own store.
    QTemporaryDir registryDir;
    qputenv("KESTREL_REGISTRY_FILE", (registryDir.path() + QStringLiteral("/registry.ini")).toLocal8Bit());
    return RUN_ALL_TESTS();
}
