#pragma once
// A connection to the Retail Pro database, on a thread of its own.
//
// Production reads Oracle through the Oracle ODBC driver, or through any ODBC
// data source named by the product setting "OdbcConnectionString". With the
// switch "database" both programs read an embedded (SQLite) Retail Pro
// database instead, on which the Oracle dialect of the queries is supplied.

#include "uVkExcept.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

namespace kestrel {

// The database refused a connection or a statement; the text carries its message.
class EDatabaseError : public vk::Exception {
public:
    using vk::Exception::Exception;
};
class EDatabaseNotReady : public vk::Exception {
public:
    using vk::Exception::Exception;
};

// The provider named by the connection string of an embedded database file.
inline constexpr const char* EmbeddedProvider = "SQLite";

class TConnectionThread;
class TKestrelDataset;
class TOpenThread;

// The facts of the Retail Pro installation read through a connection (see
// uKestrelRProFacts): they choose the variant of the inventory query.
struct TRProFacts {
    QString SchemaVersion;
    QString BuildVersion;
    bool LocalUpcExists = false;
};

// A connection to the Retail Pro database. It lives on a thread of its own:
// Qt allows a database connection to be used only on the thread that made
// it, so the connection is made, used and closed there, and every caller (the
// service thread, the configurator's window thread, a worker) hands its work
// to that thread. Database() raises when called on any other thread.
class TKestrelConnection {
public:
    TKestrelConnection();
    ~TKestrelConnection();
    TKestrelConnection(const TKestrelConnection&) = delete;
    TKestrelConnection& operator=(const TKestrelConnection&) = delete;

    // An ODBC connection string, given to the ODBC driver manager as it is
    // ("DSN=...;UID=...;PWD=..." or "DRIVER={...};DBQ=...;UID=...;PWD=..."),
    // or "Provider=SQLite;Data Source=FILE;" for an embedded database file.
    QString ConnectionString;

    // Opens the connection; raises EDatabaseError with the database's message.
    void Open();
    void Close();
    bool Connected() const;
    bool IsEmbedded() const { return FEmbedded; }
    // The connection speaks SQLite (embedded, or through an SQLite ODBC
    // driver): the texts' "sysdate" is then called as a function.
    bool IsSqlite() const { return FSqlite; }
    // The Qt connection; only on the connection's own thread (else EDatabaseError).
    QSqlDatabase Database() const;
    // Runs ATask on the connection's thread and waits for it; an exception of
    // ATask passes to the caller. On that thread itself ATask runs at once.
    void Run(const std::function<void()>& ATask) const;

    // The facts read through this connection: its own, or those of the
    // database that opened it, which outlive it (ShareFacts).
    TRProFacts& Facts() const { return *FFacts; }
    void ShareFacts(TRProFacts& AFacts) { FFacts = &AFacts; }

private:
    friend class TKestrelDataset;
    friend class TOpenThread;
    void OpenHere();
    void RemoveHere();

    std::shared_ptr<TConnectionThread> FThread;  // shared with the datasets opened on it
    QString FName;
    QSqlDatabase FDb;  // used on FThread only
    bool FEmbedded = false;
    bool FSqlite = false;
    TRProFacts FOwnFacts;
    TRProFacts* FFacts = &FOwnFacts;
};

}  // namespace kestrel
