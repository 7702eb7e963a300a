#include "uVkServiceHost.h"

#include "uVkFileWrite.h"
#include "uVkServiceSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <ctime>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace vk::platform {

namespace {

int StopPipe[2] = {-1, -1};
volatile std::sig_atomic_t StopSignalled = 0;

void OnStopSignal(int)
{
    StopSignalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(StopPipe[1], &byte, 1);
}

// A path in a unit with "%" (which starts a systemd specifier) doubled.
QString EscapeSpecifiers(const QString& APath)
{
    QString escaped = APath;
    return escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// The same, quoted, for settings that take several paths (or a command line).
QString UnitPath(const QString& APath) { return QLatin1Char('"') + EscapeSpecifiers(APath) + QLatin1Char('"'); }

bool InsideHomeDirectories(const QString& APath)
{
    const QString path = QDir::cleanPath(APath) + QLatin1Char('/');
    for (const char* home : {"/home/", "/root/", "/run/user/"})
        if (path.startsWith(QLatin1String(home)))
            return true;
    return false;
}

// Lets systemd see a changed unit when it is the system's own directory and
// systemd runs (in a container or a chroot it does not).
void ReloadSystemd()
{
    if (qEnvironmentVariableIsEmpty("KESTREL_SYSTEMD_UNIT_DIR") && SystemdIsRunning() &&
        !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("daemon-reload")});
}

}  // namespace

QString SystemdUnitDirectory()
{
    const QString redirected = qEnvironmentVariable("KESTREL_SYSTEMD_UNIT_DIR");
    return redirected.isEmpty() ? QStringLiteral("/etc/systemd/system") : redirected;
}

QString ServiceUnitPath(const QString& AServiceName)
{
    return QDir(SystemdUnitDirectory()).filePath(AServiceName + QStringLiteral(".service"));
}

std::optional<QString> AccountGroup(const QString& AName)
{
    if (AName.isEmpty())
        return std::nullopt;
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* found = nullptr;
    if (::getpwnam_r(AName.toLocal8Bit().constData(), &account, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    group primary{};
    group* groupFound = nullptr;
    if (::getgrgid_r(account.pw_gid, &primary, buffer.data(), buffer.size(), &groupFound) != 0 || !groupFound)
        return QString::number(account.pw_gid);
    return QString::fromLocal8Bit(primary.gr_name);
}

bool SystemdIsRunning() { return QFileInfo(QStringLiteral("/run/systemd/system")).isDir(); }

QString InstallServiceUnit(const QString& AServiceName, const QString& ADescription, const QString& AExecutable,
                           const QString& AWorkingDirectory, const QString& AAccount)
{
    QString account;
    QString identity;
    if (const std::optional<QString> group = AccountGroup(AAccount)) {
        account = AAccount;
        identity = QStringLiteral("User=%1\nGroup=%2\n").arg(account, *group);
    }
    // The program files beside the executable stay read-only for the service
    // even though their directory is writable (the configuration is saved
    // there); the configurator may be missing from a developer's directory.
    const QString configurator = QDir(AWorkingDirectory).filePath(QStringLiteral("KestrelRPro9Configurator"));
    // A program directory inside a home directory stays reachable, read-only
    // but for itself.
    const QString home = InsideHomeDirectories(AWorkingDirectory) ? QStringLiteral("read-only") : QStringLiteral("yes");
    const QString unit = QStringLiteral(
                             "[Unit]\n"
                             "Description=%1\n"
                             "After=network-online.target\n"
                             "Wants=network-online.target\n"
                             "StartLimitIntervalSec=600\n"
                             "StartLimitBurst=5\n"
                             "\n"
                             "[Service]\n"
                             "Type=notify\n"
                             "NotifyAccess=main\n"
                             "ExecStart=%2\n"
                             "WorkingDirectory=%3\n"
                             "%4"
                             "Restart=on-failure\n"
                             "RestartSec=10\n"
                             "# Ready once the database check, the directories and the configuration\n"
                             "# are done: that waits for the machine to settle and for a configuration\n"
                             "# file, for as long as it takes (its status line says what it waits for).\n"
                             "TimeoutStartSec=infinity\n"
                             "KillSignal=SIGTERM\n"
                             "TimeoutStopSec=60\n"
                             "# No WatchdogSec=: a run works on the logic's one thread, and a query\n"
                             "# of a large Oracle inventory may hold it for many minutes; every\n"
                             "# transfer and connection has a time-out of its own instead.\n"
                             "ReadWritePaths=%5\n"
                             "ReadOnlyPaths=%2 -%6\n"
                             "ProtectHome=%7\n"
                             "%8"
                             "\n"
                             "[Install]\n"
                             "WantedBy=multi-user.target\n")
                             .arg(ADescription, UnitPath(AExecutable), EscapeSpecifiers(AWorkingDirectory), identity,
                                  UnitPath(AWorkingDirectory), UnitPath(configurator), home, ServiceSandboxDirectives());
    QDir().mkpath(SystemdUnitDirectory());
    // The unit holds no secret: readable by all, as systemd's own tools expect.
    if (QString error; !WriteFileWhole(ServiceUnitPath(AServiceName), unit.toUtf8(), error, 0644))
        throw std::runtime_error("Unable to install the service unit: " + error.toStdString());
    ReloadSystemd();
    return account;
}

void RemoveServiceUnit(const QString& AServiceName)
{
    QFile::remove(ServiceUnitPath(AServiceName));
    ReloadSystemd();
}

quint64 SystemUptimeMs()
{
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    return quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec / 1000000);
}

bool StopSignalReceived() { return StopSignalled != 0; }

void ResetStopSignal()
{
    StopSignalled = 0;
    char buffer[64];
    while (StopPipe[0] >= 0 && ::read(StopPipe[0], buffer, sizeof buffer) > 0) {
    }
}

int StopSignalPipe() { return StopPipe[0]; }

TStopRequestWatcher::TStopRequestWatcher(QObject* AParent) : QObject(AParent)
{
    if (StopPipe[0] < 0 && ::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Unable to create the stop-request pipe");
    FNotifier = new QSocketNotifier(StopPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TStopRequestWatcher::~TStopRequestWatcher()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

void TStopRequestWatcher::Drain()
{
    char buffer[64];
    while (::read(StopPipe[0], buffer, sizeof buffer) > 0) {
    }
    emit StopRequested();
}

}  // namespace vk::platform
