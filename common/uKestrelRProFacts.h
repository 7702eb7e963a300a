#pragma once
// The facts of the Retail Pro installation read through the session: its
// versions, the local store, and whether the local UPC column exists.

#include "uKestrelConnection.h"

#include <QString>

namespace kestrel {

extern QString& RProSchemaVersion;
extern QString& RProBuildVersion;
extern bool& LocalUPCExists;

void GetRProVersion(TKestrelConnection* AConnection, QString& ASchemaVersion, QString& ABuildVersion);
void GetSbsAndStoreNo(TKestrelConnection* AConnection, int& ASbsNo, int& AStoreNo);
bool DoesLocalUPCExist(TKestrelConnection* AConnection);

}  // namespace kestrel
