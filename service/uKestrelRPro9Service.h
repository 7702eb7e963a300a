#pragma once
// The service "KestrelRPro9Connector": installation (a systemd unit and the
// registry values), start, the execution loop and stop. On Linux the program
// runs in the foreground under systemd and SIGTERM or SIGINT asks it to stop.

#include "uKestrelConfigStore.h"
#include "uKestrelDatabase.h"
#include "uVkOncePer.h"
#include "uVkSystemdNotify.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kestrel {

class TdlgConnectorLogic;

inline constexpr const char* ServiceDisplayName = "Kestrel Service for Retail Pro 9";
inline constexpr const char* ServiceDescription = "Kestrel connector service for Retail Pro 9.";
// The system account the service runs as when it exists (the package creates
// it); the registry layer's product setting "ServiceAccount" names another.
inline constexpr const char* ServiceAccount = "kestrel";

class TKestrelRPro9Connector : public QObject {
    Q_OBJECT
public:
    explicit TKestrelRPro9Connector(bool ASilent = false, QObject* AParent = nullptr);
    ~TKestrelRPro9Connector() override;

    // "INSTALL": the unit (running as the service account when it exists) and
    // the registry values; "UNINSTALL": the unit goes, the registry values stay.
    void ServiceAfterInstall();
    void ServiceBeforeUninstall();
    void ServiceAfterUninstall();

    // Service mode: ServiceStart, then ServiceExecute runs until a stop request.
    void ServiceStart();
    int ServiceExecute();
    void ServiceStop();

    // The connector logic, while the service has one.
    TdlgConnectorLogic* Logic() const { return FLogic.get(); }
    // The settings of the service, which its logic loads and saves.
    TConfigStore& Store() { return FStore; }
    // The Retail Pro database of the service.
    TKestrelDatabase& Database() { return FDatabase; }
    // The switch "debug", given to the logic the service makes.
    void SetDebugSwitch(bool AOn) { FDebugSwitch = AOn; }

private:
    void Message(const QString& AText) const;
    void MakeLogic();
    // Logs a notice to systemd that did not go out (at most once an hour).
    void NoteNotifyResult(vk::platform::TNotifyResult AResult);
    bool FSilent;
    bool FStopRequested = false;
    bool FDebugSwitch = false;
    TConfigStore FStore;
    TKestrelDatabase FDatabase;
    std::unique_ptr<TdlgConnectorLogic> FLogic;
    vk::TOncePer FNotifyWarnings{vk::MsPerHour};
};

}  // namespace kestrel
