#pragma once
// ODBC connection strings: quoting, reading, masking, and the forms the
// connector builds for Oracle and for Qt's ODBC driver.

#include <QList>
#include <QString>

#include <utility>

namespace kestrel {

// One value of an ODBC connection string: in braces, with "}" doubled, when
// AAlways is set or when the value would otherwise end or change the string
// (a ";", a brace, blanks at either end); else as it is.
QString OdbcValue(const QString& AValue, bool AAlways = false);
// The attributes of an ODBC connection string, read as the ODBC grammar reads
// them: keys trimmed, braced values without their braces ("}}" is one "}"). A
// brace left open takes the rest of the text as its value.
QList<std::pair<QString, QString>> ParseOdbcConnectionString(const QString& AText);
// The value of the first attribute AKey (letter case ignored), or a null text.
QString OdbcAttribute(const QString& AText, const QString& AKey);
// AText with the values of PWD and Password replaced by "********": the form
// in which a connection string may appear in a log or a message.
QString MaskedConnectionString(const QString& AText);
// AText as a log line or a message names it: the masked text, or for a bare
// data source name (no "="), "data source "NAME"".
QString OdbcConnectionText(const QString& AText);
// The name to give Qt's ODBC driver for the connection string AText, so that
// the driver manager gets the string as written: Qt passes a text holding
// "DRIVER=" or "SERVER=" on unchanged but puts "DSN=" before any other, so
// "DSN=RPROODS;UID=u;PWD=p" goes as "RPROODS;UID=u;PWD=p" (Qt adds the
// "DSN="). A bare data source name stays as it is.
QString QtOdbcDatabaseName(const QString& AText);

}  // namespace kestrel
