#pragma once
// The registry layer: named values under keys such as
// "HKEY_LOCAL_MACHINE\SOFTWARE\Kestrel\dlgConnectorLogic". On Windows it is the
// native registry; elsewhere an INI file, by default "/etc/kestrel-rpro9/registry.ini",
// or the file named by the environment variable KESTREL_REGISTRY_FILE.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace vk::platform {

inline constexpr const char* RegistryFileVariable = "KESTREL_REGISTRY_FILE";

// Path of the INI file standing in for the registry (empty on Windows).
QString RegistryFilePath();

bool RegistryKeyExists(const QString& AKey);
// Names of the keys directly under AKey, in the store's order.
QStringList RegistrySubKeys(const QString& AKey);
bool RegistryValueExists(const QString& AKey, const QString& AName);
QString RegistryReadString(const QString& AKey, const QString& AName, const QString& ADefault = {});
int RegistryReadInteger(const QString& AKey, const QString& AName, int ADefault);
// Writes one value; throws std::runtime_error when the store cannot be written.
void RegistryWriteString(const QString& AKey, const QString& AName, const QString& AValue);
// Removes a value; removing a value that does not exist is not an error.
void RegistryDeleteValue(const QString& AKey, const QString& AName);

// The product's own settings kept in the registry, under
// "HKEY_LOCAL_MACHINE\SOFTWARE\NRVSoftware\Kestrel\Settings": values that are
// deployment choices rather than operator settings. Absent values give ADefault.
inline constexpr const char* ProductSettingsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\Settings";
QString ProductSetting(const QString& AName, const QString& ADefault);

}  // namespace vk::platform
