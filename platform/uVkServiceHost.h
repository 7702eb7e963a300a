#pragma once
// The service host of the connector on Linux: the program runs in the
// foreground under systemd, which sends SIGTERM to stop it; installing writes
// a systemd unit. (The Windows service control manager takes this role on
// Windows.)

#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

namespace vk::platform {

// Where units are written: $KESTREL_SYSTEMD_UNIT_DIR, else /etc/systemd/system.
QString SystemdUnitDirectory();
QString ServiceUnitPath(const QString& AServiceName);

// The primary group of the system account AName; nothing when there is no
// such account.
std::optional<QString> AccountGroup(const QString& AName);

// True when the system runs under systemd (a service manager to reload).
bool SystemdIsRunning();

// Writes the unit of a service that runs AExecutable in the foreground, tells
// systemd when it is ready (Type=notify) and is restarted by systemd when it
// ends with a failure code. It runs as the account AAccount and its primary
// group when that account exists, as root otherwise, sandboxed: the whole file
// system read-only except AWorkingDirectory (the program directory, where the
// program files themselves stay read-only), no home directories, and the
// confinement of uVkServiceSandbox. Returns the account the unit names
// (empty: root). Throws std::runtime_error.
QString InstallServiceUnit(const QString& AServiceName, const QString& ADescription, const QString& AExecutable,
                           const QString& AWorkingDirectory, const QString& AAccount);
// Removes the unit; a unit that is not there is not an error.
void RemoveServiceUnit(const QString& AServiceName);

// Milliseconds since the system started.
quint64 SystemUptimeMs();

// True once SIGTERM or SIGINT arrived while a TStopRequestWatcher was
// installed: work that blocks the event loop (a transfer) polls this to stop
// at once. ResetStopSignal clears it (tests).
bool StopSignalReceived();
void ResetStopSignal();
// The read end of the pipe the signal handler writes to (-1 before a watcher
// was installed): a thread blocked in poll() on it wakes on SIGTERM or SIGINT.
int StopSignalPipe();

// Turns SIGTERM and SIGINT into a signal of the event loop: the handler only
// writes a byte to a pipe, all work happens on the thread of the event loop.
class TStopRequestWatcher : public QObject {
    Q_OBJECT
public:
    explicit TStopRequestWatcher(QObject* AParent = nullptr);
    ~TStopRequestWatcher() override;

signals:
    void StopRequested();

private:
    void Drain();
    QSocketNotifier* FNotifier = nullptr;
};

}  // namespace vk::platform
