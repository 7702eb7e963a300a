#pragma once
// The settings a test works on: a store of its own, which the test hands to
// the objects under test, and its settings under the name the code gives them.

#include "uKestrelConfigStore.h"

namespace testsupport {

struct TTestStore {
    kestrel::TConfigStore Store;
    kestrel::TConnectorSettings& ConnectorSettings = Store.Settings();
};

}  // namespace testsupport
