// Loadable extension of the sqlite3 command-line tool: ".load oracle_dialect"
// registers the connector's Oracle functions on the tool's connection.

#include "uKestrelOracleDialect.h"

#include <sqlite3.h>

extern "C" int sqlite3_extension_init(sqlite3* ADb, char** /*AError*/, const void* /*AApi*/)
{
    return kestrel::RegisterOracleFunctions(ADb);
}
