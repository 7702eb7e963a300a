#pragma once
// The state of a service, and starting and stopping it, through systemd on the
// system D-Bus ("org.freedesktop.systemd1"). The system bus is at
// $DBUS_SYSTEM_BUS_ADDRESS, else at unix:path=/run/dbus/system_bus_socket.
//
// Reading the state needs no rights. Starting and stopping are decided by
// polkit (action "org.freedesktop.systemd1.manage-units"): the requests allow
// interactive authorisation, so that an agent may ask the operator for an
// administrator's password; a refusal comes back as the outcome's error.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace vk {

// The states of a service as the service check shows them, numbered as the
// Windows service control manager numbers them.
enum TServiceState : int {
    ServiceStateUnknown = -1,
    ServiceStopped = 1,
    ServiceStartPending = 2,
    ServiceStopPending = 3,
    ServiceRunning = 4,
    ServiceContinuePending = 5,
    ServicePausePending = 6,
    ServicePaused = 7,
};

// A unit's "ActiveState" as a service state: inactive and failed are stopped,
// activating start pending, deactivating stop pending, active, reloading and
// refreshing running; any other text is unknown.
TServiceState ServiceStateOfActiveState(const QString& AActiveState);

// The systemd unit of a service: the name with ".service" appended unless it
// already ends in a unit type.
QString ServiceUnitName(const QString& AServiceName);

struct TServiceActionOutcome {
    bool Reached = false;  // the service is in the state asked for
    QString Error;         // systemd refused the request, or the wait hit its limit; empty otherwise
};

using TServiceActionDone = std::function<void(const TServiceActionOutcome&)>;

class TVkServiceControl : public QObject {
public:
    explicit TVkServiceControl(const QString& AServiceName = QString(), QObject* AParent = nullptr);
    ~TVkServiceControl() override;
    TVkServiceControl(const TVkServiceControl&) = delete;
    TVkServiceControl& operator=(const TVkServiceControl&) = delete;

    QString ServiceName() const { return FServiceName; }
    void SetServiceName(const QString& AServiceName);

    // The service's state; ServiceStateUnknown when there is no system bus,
    // no systemd on it, no such unit or no answer within CallTimeoutMs
    // (LastError() then says which). Blocks for at most CallTimeoutMs per call.
    TServiceState QueryState();
    // The same read without blocking, for a window: ADone gets the state
    // (LastError() set as by QueryState) on the event loop once systemd has
    // answered, or CallTimeoutMs after each call that it did not. Destroying
    // the object drops an answer still to come.
    using TStateDone = std::function<void(TServiceState)>;
    void QueryStateAsync(TStateDone ADone);
    QString LastError() const { return FLastError; }

    // Asks systemd to start (stop) the service and waits, on the event loop,
    // until it runs (is stopped), its request has ended in another state, or
    // SettleLimitMs have passed; then ADone gets the outcome. A request that
    // systemd refuses ends at once with its error. One action at a time: a
    // second one while Busy() ends at once with an error. Destroying the
    // object abandons the wait without calling ADone.
    void StartAndWait(TServiceActionDone ADone);
    void StopAndWait(TServiceActionDone ADone);
    bool Busy() const { return static_cast<bool>(FDone); }

    // The bound of one state query.
    int CallTimeoutMs = 5000;
    // The bound of the start or stop request, which may wait while polkit
    // asks the operator for a password.
    int RequestTimeoutMs = 120000;
    // The bound of the wait for the service to settle after its request was
    // accepted: longer than the 60 seconds systemd gives the installed unit
    // to stop, so that systemd's own time-out normally ends the wait first.
    int SettleLimitMs = 90000;
    // How often the state is read while waiting.
    int PollIntervalMs = 250;

private:
    bool Connect();
    void Disconnect();
    void Ask(bool AWait, const QDBusMessage& ACall, const std::function<void(const QDBusMessage&)>& AReply);
    QString PropertyOf(const QDBusMessage& AReply, const QString& AName);
    void ReadState(bool AWait, const TStateDone& ADone);
    void Request(bool AStart, TServiceActionDone ADone);
    void Poll();
    void SettleStep(TServiceState AState, bool AJobRunning);
    void Finish(const TServiceActionOutcome& AOutcome);

    QString FServiceName;
    QString FConnectionName;
    QDBusConnection FBus;
    QString FLastError;

    // The action under way.
    TServiceActionDone FDone;
    bool FStarting = false;
    QString FJobPath;
    QDeadlineTimer FDeadline;
    QTimer* FPollTimer;
};

}  // namespace vk
