#pragma once
// The Oracle dialect of the Retail Pro queries, supplied on SQLite so that the
// same SQL texts run on an SQLite Retail Pro database: the functions nvl,
// BitAnd, to_char, trunc and sysdate, and a "sys" schema whose all_tables and
// all_tab_columns describe the main database (owner CMS, upper-case names).
//
// One implementation serves two builds: the data-access layer registers it on
// the SQLite connections it opens itself (the switch "database"), and the
// loadable extension oracle_dialect.so (built from the same source with
// KESTREL_SQLITE_EXTENSION) brings it into connections that others open, such
// as the SQLite ODBC driver's (its connect option LoadExt).

#ifndef KESTREL_SQLITE_EXTENSION
#include <QString>
#endif

struct sqlite3;

namespace kestrel {

#ifndef KESTREL_SQLITE_EXTENSION
// SQLite knows no bare zero-argument names: "sysdate" outside string literals
// and quoted names becomes "sysdate()". Nothing else in the text changes.
QString RewriteSysdate(const QString& ASql);
#endif

// Registers the functions on a connection; returns an SQLite result code.
int RegisterOracleFunctions(sqlite3* ADb);

// Attaches the "sys" schema describing the main database, then makes the
// connection read-only. Throws std::runtime_error with SQLite's message.
void AttachOracleCatalog(sqlite3* ADb);

}  // namespace kestrel
