#include "uVkRegistry.h"

#include "uVkFileAccess.h"

#include <QSettings>

#include <memory>
#include <optional>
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

// Writes the pending changes of AStore. The INI file holds passwords: a new
// one is created readable by its owner only (and the group of a set-group-ID
// directory); a rewritten one keeps its owner, group and mode (QSettings
// replaces the file, which would make the writer its owner).
void SyncStore(QSettings& AStore, const std::optional<TFileAccess>& APrevious)
{
    AStore.sync();
#ifndef _WIN32
    if (APrevious)
        ApplyFileAccess(AStore.fileName(), *APrevious);
#else
    Q_UNUSED(APrevious);
#endif
}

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
    return OpenStore()->value(FullName(AKey, AName), ADefault).toString();
}

int RegistryReadInteger(const QString& AKey, const QString& AName, int ADefault)
{
    bool ok = false;
    const int value = OpenStore()->value(FullName(AKey, AName)).toInt(&ok);
    return ok ? value : ADefault;
}

void RegistryWriteString(const QString& AKey, const QString& AName, const QString& AValue)
{
    const std::optional<TFileAccess> previous = FileAccessOf(RegistryFilePath());
#ifndef _WIN32
    if (!previous && !CreatePrivateFile(RegistryFilePath()))
        throw std::runtime_error("Unable to create the registry file " + RegistryFilePath().toStdString());
#endif
    auto store = OpenStore();
    store->setValue(FullName(AKey, AName), AValue);
    SyncStore(*store, previous);
    if (store->status() != QSettings::NoError)
        throw std::runtime_error("Unable to write registry value " + (AKey + QLatin1Char('\\') + AName).toStdString());
}

void RegistryDeleteValue(const QString& AKey, const QString& AName)
{
    auto store = OpenStore();
    if (!store->contains(FullName(AKey, AName)))
        return;
    const std::optional<TFileAccess> previous = FileAccessOf(RegistryFilePath());
    store->remove(FullName(AKey, AName));
    SyncStore(*store, previous);
}

QString ProductSetting(const QString& AName, const QString& ADefault)
{
    return RegistryReadString(QString::fromLatin1(ProductSettingsKey), AName, ADefault);
}

}  // namespace vk::platform
