#include "uKestrelConfiguratorWindow.h"

#include "fKestrel9Config.h"
#include "uKestrelConfigStore.h"
#include "uKestrelDatabase.h"
#include "uKestrelStartUp.h"
#include "uVkMessages.h"

#include <QApplication>

namespace kestrel {

int RunConfigurationWindow(int argc, char* argv[], const vk::TSwitches& ASwitches, TStartProgram AStartProgram)
{
    QApplication app(argc, argv);
    const QString title = QStringLiteral("Kestrel Configurator for Retail Pro 9");
    QApplication::setApplicationName(title);
    vk::SetMessageTitle(title);
    AStartProgram(ASwitches);
    int code = 1;
    {
        TConfigStore store;
        TKestrelDatabase database;
        database.ReadDatabaseSwitch(ASwitches);
        TfrmKestrelConfig window(store, database);
        window.show();
        code = QApplication::exec();
    }
    Done();
    return code;
}

}  // namespace kestrel
