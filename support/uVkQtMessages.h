#pragma once
// Qt's own warnings (a failed signal connection, a plugin that did not load,
// a database driver's complaint) reach the application log as well as
// standard error: warnings as WARNING, critical and fatal messages as ERROR.

namespace vk {

// Installs the handler once; the handler Qt had keeps receiving every message.
void RouteQtMessagesToAppLog();

}  // namespace vk
