#pragma once
// The program directory of the service as "-INSTALL" records it in the
// registry layer, and as the service finds it again when it starts.

#include <QString>

namespace kestrel {

// Records ADirectory (with its trailing delimiter) for the service; raises
// when the registry layer cannot be written.
void RecordServiceDirectory(const QString& ADirectory);
// The directory "-INSTALL" recorded, or else the one an older installation
// recorded under the logic's own key; empty when neither holds one (the
// program's own directory then stays: an empty directory would make every
// path relative to wherever the service was started).
QString RecordedServiceDirectory();

}  // namespace kestrel
