#pragma once
// The command line of a program, read once against the table of the switches
// it knows: anything else is refused before the program does any work, so
// that a typo ("-runoce") never starts the program in another mode than the
// one asked for. A switch starts with "-", "--" or "/" (the same switch each
// way) and is compared without regard to case; a value follows "=" or ":".
// Every program also knows "-help" ("-?"), "-version" and the log switches
// "-loglevel=N" (0 to 9), "-logmachine=Y|N" and "-tracelogdir=DIR".

#include <QString>
#include <QStringList>
#include <QVector>

#include <initializer_list>
#include <optional>

namespace vk {

struct TSwitchSpec {
    enum TValue { NoValue, NeedsValue, MayHaveValue };
    const char* Name;
    TValue Value = NoValue;
};

// One switch of the command line as given: its name in lower case, and its value.
struct TGivenSwitch {
    QString Text;  // the argument as given
    QString Name;
    QString Value;
    bool HasValue = false;
};

// What the log switches ask of the logger (ApplyLogSwitches).
struct TLogSwitches {
    std::optional<int> Level;         // -loglevel=N, 0 to 9 (0: logging off)
    std::optional<bool> MachineInfo;  // -logmachine=Y|N
    QString TraceLogDir;              // -tracelogdir=DIR; empty when not given
};

class TSwitches {
public:
    // Reads AArgs (the program's name left out) against AKnown.
    TSwitches(const QStringList& AArgs, std::initializer_list<TSwitchSpec> AKnown);

    // Why the command line cannot be carried out (the first reason found):
    // not a switch, an unknown one, a value where none is taken, none where
    // one is needed, a log switch out of its range, or a rule of the
    // program's (Refuse). Empty when every switch can be carried out.
    const QString& Refused() const { return FRefused; }
    // A rule of the program's refuses the command line (unless a reason came first).
    void Refuse(const QString& AReason);

    // The switch AName is given, with or without a value.
    bool Given(const char* AName) const;
    // How many of the switches ANames are given (each counted once).
    int CountGiven(std::initializer_list<const char*> ANames) const;
    // AName is given with a value ("-name=...").
    bool HasValue(const char* AName) const;
    // The value of the first AName given with one; a null text when there is none.
    QString Value(const char* AName) const;
    // The values of every AName given with one, in their order.
    QStringList Values(const char* AName) const;
    // Every switch in the order given.
    const QVector<TGivenSwitch>& InOrder() const { return FGiven; }

    bool HelpRequested() const { return Given("help") || Given("?"); }
    bool VersionRequested() const { return Given("version"); }
    const TLogSwitches& Log() const { return FLog; }

private:
    void Check(const TGivenSwitch& ASwitch, std::initializer_list<TSwitchSpec> AKnown);
    void ReadLogSwitches();

    QVector<TGivenSwitch> FGiven;
    QString FRefused;
    TLogSwitches FLog;
};

// The arguments after the program's name, as given.
QStringList GivenArguments(int argc, char* argv[]);

// What a program does with its switches before anything else: refused ones
// are printed to stderr with AUsage and give exit code 2; -help prints AUsage
// and --version "AProgram AVersion", both with exit code 0. Nothing when the
// program is to go on.
std::optional<int> AnswerSwitches(const TSwitches& ASwitches, const char* AProgram, const char* AUsage, const char* AVersion);

// Hands the level, the machine facts and the trace directory read from the
// command line to the logger (before it starts, so that its header tells them).
void ApplyLogSwitches(const TLogSwitches& ASwitches);

// A display for a window: without one Qt ends the program at once.
bool DisplayAvailable();

}  // namespace vk
