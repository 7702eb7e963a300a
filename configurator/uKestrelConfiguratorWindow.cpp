#include "uKestrelConfiguratorWindow.h"

#include "fKestrel9Config.h"
#include "uKestrelConfigStore.h"
#include "uKestrelDatabase.h"
#include "uKestrelStartUp.h"
#include "uVkMessages.h"

#include <QApplication>

namespace kestrel {

int RunConfigurationWindow(int argc, char* argv[], TStartProgram AStartProgram)
{
    QApplication app(argc, argv);
    const QString title = QStringLiteral("Kestrel Configurator for Retail Pro 9");
    QApplication::setApplicationName(title);
    vk::SetMessageTitle(title);
    AStartProgram(QCoreApplication::arguments());
    int code = 1;
    {
        TConfigStore store;
        TKestrelDatabase database;
        database.ReadDatabaseSwitch(QCoreApplication::arguments());
        TfrmKestrelConfig window(store, database);
        window.show();
        code = QApplication::exec();
    }
    Done();
    return code;
}

}  // namespace kestrel
