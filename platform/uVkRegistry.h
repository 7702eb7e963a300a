#pragma once
// The registry layer: named values under keys such as
// "HKEY_LOCAL_MACHINE\SOFTWARE\Kestrel\dlgConnectorLogic". On Windows it is the
// native registry; elsewhere an INI file, by default "/etc/kestrel-rpro9/registry.ini",
// or the file named by the environment variable KESTREL_REGISTRY_FILE, read and
// written a line at a time (uVkIniLines: which line of a key counts, what a
// line that cannot be read does) through the checked writer (uVkFileWrite).

#include <QString>
#include <QStringList>
#include <QVariant>

namespace vk::platform {

inline constexpr const char* RegistryFileVariable = "KESTREL_REGISTRY_FILE";

// Path of the INI file standing in for the registry (empty on Windows).
QString RegistryFilePath();
// What the registry file holds that is not read: one text per line concerned
// (a line that cannot be read, a key given again), naming the file and the
// line; or that the file cannot be read at all. Empty on Windows. The programs
// log these as warnings at start.
QStringList RegistryFileProblems();

// Where the registry layer lives, for a message that says what to change:
// "the registry file "/etc/kestrel-rpro9/registry.ini"", or "the registry" on Windows.
QString RegistryPlaceText();

bool RegistryKeyExists(const QString& AKey);
// Names of the keys directly under AKey, sorted.
QStringList RegistrySubKeys(const QString& AKey);
// Names of the values directly under AKey, as they are spelt there.
QStringList RegistryValueNames(const QString& AKey);
bool RegistryValueExists(const QString& AKey, const QString& AName);
QString RegistryReadString(const QString& AKey, const QString& AName, const QString& ADefault = {});
int RegistryReadInteger(const QString& AKey, const QString& AName, int ADefault);
// Writes one value; throws std::runtime_error, naming the file and the reason,
// when the store cannot be written (the file then stays as it was).
void RegistryWriteString(const QString& AKey, const QString& AName, const QString& AValue);
// Removes a value; removing a value that does not exist is not an error. Throws
// as RegistryWriteString does.
void RegistryDeleteValue(const QString& AKey, const QString& AName);

// The product's own settings kept in the registry, under
// "HKEY_LOCAL_MACHINE\SOFTWARE\NRVSoftware\Kestrel\Settings": values that are
// deployment choices rather than operator settings. Absent values give ADefault.
inline constexpr const char* ProductSettingsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\Settings";
QString ProductSetting(const QString& AName, const QString& ADefault);

}  // namespace vk::platform
