#pragma once
// The Oracle dialect of the Retail Pro queries, supplied on SQLite so that the
// same SQL texts run on an embedded Retail Pro database: the functions nvl,
// BitAnd, to_char, trunc and sysdate, and a "sys" schema whose all_tables and
// all_tab_columns describe the main database (owner CMS, upper-case names).

#include <QString>

struct sqlite3;

namespace kestrel {

// SQLite knows no bare zero-argument names: "sysdate" outside string literals
// and quoted names becomes "sysdate()". Nothing else in the text changes.
QString RewriteSysdate(const QString& ASql);

// Registers the functions on a connection; returns an SQLite result code.
int RegisterOracleFunctions(sqlite3* ADb);

// Attaches the "sys" schema describing the main database, then makes the
// connection read-only. Throws std::runtime_error with SQLite's message.
void AttachOracleCatalog(sqlite3* ADb);

}  // namespace kestrel
