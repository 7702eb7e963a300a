#include "uVkServiceControl.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <atomic>

namespace vk {

namespace {

const QString SystemdService = QStringLiteral("org.freedesktop.systemd1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString UnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString JobInterface = QStringLiteral("org.freedesktop.systemd1.Job");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

std::atomic<int> ConnectionCount{0};

// Read at every connection: libdbus reads the variable once per process.
QString SystemBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

QString Describe(const QDBusMessage& AReply)
{
    if (AReply.type() != QDBusMessage::ErrorMessage)
        return QStringLiteral("systemd gave an answer without a value");
    return AReply.errorMessage() + QStringLiteral(" (") + AReply.errorName() + QLatin1Char(')');
}

bool IsRefusal(const QString& AErrorName)
{
    return AErrorName == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
           AErrorName == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired");
}

}  // namespace

TServiceState ServiceStateOfActiveState(const QString& AActiveState)
{
    if (AActiveState == QLatin1String("inactive") || AActiveState == QLatin1String("failed"))
        return ServiceStopped;
    if (AActiveState == QLatin1String("activating"))
        return ServiceStartPending;
    if (AActiveState == QLatin1String("deactivating"))
        return ServiceStopPending;
    if (AActiveState == QLatin1String("active") || AActiveState == QLatin1String("reloading") ||
        AActiveState == QLatin1String("refreshing"))
        return ServiceRunning;
    return ServiceStateUnknown;
}

QString ServiceUnitName(const QString& AServiceName)
{
    static const char* const types[] = {".service", ".socket", ".target", ".timer", ".mount", ".path", ".slice", ".scope"};
    for (const char* type : types)
        if (AServiceName.endsWith(QLatin1String(type)))
            return AServiceName;
    return AServiceName + QStringLiteral(".service");
}

TVkServiceControl::TVkServiceControl(const QString& AServiceName, QObject* AParent)
    : QObject(AParent), FServiceName(AServiceName), FBus(QString()), FPollTimer(new QTimer(this))
{
    FPollTimer->setSingleShot(true);
    connect(FPollTimer, &QTimer::timeout, this, [this] { Poll(); });
}

TVkServiceControl::~TVkServiceControl() { Disconnect(); }

void TVkServiceControl::SetServiceName(const QString& AServiceName) { FServiceName = AServiceName; }

bool TVkServiceControl::Connect()
{
    if (FBus.isConnected())
        return true;
    Disconnect();
    FConnectionName = QStringLiteral("kestrel-service-control-%1").arg(++ConnectionCount);
    FBus = QDBusConnection::connectToBus(SystemBusAddress(), FConnectionName);
    if (FBus.isConnected())
        return true;
    FLastError = QStringLiteral("there is no system bus: ") + FBus.lastError().message();
    return false;
}

void TVkServiceControl::Disconnect()
{
    if (FConnectionName.isEmpty())
        return;
    FBus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(FConnectionName);
    FConnectionName.clear();
}

// Sends ACall; AReply gets the answer: at once when AWait (the caller blocks
// for at most CallTimeoutMs), else on the event loop once it came. The answer
// of a call under way when the object goes is dropped.
void TVkServiceControl::Ask(bool AWait, const QDBusMessage& ACall, const std::function<void(const QDBusMessage&)>& AReply)
{
    if (AWait) {
        AReply(FBus.call(ACall, QDBus::Block, CallTimeoutMs));
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(ACall, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [AReply](QDBusPendingCallWatcher* AWatcher) {
        AWatcher->deleteLater();
        AReply(AWatcher->reply());
    });
}

namespace {

QDBusMessage PropertyCall(const QString& APath, const QString& AInterface, const QString& AName)
{
    QDBusMessage call = QDBusMessage::createMethodCall(SystemdService, APath, PropertiesInterface, QStringLiteral("Get"));
    call << AInterface << AName;
    return call;
}

}  // namespace

// A property's value from its answer; a null text (LastError set) on failure.
QString TVkServiceControl::PropertyOf(const QDBusMessage& AReply, const QString& AName)
{
    if (AReply.type() != QDBusMessage::ReplyMessage || AReply.arguments().isEmpty()) {
        FLastError = QStringLiteral("systemd did not tell the %1: %2").arg(AName, Describe(AReply));
        return {};
    }
    const QString value = AReply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    return value.isNull() ? QStringLiteral("") : value;
}

// The unit is loaded, then its load state and active state are read: one
// chain of calls, waited for or answered on the event loop.
void TVkServiceControl::ReadState(bool AWait, const TStateDone& ADone)
{
    FLastError.clear();
    if (!Connect()) {
        ADone(ServiceStateUnknown);
        return;
    }
    QDBusMessage load = QDBusMessage::createMethodCall(SystemdService, ManagerPath, ManagerInterface, QStringLiteral("LoadUnit"));
    load << ServiceUnitName(FServiceName);
    Ask(AWait, load, [this, AWait, ADone](const QDBusMessage& AUnit) {
        if (AUnit.type() != QDBusMessage::ReplyMessage || AUnit.arguments().isEmpty()) {
            FLastError = QStringLiteral("systemd did not load the unit: ") + Describe(AUnit);
            ADone(ServiceStateUnknown);
            return;
        }
        const QString path = AUnit.arguments().constFirst().value<QDBusObjectPath>().path();
        Ask(AWait, PropertyCall(path, UnitInterface, QStringLiteral("LoadState")), [this, AWait, ADone, path](const QDBusMessage& ALoad) {
            const QString loadState = PropertyOf(ALoad, QStringLiteral("LoadState"));
            if (loadState.isNull()) {
                ADone(ServiceStateUnknown);
                return;
            }
            if (loadState == QLatin1String("not-found")) {
                FLastError = QStringLiteral("the unit %1 is not installed").arg(ServiceUnitName(FServiceName));
                ADone(ServiceStateUnknown);
                return;
            }
            Ask(AWait, PropertyCall(path, UnitInterface, QStringLiteral("ActiveState")), [this, ADone, loadState](const QDBusMessage& AActive) {
                const QString active = PropertyOf(AActive, QStringLiteral("ActiveState"));
                if (active.isNull()) {
                    ADone(ServiceStateUnknown);
                    return;
                }
                const TServiceState state = ServiceStateOfActiveState(active);
                if (state == ServiceStateUnknown)
                    FLastError = QStringLiteral("the unit is \"%1\" (load state \"%2\")").arg(active, loadState);
                ADone(state);
            });
        });
    });
}

TServiceState TVkServiceControl::QueryState()
{
    TServiceState state = ServiceStateUnknown;
    ReadState(true, [&state](TServiceState AState) { state = AState; });
    return state;
}

void TVkServiceControl::QueryStateAsync(TStateDone ADone) { ReadState(false, ADone); }

void TVkServiceControl::StartAndWait(TServiceActionDone ADone) { Request(true, std::move(ADone)); }

void TVkServiceControl::StopAndWait(TServiceActionDone ADone) { Request(false, std::move(ADone)); }

void TVkServiceControl::Request(bool AStart, TServiceActionDone ADone)
{
    const QString verb = AStart ? QStringLiteral("started") : QStringLiteral("stopped");
    if (Busy()) {
        ADone({false, QStringLiteral("%1 cannot be %2 now: an earlier request is still under way.").arg(FServiceName, verb)});
        return;
    }
    FDone = std::move(ADone);
    FStarting = AStart;
    FJobPath.clear();
    if (!Connect()) {
        Finish({false, QStringLiteral("%1 could not be %2: %3.").arg(FServiceName, verb, FLastError)});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(SystemdService, ManagerPath, ManagerInterface,
                                                       AStart ? QStringLiteral("StartUnit") : QStringLiteral("StopUnit"));
    call << ServiceUnitName(FServiceName) << QStringLiteral("replace");
    call.setInteractiveAuthorizationAllowed(true);
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call, RequestTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, verb](QDBusPendingCallWatcher* AWatcher) {
        AWatcher->deleteLater();
        const QDBusMessage reply = AWatcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            QString text = QStringLiteral("%1 could not be %2: %3.").arg(FServiceName, verb, Describe(reply));
            if (IsRefusal(reply.errorName()))
                text += QStringLiteral(
                    "\n\nStarting and stopping the service needs an administrator: run the configurator as root, or let "
                    "polkit allow your account the action org.freedesktop.systemd1.manage-units.");
            Finish({false, text});
            return;
        }
        if (!reply.arguments().isEmpty())
            FJobPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        FDeadline = QDeadlineTimer(SettleLimitMs);
        FPollTimer->start(0);
    });
}

// One look at the service while an action waits for it to settle; the
// answers come on the event loop, so the window never waits for systemd.
void TVkServiceControl::Poll()
{
    QueryStateAsync([this](TServiceState AState) {
        const TServiceState target = FStarting ? ServiceRunning : ServiceStopped;
        if (AState == target) {
            Finish({true, {}});
            return;
        }
        if (AState == ServiceStateUnknown) {
            Finish({false, QStringLiteral("The state of %1 could not be read: %2.").arg(FServiceName, FLastError)});
            return;
        }
        if (FJobPath.isEmpty()) {
            SettleStep(AState, false);
            return;
        }
        // The request's job lives until systemd has carried it out.
        Ask(false, PropertyCall(FJobPath, JobInterface, QStringLiteral("State")), [this, AState](const QDBusMessage& AJob) {
            const QString keepError = FLastError;
            const bool jobRunning = !PropertyOf(AJob, QStringLiteral("State")).isNull();
            FLastError = keepError;
            SettleStep(AState, jobRunning);
        });
    });
}

// A job that is gone while the service is not pending has ended in another state.
void TVkServiceControl::SettleStep(TServiceState AState, bool AJobRunning)
{
    const TServiceState pending = FStarting ? ServiceStartPending : ServiceStopPending;
    if (!AJobRunning && AState != pending) {
        Finish({false, {}});
        return;
    }
    if (FDeadline.hasExpired()) {
        const int seconds = (SettleLimitMs + 999) / 1000;
        Finish({false, QStringLiteral("%1 did not %2 within %3 seconds; systemd may still be working on it.")
                           .arg(FServiceName, FStarting ? QStringLiteral("start") : QStringLiteral("stop"))
                           .arg(seconds)});
        return;
    }
    FPollTimer->start(PollIntervalMs);
}

void TVkServiceControl::Finish(const TServiceActionOutcome& AOutcome)
{
    FPollTimer->stop();
    TServiceActionDone done = std::move(FDone);
    FDone = nullptr;
    if (done)
        done(AOutcome);
}

}  // namespace vk
