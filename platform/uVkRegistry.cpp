#include "uVkRegistry.h"

#include "uVkFileAccess.h"
#include "uVkIniLines.h"

#include <QFile>
#include <QSaveFile>

#include <QSettings>

#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>

namespace vk::platform {

namespace {

// Registry keys use backslashes; QSettings groups use slashes.
QString GroupOf(const QString& AKey)
{
    QString group = AKey;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (group.endsWith(QLatin1Char('/')))
        group.chop(1);
    return group;
}

std::unique_ptr<QSettings> OpenStore()
{
#ifdef _WIN32
    // The root key is part of each key path, so open the registry at its top.
    return std::make_unique<QSettings>(QStringLiteral("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(RegistryFilePath(), QSettings::IniFormat);
#endif
}

QString FullName(const QString& AKey, const QString& AName)
{
#ifdef _WIN32
    QString group = GroupOf(AKey);
    if (group.startsWith(QLatin1String("HKEY_LOCAL_MACHINE/")))
        group = group.mid(int(qstrlen("HKEY_LOCAL_MACHINE/")));
    return group + QLatin1Char('/') + AName;
#else
    return GroupOf(AKey) + QLatin1Char('/') + AName;
#endif
}

#ifdef _WIN32
// Writes the pending changes of AStore (the native registry).
void SyncStore(QSettings& AStore, const std::optional<TFileAccess>& APrevious)
{
    Q_UNUSED(APrevious);
    AStore.sync();
}
#endif

#ifndef _WIN32
// The INI section and key of a value: "HKEY_LOCAL_MACHINE\A\B" and "N" are
// the key "A\B\N" of the section "[HKEY_LOCAL_MACHINE]", as QSettings writes them.
std::pair<QString, QString> IniPlace(const QString& AKey, const QString& AName)
{
    const QString full = FullName(AKey, AName);
    const qsizetype slash = full.indexOf(QLatin1Char('/'));
    QString key = full.mid(slash + 1);
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return {full.left(slash), key};
}

QString ReadIniText()
{
    QFile file(RegistryFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Replaces the file with AText in one step; it keeps its owner, group and mode.
void WriteIniText(const QString& AText, const std::optional<TFileAccess>& APrevious, const std::string& AFailure)
{
    QSaveFile file(RegistryFilePath());
    const QByteArray bytes = AText.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(AFailure + ": " + file.errorString().toStdString());
    if (APrevious)
        ApplyFileAccess(RegistryFilePath(), *APrevious);
}
#endif

}  // namespace

QString RegistryFilePath()
{
#ifdef _WIN32
    return {};
#else
    const QString overridden = qEnvironmentVariable(RegistryFileVariable);
    return overridden.isEmpty() ? QStringLiteral("/etc/kestrel-rpro9/registry.ini") : overridden;
#endif
}

bool RegistryKeyExists(const QString& AKey)
{
    auto store = OpenStore();
    const QString group = FullName(AKey, QString());
    const QString prefix = group;  // ends with '/'
    for (const QString& key : store->allKeys())
        if (key.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

QStringList RegistrySubKeys(const QString& AKey)
{
    auto store = OpenStore();
    QString group = FullName(AKey, QString());
    group.chop(1);  // the trailing separator
    store->beginGroup(group);
    return store->childGroups();
}

bool RegistryValueExists(const QString& AKey, const QString& AName)
{
    return OpenStore()->contains(FullName(AKey, AName));
}

QString RegistryReadString(const QString& AKey, const QString& AName, const QString& ADefault)
{
#ifndef _WIN32
    // QSettings takes an unquoted ";" for the start of a comment: a password
    // "p@ss;w0rd" written by hand would come back as "p@ss".
    const auto [section, key] = IniPlace(AKey, AName);
    if (const std::optional<QString> raw = IniUnquotedValue(ReadIniText(), section, key);
        raw && raw->contains(QLatin1Char(';')))
        return *raw;
#endif
    return OpenStore()->value(FullName(AKey, AName), ADefault).toString();
}

int RegistryReadInteger(const QString& AKey, const QString& AName, int ADefault)
{
    bool ok = false;
    const int value = OpenStore()->value(FullName(AKey, AName)).toInt(&ok);
    return ok ? value : ADefault;
}

#ifndef _WIN32
void RegistryWriteString(const QString& AKey, const QString& AName, const QString& AValue)
{
    const std::optional<TFileAccess> previous = FileAccessOf(RegistryFilePath());
    if (!previous && !CreatePrivateFile(RegistryFilePath()))
        throw std::runtime_error("Unable to create the registry file " + RegistryFilePath().toStdString());
    if (RegistryValueExists(AKey, AName) && RegistryReadString(AKey, AName) == AValue)
        return;  // the file stays as it is, byte for byte
    const auto [section, key] = IniPlace(AKey, AName);
    WriteIniText(IniWithValue(ReadIniText(), section, key, AValue), previous,
                 "Unable to write registry value " + (AKey + QLatin1Char('\\') + AName).toStdString());
}

void RegistryDeleteValue(const QString& AKey, const QString& AName)
{
    if (!RegistryValueExists(AKey, AName))
        return;
    const auto [section, key] = IniPlace(AKey, AName);
    WriteIniText(IniWithoutValue(ReadIniText(), section, key), FileAccessOf(RegistryFilePath()),
                 "Unable to remove registry value " + (AKey + QLatin1Char('\\') + AName).toStdString());
}
#else
void RegistryWriteString(const QString& AKey, const QString& AName, const QString& AValue)
{
    auto store = OpenStore();
    store->setValue(FullName(AKey, AName), AValue);
    SyncStore(*store, std::nullopt);
    if (store->status() != QSettings::NoError)
        throw std::runtime_error("Unable to write registry value " + (AKey + QLatin1Char('\\') + AName).toStdString());
}

void RegistryDeleteValue(const QString& AKey, const QString& AName)
{
    auto store = OpenStore();
    if (!store->contains(FullName(AKey, AName)))
        return;
    store->remove(FullName(AKey, AName));
    SyncStore(*store, std::nullopt);
}
#endif

QString ProductSetting(const QString& AName, const QString& ADefault)
{
    return RegistryReadString(QString::fromLatin1(ProductSettingsKey), AName, ADefault);
}

}  // namespace vk::platform
