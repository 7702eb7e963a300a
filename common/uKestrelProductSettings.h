#pragma once
// The names of the product settings the programs read from the registry
// layer (under vk::platform::ProductSettingsKey), and the values there whose
// name differs from one of them only in letter case: the registry file reads
// names as they are spelt, so such a value is never read.

#include <QStringList>

namespace kestrel {

// Every product setting a program reads, as it spells it.
const QStringList& ProductSettingNames();
// One warning per value under the product settings key named like a product
// setting but in other letters ("odbcconnectionstring"), naming the place
// and the spelling that is read; empty when there is none.
QStringList MisspelledProductSettings();

}  // namespace kestrel
