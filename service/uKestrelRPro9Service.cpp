#include "uKestrelRPro9Service.h"

#include "uVkPlatform.h"
#include "uVkRegistry.h"
#include "uVkServiceHost.h"
#include "uVkSystemdNotify.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelServiceStatus.h"
#include "uVkLogging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace kestrel {

using vk::AppLog;
namespace LogType = vk::LogType;
using vk::LogSwallowed;

TdlgConnectorLogic* dlgConnectorLogic = nullptr;

namespace {
const char* const ExecuteArea = "Connector.TKestrelRPro9Connector.ServiceExecute";

void FreeLogic()
{
    delete dlgConnectorLogic;
    dlgConnectorLogic = nullptr;
}
}  // namespace

TKestrelRPro9Connector::TKestrelRPro9Connector(bool ASilent, QObject* AParent) : QObject(AParent), FSilent(ASilent) {}

TKestrelRPro9Connector::~TKestrelRPro9Connector() = default;

void TKestrelRPro9Connector::Message(const QString& AText) const
{
    if (!FSilent)
        std::printf("%s\n", qPrintable(AText));
}

void TKestrelRPro9Connector::ServiceAfterInstall()
{
    using namespace vk::platform;
    const QString name = QLatin1String(ServiceName);
    RegistryWriteString(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\") + name,
                        QStringLiteral("Description"), QLatin1String(ServiceDescription));
    bool keyCreated = false;
    const QString programDir = IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
    try {
        RegistryWriteString(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\") + name,
                            QStringLiteral("ServiceDirectory"), programDir);
        keyCreated = true;
    } catch (const std::exception& e) {
        // The unit is still installed; the directory comes from the program's place.
        LogSwallowed(QStringLiteral("ServiceAfterInstall"), QStringLiteral("writing the service directory to the registry"), e);
    }
    const QString account = InstallServiceUnit(name, QLatin1String(ServiceDisplayName), QCoreApplication::applicationFilePath(),
                                               programDir, ProductSetting(QStringLiteral("ServiceAccount"), QLatin1String(ServiceAccount)));
    dlgConnectorLogic = new TdlgConnectorLogic(false);
    dlgConnectorLogic->InitService();
    AppLog(1, "Service installed.", LogType::Info, "");
    if (keyCreated)
        AppLog(1, "Registry key for execution path was created.", LogType::Info, "");
    FreeLogic();
    AppLog(1, QStringLiteral("The service runs as %1.").arg(account.isEmpty() ? QStringLiteral("root") : account), LogType::Info, "");
    Message(QStringLiteral("The service %1 was installed (%2); it runs as %3.")
                .arg(name, ServiceUnitPath(name), account.isEmpty() ? QStringLiteral("root") : account));
}

void TKestrelRPro9Connector::ServiceBeforeUninstall()
{
    dlgConnectorLogic = new TdlgConnectorLogic(false);
    dlgConnectorLogic->InitService();
    AppLog(1, "Uninstalling service", LogType::Info, "");
}

void TKestrelRPro9Connector::ServiceAfterUninstall()
{
    vk::platform::RemoveServiceUnit(QLatin1String(ServiceName));
    AppLog(1, "Service uninstalled.", LogType::Info, "");
    FreeLogic();
    Message(QStringLiteral("The service %1 was removed.").arg(QLatin1String(ServiceName)));
}

void TKestrelRPro9Connector::ServiceStart()
{
    dlgConnectorLogic = new TdlgConnectorLogic(false);
    AppLog(1, "Service started.", LogType::Info, "");
}

int TKestrelRPro9Connector::ServiceExecute()
{
    auto* watcher = new vk::platform::TStopRequestWatcher(this);
    connect(watcher, &vk::platform::TStopRequestWatcher::StopRequested, this, [this] { ServiceStop(); });
    int exitCode = 0;
    try {
        const int delay = dlgConnectorLogic->ConnectDelaySeconds();
        AppLog(1, QStringLiteral("Pausing %1 seconds to allow Oracle to settle.").arg(delay), LogType::Info, ExecuteArea);
        vk::platform::NotifyStatus(QStringLiteral("Starting: pausing %1 seconds for the database to settle").arg(delay));
        QElapsedTimer waited;
        waited.start();
        while (!FStopRequested && waited.elapsed() < qint64(delay) * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        if (!FStopRequested) {
            AppLog(9, "Calling logic.Enable", LogType::Info, ExecuteArea);
            vk::platform::NotifyStatus(QStringLiteral("Starting: checking the database, the directories and the configuration"));
            dlgConnectorLogic->Enable();
            AppLog(1, "Kestrel for Retail Pro 9 service entering execution loop", LogType::Info, ExecuteArea);
            TKestrelServiceStatus status(*dlgConnectorLogic, &vk::platform::NotifyStatus);
            vk::platform::NotifyReady(status.Current());
            if (!FStopRequested)
                QCoreApplication::exec();
        }
        AppLog(1, "Kestrel for Retail Pro 9 service shutting down", LogType::Info, "");
        dlgConnectorLogic->Disable();
    } catch (const std::exception& e) {
        dlgConnectorLogic->Disable();
        vk::AppLogExc(e, ExecuteArea);
        vk::AppLogErr(QStringLiteral("The service ends with exit code 1: %1. The service manager starts it again after 10 "
                                     "seconds, at most 5 times in 10 minutes.")
                          .arg(vk::ExceptionMessage(e)),
                      ExecuteArea);
        exitCode = 1;  // systemd restarts a service that ended with a failure
    }
    vk::AppLogExit(1, ExecuteArea);
    return exitCode;
}

void TKestrelRPro9Connector::ServiceStop()
{
    vk::AppLogEnter(9, "Connector.ServiceStop");
    AppLog(1, "Service stopping...", LogType::Info, "Connector.ServiceStop");
    FStopRequested = true;
    vk::platform::NotifyStopping();
    if (dlgConnectorLogic)
        dlgConnectorLogic->Disable();
    QCoreApplication::quit();
    AppLog(1, "Service stopped", LogType::Info, "Connector.ServiceStop");
    vk::AppLogExit(9, "Connector.ServiceStop");
}

}  // namespace kestrel
