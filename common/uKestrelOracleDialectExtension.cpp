// The Oracle dialect as a loadable SQLite extension, oracle_dialect.so: loaded
// into a connection (the SQLite ODBC driver's connect option
// "LoadExt=/path/oracle_dialect.so", or ".load" in the sqlite3 tool) it
// registers the Oracle functions and attaches the "sys" catalogue describing
// the database it was loaded into, which it then keeps read-only.

#include "uKestrelOracleDialect.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <exception>

extern "C" int sqlite3_extension_init(sqlite3* ADb, char** AError, const sqlite3_api_routines* AApi)
{
    SQLITE_EXTENSION_INIT2(AApi);
    const int rc = kestrel::RegisterOracleFunctions(ADb);
    if (rc != SQLITE_OK) {
        if (AError)
            *AError = sqlite3_mprintf("oracle_dialect: the functions could not be registered: %s", sqlite3_errmsg(ADb));
        return rc;
    }
    try {
        kestrel::AttachOracleCatalog(ADb);
    } catch (const std::exception& e) {
        if (AError)
            *AError = sqlite3_mprintf("oracle_dialect: the sys catalogue could not be attached: %s", e.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}
