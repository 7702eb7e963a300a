#include "uKestrelServiceCommand.h"

#include "uKestrelConfigCommandLine.h"
#include "uKestrelConfigStore.h"
#include "uVkLogging.h"
#include "uVkServiceControl.h"

#include <QCoreApplication>

namespace kestrel {

namespace {

constexpr const char* Area = "ServiceActionCommand";

// Runs the action on the event loop until its outcome is in.
vk::TServiceActionOutcome RunAction(vk::TVkServiceControl& AControl, bool AStart)
{
    vk::TServiceActionOutcome outcome;
    bool done = false;
    auto finish = [&outcome, &done](const vk::TServiceActionOutcome& AOutcome) {
        outcome = AOutcome;
        done = true;
        QCoreApplication::quit();
    };
    if (AStart)
        AControl.StartAndWait(finish);
    else
        AControl.StopAndWait(finish);
    if (!done)
        QCoreApplication::exec();
    return outcome;
}

}  // namespace

bool HasServiceActionSwitch(const vk::TSwitches& ASwitches) { return ASwitches.CountGiven({"service-start", "service-stop"}) > 0; }

int RunServiceActionCommand(const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr)
{
    const bool start = ASwitches.Given("service-start");
    const QString name = QLatin1String(ServiceName);
    vk::AppLog(1, (start ? QStringLiteral("Starting the service ") : QStringLiteral("Stopping the service ")) + name,
               vk::LogType::Info, Area);
    vk::TVkServiceControl control(name);
    const vk::TServiceActionOutcome outcome = RunAction(control, start);
    const vk::TServiceState state = control.QueryState();
    AOut << ServiceStatusLine(name, state) << '\n';
    AOut.flush();
    if (outcome.Reached)
        return ConfigCommandOk;
    const QString error = !outcome.Error.isEmpty()
                              ? outcome.Error
                              : QStringLiteral("%1 did not %2; it is %3.")
                                    .arg(name, start ? QStringLiteral("start") : QStringLiteral("stop"), ServiceStateText(state));
    vk::AppLog(0, error, vk::LogType::Error, Area);
    AErr << error << '\n';
    AErr.flush();
    return ConfigCommandFailed;
}

QString ServiceStateText(int AState)
{
    switch (AState) {
    case vk::ServiceStopped:
        return QStringLiteral("Stopped");
    case vk::ServiceStartPending:
        return QStringLiteral("Start pending");
    case vk::ServiceStopPending:
        return QStringLiteral("Stop pending");
    case vk::ServiceRunning:
        return QStringLiteral("Running");
    case vk::ServiceContinuePending:
        return QStringLiteral("Continue pending");
    case vk::ServicePausePending:
        return QStringLiteral("Pause pending");
    case vk::ServicePaused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QString ServiceStatusLine(const QString& AServiceName, int AState)
{
    return AServiceName + QStringLiteral(": ") + ServiceStateText(AState);
}

int RunServiceStatusCommand(const vk::TSwitches&, QTextStream& AOut, QTextStream& AErr)
{
    const QString name = QLatin1String(ServiceName);
    vk::TVkServiceControl control(name);
    const vk::TServiceState state = control.QueryState();
    AOut << ServiceStatusLine(name, state) << '\n';
    AOut.flush();
    if (state != vk::ServiceStateUnknown)
        return ConfigCommandOk;
    vk::AppLog(1, QStringLiteral("The state of the service %1 is unknown: %2").arg(name, control.LastError()),
               vk::LogType::Warning, "ServiceStatusCommand");
    AErr << "The state of the service could not be read: " << control.LastError() << "\n";
    AErr.flush();
    return ConfigCommandFailed;
}

}  // namespace kestrel
