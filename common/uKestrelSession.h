#pragma once
// The shared, reference-counted session on the Retail Pro database, and the
// settings it connects with.

#include "uKestrelConnection.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace kestrel {

// Everything the process knows of its database: the shared session, and
// the facts of the Retail Pro installation read through it.
struct TDatabaseState {
    TKestrelConnection* Session = nullptr;
    int RefCount = 0;
    std::recursive_mutex Lock;  // serialises GetSession and ReleaseSession
    QString EmbeddedFile;       // the switch "database" (empty: Oracle)
    QString SchemaVersion;
    QString BuildVersion;
    bool LocalUpcExists = false;
};
extern TDatabaseState DatabaseState;

// The names the program uses for the parts of DatabaseState.
extern TKestrelConnection*& DbSession;
extern int& SessionRefCount;
extern std::recursive_mutex& SessionLock;
// The embedded database named by the switch "database" (empty: Oracle).
extern QString& EmbeddedDatabase;

// Frees the session (whoever holds it) and forgets the database and its facts.
void ResetDatabaseState();
// Reads the switch "database" from the command line.
void ReadDatabaseSwitch(const QStringList& AArgs);

// The Retail Pro alias, port and provider of the Oracle connection.
inline constexpr const char* RProAlias = "RPROODS";
inline constexpr int OraclePort = 1521;
// Account of the connection and the ODBC driver: product settings of the
// registry layer ("DatabaseUser", "DatabasePassword", "OracleOdbcDriver").
QString DatabaseUser();
QString DatabasePassword();
QString OracleOdbcDriver();
// The product setting "OdbcConnectionString": when set, both programs connect
// through ODBC with exactly this text (a data source of the administrator,
// "DSN=RPROODS;UID=...;PWD=..."), instead of building one for Oracle.
QString OdbcConnectionStringSetting();
// The ODBC connection string for Oracle: the driver of "OracleOdbcDriver",
// the connect descriptor as DBQ, the account as UID and PWD (always braced).
QString OracleOdbcConnectString(const QString& ADescriptor, const QString& AUser, const QString& APassword);

// Opens DbSession or shares it; raises when the connection cannot be made.
// ADbHostName is the setting "dbhostname" (empty: the TNS entry of the alias);
// it counts only when the session is opened, not when it is shared.
void GetSession(const QString& ADbHostName = QString());
// Gives the session back; frees it when nobody holds it any more.
void ReleaseSession();
// Closes the session whoever holds it and forgets the facts read through it,
// so that the next GetSession connects afresh with the settings as they are
// now (another database host, say). Only for a moment when nobody is using
// the session (the configurator's Reconnect, on its window's thread).
void ResetSession();

// Holds the session for a scope: GetSession when made, ReleaseSession when it
// ends, also when an exception passes (a failed release is then logged).
class TSessionGuard {
public:
    explicit TSessionGuard(const QString& ADbHostName = QString()) { GetSession(ADbHostName); }
    ~TSessionGuard();
    TSessionGuard(const TSessionGuard&) = delete;
    TSessionGuard& operator=(const TSessionGuard&) = delete;
    // Gives the session back now; a failure raises.
    void Release();

private:
    bool FHeld = true;
};

}  // namespace kestrel
