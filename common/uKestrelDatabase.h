#pragma once
// The Retail Pro database of a program: its shared, reference-counted
// session, the facts read through it, and the settings it connects with.

#include "uKestrelConnection.h"
#include "uVkSwitches.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace kestrel {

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

// The file of the switch "-database=FILE", made absolute; empty when the
// switch is not given or has no value.
QString DatabaseSwitchFile(const vk::TSwitches& ASwitches);

// The Retail Pro database of one program: the session its parts share
// (opened by the first holder, closed when the last lets go) and the facts of
// the installation read through it. The program builds one and hands it to
// what reads the database; any thread may take the session.
class TKestrelDatabase {
public:
    TKestrelDatabase() = default;
    // Closes the session, whoever still holds it.
    ~TKestrelDatabase();
    TKestrelDatabase(const TKestrelDatabase&) = delete;
    TKestrelDatabase& operator=(const TKestrelDatabase&) = delete;

    // The embedded database file of the switch "database" (empty: Oracle,
    // or the ODBC data source of "OdbcConnectionString").
    QString EmbeddedFile() const;
    void SetEmbeddedFile(const QString& AFile);
    // Takes the switch "database" of the command line (DatabaseSwitchFile).
    void ReadDatabaseSwitch(const vk::TSwitches& ASwitches);

    // Opens the session or shares it; raises when the connection cannot be made.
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

    // The open session (nullptr when none is), and how many hold it.
    TKestrelConnection* Session() const;
    int SessionRefCount() const;
    // The facts of the installation read through the session; they stay
    // when the session closes, until ResetSession.
    TRProFacts& Facts() { return FFacts; }

private:
    QString SessionConnectionString(const QString& ADbHostName) const;
    void OpenSession(TKestrelConnection& ASession) const;

    mutable std::recursive_mutex FLock;  // guards the session, its count and the embedded file
    TKestrelConnection* FSession = nullptr;
    int FRefCount = 0;
    QString FEmbeddedFile;
    TRProFacts FFacts;
};

// Holds the session of a database for a scope: GetSession when made,
// ReleaseSession when it ends, also when an exception passes (a failed
// release is then logged).
class TSessionGuard {
public:
    explicit TSessionGuard(TKestrelDatabase& ADatabase, const QString& ADbHostName = QString()) : FDatabase(ADatabase)
    {
        ADatabase.GetSession(ADbHostName);
    }
    ~TSessionGuard();
    TSessionGuard(const TSessionGuard&) = delete;
    TSessionGuard& operator=(const TSessionGuard&) = delete;
    // The session held.
    TKestrelConnection* Connection() const { return FDatabase.Session(); }
    // Gives the session back now; a failure raises.
    void Release();

private:
    TKestrelDatabase& FDatabase;
    bool FHeld = true;
};

}  // namespace kestrel
