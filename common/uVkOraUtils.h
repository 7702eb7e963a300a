#pragma once
// Where the Oracle client keeps its tnsnames.ora, the connect descriptor of an
// alias in it, and connection strings built from a host name.

#include "uVkExcept.h"

#include <QString>

namespace kestrel {

class EOracleConfigError : public vk::Exception {
public:
    using vk::Exception::Exception;
};

// The ways to point the connector at the database, for a message when none
// of them is set up.
QString OracleClientHelp();

// Finds the Oracle home in the registry layer ("HKEY_LOCAL_MACHINE\SOFTWARE\ORACLE",
// or under "WOW6432Node"): the last "KEY_" subkey gives the version (its name
// without "KEY_") and its ORACLE_BASE (or, lacking it, ORACLE_HOME) the base.
void GetOracleBase(QString& AVersion, QString& ABase, const QString& AKeyName = {});

// Path of tnsnames.ora: base, version, "network/admin/tnsnames.ora". With no
// base given: the directory of the registry-layer setting TnsAdmin, else the
// Oracle home found by GetOracleBase, else the Oracle client's TNS_ADMIN and
// ORACLE_HOME variables; with none of them EOracleConfigError lists the ways.
QString TNSNamesFileName(const QString& ABase, const QString& AVersion);

// The connect descriptor of AAlias: its parenthesised value with the line
// breaks removed, or empty when the file has no such entry.
QString TNSConnectionString(const QString& AAlias, const QString& AFileName, const QString& ABase, QString& ADescriptor,
                            const QString& AVersion);

// The connect descriptor of a service on a host:
// "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)(HOST=h)(PORT = p)))(CONNECT_DATA=(SERVICE_NAME=s)))".
QString OracleHostDescriptor(const QString& AService, int APort, const QString& AHost);

// "Provider=...;Data Source=(DESCRIPTION=...);;User Id=...;Password=...;"
QString ConstructOracleADOConnectionString(const QString& AService, const QString& AUser, const QString& APassword,
                                           QString& AConnectionString, int APort, const QString& AProvider,
                                           const QString& AHost);

}  // namespace kestrel
