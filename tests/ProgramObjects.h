#pragma once
// What a program owns once, made fresh for each test: the store of its
// settings and its Retail Pro database, which the test hands to the objects
// under test, and the settings under the name the code gives them.

#include "uKestrelConfigStore.h"
#include "uKestrelDatabase.h"

namespace testsupport {

struct TProgramObjects {
    kestrel::TConfigStore Store;
    kestrel::TKestrelDatabase Database;
    kestrel::TConnectorSettings& ConnectorSettings = Store.Settings();
};

}  // namespace testsupport
