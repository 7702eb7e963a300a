#pragma once
// Small stand-ins for the operating-system facts the programs report in their
// logs: where the program lives, who and where the machine is, the clock.

#include <QString>
#include <QStringList>

namespace vk::platform {

// The path separator of this platform, as the programs join paths with it.
QChar PathDelim();

// Appends the platform separator unless the path already ends with one.
QString IncludeTrailingPathDelimiter(const QString& APath);

// Joins two parts of a path with one separator (a leading separator of the
// second part is dropped).
QString JoinPath(const QString& ALeft, const QString& ARight);

// Directory of the running program file, with a trailing separator.
QString ProgramDirectory();

// UTC minus local time in minutes, as in force now (0 when unknown).
int TimeZoneBiasMinutes();

QString ComputerName();
// Domain of the machine (DNS domain, or NIS domain); empty when it has none.
QString DomainName();
// Name of the system's default language, e.g. "English".
QString SystemLanguageName();
// English description of the default locale, e.g. "English (United States)".
QString SystemLocaleName();
// One line naming the operating system and its version.
QString OsVersionText();
// Lines describing processor, firmware, system, network and volumes; used for
// diagnosis by support. Throws std::runtime_error when nothing can be read.
QStringList MachineInfoLines();

}  // namespace vk::platform
