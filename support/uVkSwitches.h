#pragma once
// The command-line switches a program knows: anything else is refused before
// the program does any work, so that a typo ("-runoce") never starts the
// program in another mode than the one asked for. A switch starts with "-" or
// "/" and is compared without regard to case; a value follows "=" or ":".

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace vk {

struct TSwitchSpec {
    enum TValue { NoValue, NeedsValue, MayHaveValue };
    const char* Name;
    TValue Value = NoValue;
};

// Why the first argument of AArgs (the program's name left out) is refused:
// not a switch, an unknown one, a value where none is taken or none where one
// is needed; empty when every argument is known. "-help", "--help", "-?",
// "-version" and "--version" are always known.
QString RefusedSwitch(const QStringList& AArgs, std::initializer_list<TSwitchSpec> AKnown);

// The switch AName is among AArgs, with or without a value.
bool SwitchGiven(const QStringList& AArgs, const char* AName);
// "-help", "--help" or "-?" is among AArgs.
bool HelpRequested(const QStringList& AArgs);
// "-version" or "--version" is among AArgs.
bool VersionRequested(const QStringList& AArgs);

// What a program does with its switches before anything else: ARefused (a
// reason from RefusedSwitch, or another) is printed to stderr with AUsage and
// gives exit code 2; -help prints AUsage and --version "AProgram AVersion",
// both with exit code 0. Nothing when the program is to go on.
std::optional<int> AnswerSwitches(const QStringList& AArgs, const QString& ARefused, const char* AProgram, const char* AUsage,
                                  const char* AVersion);

// A display for a window: without one Qt ends the program at once.
bool DisplayAvailable();

}  // namespace vk
