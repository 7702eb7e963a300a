#pragma once
// The settings of the configuration file as a Markdown table for the README:
// key, unit, the values -set accepts, default and meaning, generated from the
// one table of the settings, so that the README cannot drift from it (a test
// compares the two).

#include <QString>

namespace kestrel {

QString SettingsTableMarkdown();

}  // namespace kestrel
