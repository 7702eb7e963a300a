#include "uVkPlatform.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLocale>
#include <QNetworkInterface>
#include <QStorageInfo>
#include <QSysInfo>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vk::platform {

QChar PathDelim() { return QDir::separator(); }

QString IncludeTrailingPathDelimiter(const QString& APath)
{
    if (APath.endsWith(PathDelim()) || APath.endsWith(QLatin1Char('/')))
        return APath;
    return APath + PathDelim();
}

QString JoinPath(const QString& ALeft, const QString& ARight)
{
    QString right = ARight;
    while (right.startsWith(QLatin1Char('/')) || right.startsWith(QLatin1Char('\\')))
        right.remove(0, 1);
    return IncludeTrailingPathDelimiter(ALeft) + right;
}

QString ProgramDirectory()
{
    std::error_code ec;
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD len = GetModuleFileNameW(nullptr, buffer, 32768);
    std::filesystem::path exe(std::wstring(buffer, len));
#else
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
    if (ec || exe.empty())
        return IncludeTrailingPathDelimiter(QDir::toNativeSeparators(QDir::currentPath()));
    const QString dir = QString::fromStdString(exe.parent_path().string());
    return IncludeTrailingPathDelimiter(QDir::toNativeSeparators(dir));
}

int TimeZoneBiasMinutes()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &now) != 0)
        return 0;
    long offsetSeconds = 0;
    _get_timezone(&offsetSeconds);
    return static_cast<int>(offsetSeconds / 60) - (local.tm_isdst > 0 ? 60 : 0);
#else
    tzset();
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return static_cast<int>(-local.tm_gmtoff / 60);
#endif
}

QString ComputerName()
{
    return QSysInfo::machineHostName();
}

QString DomainName()
{
    QString domain = QHostInfo::localDomainName();
#ifndef _WIN32
    if (domain.isEmpty()) {
        char buf[256] = {};
        if (getdomainname(buf, sizeof buf - 1) == 0 && buf[0] != '\0' && QString::fromLocal8Bit(buf) != QLatin1String("(none)"))
            domain = QString::fromLocal8Bit(buf);
    }
#endif
    return domain;
}

QString SystemLanguageName()
{
    return QLocale::languageToString(QLocale::system().language());
}

QString SystemLocaleName()
{
    const QLocale locale = QLocale::system();
    return QStringLiteral("%1 (%2)").arg(QLocale::languageToString(locale.language()),
                                         QLocale::territoryToString(locale.territory()));
}

QString OsVersionText()
{
    return QStringLiteral("%1 (%2 %3, %4)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

namespace {

QString ReadSmallTextFile(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.read(4096)).trimmed();
}

QString CpuInfoValue(const QString& AKey)
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    while (!f.atEnd()) {
        const QString line = QString::fromLocal8Bit(f.readLine());
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed() == AKey)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QString OrUnknown(const QString& AText)
{
    return AText.isEmpty() ? QStringLiteral("n/a") : AText;
}

}  // namespace

QStringList MachineInfoLines()
{
    QStringList lines;
    lines << QStringLiteral("Processor  : %1").arg(OrUnknown(CpuInfoValue(QStringLiteral("model name"))))
          << QStringLiteral("  Vendor   : %1").arg(OrUnknown(CpuInfoValue(QStringLiteral("vendor_id"))))
          << QStringLiteral("  Arch     : %1").arg(QSysInfo::currentCpuArchitecture());
    const QString dmi = QStringLiteral("/sys/class/dmi/id/");
    lines << QStringLiteral("BIOS       : %1 %2").arg(OrUnknown(ReadSmallTextFile(dmi + QStringLiteral("bios_vendor"))),
                                                      ReadSmallTextFile(dmi + QStringLiteral("bios_version")))
          << QStringLiteral("  Date     : %1").arg(OrUnknown(ReadSmallTextFile(dmi + QStringLiteral("bios_date"))));
    lines << QStringLiteral("Product    : %1").arg(QSysInfo::prettyProductName())
          << QStringLiteral("  Kernel   : %1 %2").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion());
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        if (nic.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QStringList addresses;
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            addresses << entry.ip().toString();
        lines << QStringLiteral("Adapter    : %1 %2 %3").arg(nic.humanReadableName(), nic.hardwareAddress(),
                                                             addresses.join(QLatin1Char(' ')));
    }
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        lines << QStringLiteral("Volume     : %1 [%2] %3 %4 total %5 free %6")
                     .arg(volume.rootPath(), QString::fromLocal8Bit(volume.fileSystemType()), OrUnknown(volume.name()),
                          volume.isReadOnly() ? QStringLiteral("R/O") : QStringLiteral("R/W"))
                     .arg(volume.bytesTotal())
                     .arg(volume.bytesFree());
    }
    if (lines.isEmpty())
        throw std::runtime_error("no machine information available");
    return lines;
}

}  // namespace vk::platform
