#pragma once
// The part of the service's systemd unit that confines it: what the service
// may not do, and, as comments in the unit, why each hardening option systemd
// offers that is not there was left out. The directives that name paths of
// the installation (ReadWritePaths=, ReadOnlyPaths=, ProtectHome=) are the
// unit's own (uVkServiceHost).

#include <QString>

namespace vk::platform {

// Lines of the [Service] section, each ending in a line break.
QString ServiceSandboxDirectives();

}  // namespace vk::platform
