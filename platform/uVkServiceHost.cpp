#include "uVkServiceHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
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

void InstallServiceUnit(const QString& AServiceName, const QString& ADescription, const QString& AExecutable,
                        const QString& AWorkingDirectory)
{
    const QString unit = QStringLiteral(
                             "[Unit]\n"
                             "Description=%1\n"
                             "After=network-online.target\n"
                             "Wants=network-online.target\n"
                             "StartLimitIntervalSec=600\n"
                             "StartLimitBurst=5\n"
                             "\n"
                             "[Service]\n"
                             "Type=simple\n"
                             "ExecStart=\"%2\"\n"
                             "WorkingDirectory=%3\n"
                             "Restart=on-failure\n"
                             "RestartSec=10\n"
                             "KillSignal=SIGTERM\n"
                             "TimeoutStopSec=60\n"
                             "\n"
                             "[Install]\n"
                             "WantedBy=multi-user.target\n")
                             .arg(ADescription, AExecutable, AWorkingDirectory);
    QDir().mkpath(SystemdUnitDirectory());
    QFile file(ServiceUnitPath(AServiceName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(unit.toUtf8()) < 0)
        throw std::runtime_error("Unable to write " + file.fileName().toStdString() + ": " + file.errorString().toStdString());
    file.close();
    // Let systemd see the unit when it is the system's own directory.
    if (qEnvironmentVariableIsEmpty("KESTREL_SYSTEMD_UNIT_DIR") && !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("daemon-reload")});
}

void RemoveServiceUnit(const QString& AServiceName)
{
    QFile::remove(ServiceUnitPath(AServiceName));
    if (qEnvironmentVariableIsEmpty("KESTREL_SYSTEMD_UNIT_DIR") && !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("daemon-reload")});
}

quint64 SystemUptimeMs()
{
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    return quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec / 1000000);
}

bool StopSignalReceived() { return StopSignalled != 0; }

void ResetStopSignal() { StopSignalled = 0; }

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
