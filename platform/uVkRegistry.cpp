#include "uVkRegistry.h"

#include "uVkFileWrite.h"
#include "uVkIniLines.h"

#include <QFile>

#ifdef _WIN32
#include <QSettings>
#include <memory>
#else
#include <optional>
#include <utility>
#endif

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
std::unique_ptr<QSettings> OpenStore()
{
    // The root key is part of each key path, so open the registry at its top.
    return std::make_unique<QSettings>(QStringLiteral("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat);
}
#else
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

// A value's name with slashes, as FullName gives it.
QString FullNameOf(const TIniValue& AValue)
{
    return GroupOf(AValue.Section) + QLatin1Char('/') + GroupOf(AValue.Key);
}

// The registry file's bytes; empty when there is no file. Raises when a file
// is there but cannot be read (a write must not replace what it cannot see).
QByteArray ReadIniBytes(QString* AError = nullptr)
{
    QFile file(RegistryFilePath());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        const QString error = QStringLiteral("Cannot read the registry file \"%1\": %2").arg(file.fileName(), file.errorString());
        if (AError) {
            *AError = error;
            return {};
        }
        throw std::runtime_error(error.toStdString());
    }
    return file.readAll();
}

// The registry file as read; a file that cannot be read reads as empty.
TIniContent ReadIniContent()
{
    QString error;
    return ReadIni(ReadIniBytes(&error));
}

std::optional<QString> IniValue(const QString& AKey, const QString& AName)
{
    const TIniContent content = ReadIniContent();
    const auto [section, key] = IniPlace(AKey, AName);
    if (const TIniValue* value = FindIniValue(content, section, key))
        return value->Value;
    return std::nullopt;
}

// Replaces the file with ABytes in one step; it keeps its owner, group and mode.
void WriteIniBytes(const QByteArray& ABytes, const QString& AFailure)
{
    if (QString error; !WriteFileWhole(RegistryFilePath(), ABytes, error))
        throw std::runtime_error((AFailure + QStringLiteral(": ") + error).toStdString());
}

QString ValueName(const QString& AKey, const QString& AName) { return AKey + QLatin1Char('\\') + AName; }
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

QString RegistryPlaceText()
{
#ifdef _WIN32
    return QStringLiteral("the registry");
#else
    return QStringLiteral("the registry file \"%1\"").arg(RegistryFilePath());
#endif
}

#ifdef _WIN32
QStringList RegistryFileProblems() { return {}; }

QStringList RegistryValueNames(const QString& AKey)
{
    auto store = OpenStore();
    QString group = FullName(AKey, QString());
    group.chop(1);  // the trailing separator
    store->beginGroup(group);
    return store->childKeys();
}

bool RegistryKeyExists(const QString& AKey)
{
    auto store = OpenStore();
    const QString prefix = FullName(AKey, QString());  // ends with '/'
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
    auto store = OpenStore();
    store->setValue(FullName(AKey, AName), AValue);
    store->sync();
    if (store->status() != QSettings::NoError)
        throw std::runtime_error("Unable to write registry value " + (AKey + QLatin1Char('\\') + AName).toStdString());
}

void RegistryDeleteValue(const QString& AKey, const QString& AName)
{
    auto store = OpenStore();
    if (!store->contains(FullName(AKey, AName)))
        return;
    store->remove(FullName(AKey, AName));
    store->sync();
}
#else
QStringList RegistryFileProblems()
{
    QString error;
    const QByteArray bytes = ReadIniBytes(&error);
    if (!error.isEmpty())
        return {error};
    QStringList problems;
    for (const TIniProblem& problem : ReadIni(bytes).Problems)
        problems << QStringLiteral("The registry file \"%1\", line %2: %3").arg(RegistryFilePath()).arg(problem.Line).arg(problem.Reason);
    return problems;
}

bool RegistryKeyExists(const QString& AKey)
{
    const QString prefix = FullName(AKey, QString());  // ends with '/'
    for (const TIniValue& value : ReadIniContent().Values)
        if (FullNameOf(value).startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

// The names right under AKey, once each in file order: its subkeys (ASubKeys)
// or its values.
QStringList NamesUnder(const QString& AKey, bool ASubKeys)
{
    const QString prefix = FullName(AKey, QString());
    QStringList names;
    for (const TIniValue& value : ReadIniContent().Values) {
        const QString name = FullNameOf(value);
        if (!name.startsWith(prefix) || name.size() == prefix.size())
            continue;
        const qsizetype slash = name.indexOf(QLatin1Char('/'), prefix.size());
        if (ASubKeys && slash > prefix.size())
            names << name.mid(prefix.size(), slash - prefix.size());
        else if (!ASubKeys && slash < 0)
            names << name.mid(prefix.size());
    }
    names.removeDuplicates();
    return names;
}

}  // namespace

QStringList RegistrySubKeys(const QString& AKey)
{
    QStringList keys = NamesUnder(AKey, true);
    keys.sort();
    return keys;
}

QStringList RegistryValueNames(const QString& AKey)
{
    return NamesUnder(AKey, false);
}

bool RegistryValueExists(const QString& AKey, const QString& AName) { return IniValue(AKey, AName).has_value(); }

QString RegistryReadString(const QString& AKey, const QString& AName, const QString& ADefault)
{
    return IniValue(AKey, AName).value_or(ADefault);
}

int RegistryReadInteger(const QString& AKey, const QString& AName, int ADefault)
{
    bool ok = false;
    const int value = IniValue(AKey, AName).value_or(QString()).toInt(&ok);
    return ok ? value : ADefault;
}

void RegistryWriteString(const QString& AKey, const QString& AName, const QString& AValue)
{
    const QByteArray before = ReadIniBytes();
    const auto [section, key] = IniPlace(AKey, AName);
    const TIniContent content = ReadIni(before);
    if (const TIniValue* value = FindIniValue(content, section, key); value && value->Value == AValue)
        return;  // the file stays as it is, byte for byte
    WriteIniBytes(IniWithValue(before, section, key, AValue),
                  QStringLiteral("Unable to write registry value %1").arg(ValueName(AKey, AName)));
}

void RegistryDeleteValue(const QString& AKey, const QString& AName)
{
    const QByteArray before = ReadIniBytes();
    const auto [section, key] = IniPlace(AKey, AName);
    const QByteArray after = IniWithoutValue(before, section, key);
    if (after != before)
        WriteIniBytes(after, QStringLiteral("Unable to remove registry value %1").arg(ValueName(AKey, AName)));
}
#endif

QString ProductSetting(const QString& AName, const QString& ADefault)
{
    return RegistryReadString(QString::fromLatin1(ProductSettingsKey), AName, ADefault);
}

}  // namespace vk::platform
