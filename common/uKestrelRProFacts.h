#pragma once
// The facts of the Retail Pro installation read through the session: its
// versions, the local store, and whether the local UPC column exists.

#include "uKestrelConnection.h"

#include <QString>

namespace kestrel {

void GetRProVersion(TKestrelConnection* AConnection, QString& ASchemaVersion, QString& ABuildVersion);
void GetSbsAndStoreNo(TKestrelConnection* AConnection, int& ASbsNo, int& AStoreNo);
// Whether the local UPC column exists (also kept in the connection's facts);
// raises EDatabaseNotReady with the cause when the database cannot tell.
bool DoesLocalUPCExist(TKestrelConnection* AConnection);

}  // namespace kestrel
