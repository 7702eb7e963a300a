#pragma once
// What the window tells when the Retail Pro database cannot be read: the
// line support knows, the driver's reason, and what points the connector at
// the database, so that the administrator can see where to look.

#include <QString>

namespace kestrel {

class TKestrelDatabase;

// The setting or file the connection of ADatabase comes from (the switch
// -database, the registry value OdbcConnectionString, or the Oracle driver
// with "dbhostname" / the TNS entry), and the README section on it.
QString DatabaseSourceText(const TKestrelDatabase& ADatabase, const QString& ADbHostName);
// "Unable to connect to Oracle database -- please contact tech support",
// the reason AReason and DatabaseSourceText, as one message.
QString DatabaseDownText(const TKestrelDatabase& ADatabase, const QString& ADbHostName, const QString& AReason);

}  // namespace kestrel
