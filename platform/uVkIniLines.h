#pragma once
// The registry file edited a line at a time. QSettings rewrites the whole file
// on every change (comments gone, keys sorted, an unquoted ";" taken for a
// comment and the rest of the value lost); an administrator's file must keep
// every line it does not ask to change, byte for byte. The file keeps
// QSettings' INI form: "[section]" lines, "key=value" lines, and a value that
// holds one of ;,="\ (or blanks at either end) in double quotes with \ and "
// escaped by a backslash.

#include <QString>

#include <optional>

namespace vk::platform {

// AText with the value of AKey in ASection set to AValue: the key's line
// replaced, or a line added at the end of the section (the section added at
// the end when there is none). Every other line stays as it was.
QString IniWithValue(const QString& AText, const QString& ASection, const QString& AKey, const QString& AValue);
// AText without the line of AKey in ASection.
QString IniWithoutValue(const QString& AText, const QString& ASection, const QString& AKey);
// The value of AKey in ASection as it stands after the "=", trimmed, when it
// is not in quotes: QSettings would cut such a value at a ";".
std::optional<QString> IniUnquotedValue(const QString& AText, const QString& ASection, const QString& AKey);
// AValue as the file writes it.
QString IniValueText(const QString& AValue);

}  // namespace vk::platform
