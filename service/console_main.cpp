// KestrelRPro9ServiceConsole: the service's logic with its console window.
// "KestrelRPro9Service -console" starts this program in its own place, with
// the same switches, so that only this program carries the widget libraries.

#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelStartUp.h"
#include "fConsoleWindow.h"
#include "uKestrelLogicThread.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelServiceSwitches.h"
#include "uVkFileAccess.h"
#include "uVkFileVersion.h"
#include "uVkLogging.h"
#include "uVkSwitches.h"

#include <QApplication>

#include <cstdio>
#include <optional>

KESTREL_EMBED_FILE_VERSION(KESTREL_FILE_VERSION_TEXT)

int main(int argc, char* argv[])
{
    vk::platform::RestrictNewFilesToOwnerAndGroup();
    QStringList given = vk::GivenArguments(argc, argv);
    if (kestrel::ReadServiceRunOptions(given).Mode != kestrel::TServiceRunOptions::TMode::Console)
        given << QStringLiteral("-console");
    if (const std::optional<int> code = kestrel::CheckServiceSwitches(given, KESTREL_FILE_VERSION_TEXT))
        return *code;
    const kestrel::TServiceRunOptions options = kestrel::ReadServiceRunOptions(given);
    QApplication app(argc, argv);
    vk::ApplyLogSwitches(options.Log);
    kestrel::Init(QString::fromLatin1(kestrel::ServiceModuleName));
    int code = 0;
    try {
        kestrel::TConfigStore store;
        kestrel::TKestrelDatabase database;
        database.SetEmbeddedFile(options.DatabaseFile);
        kestrel::TdlgConnectorLogic logic(store, database, true);
        logic.SetDebugSwitch(options.Debug);
        kestrel::TConsoleWindow window(logic);
        // The logic works on its own thread; the window stays responsive.
        kestrel::TLogicThread logicThread(logic);
        window.show();
        code = QApplication::exec();
        logicThread.Stop();
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "KestrelRPro9ServiceConsole");
        std::fprintf(stderr, "KestrelRPro9Service: %s\n", qPrintable(vk::ExceptionMessage(e)));
        code = 1;
    }
    kestrel::Done();
    return code;
}
