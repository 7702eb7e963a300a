#include "uVkSwitches.h"

#include "uVkLogSettings.h"
#include "uVkLogging.h"

#include <QtGlobal>

#include <cstdio>

namespace vk {

namespace {

// The switches every program knows besides its own.
constexpr TSwitchSpec CommonSwitches[] = {{"help"},
                                          {"?"},
                                          {"version"},
                                          {"loglevel", TSwitchSpec::NeedsValue},
                                          {"logmachine", TSwitchSpec::NeedsValue},
                                          {"tracelogdir", TSwitchSpec::NeedsValue}};

constexpr int LowestLogLevel = 0;
constexpr int HighestLogLevel = 9;

// "-Name=value", "--Name:value", "/Name" -> name and value; false for no switch.
bool ReadSwitch(const QString& AArg, TGivenSwitch& ASwitch)
{
    QString body;
    if (AArg.startsWith(QLatin1String("--")))
        body = AArg.mid(2);
    else if (AArg.startsWith(QLatin1Char('-')) || AArg.startsWith(QLatin1Char('/')))
        body = AArg.mid(1);
    else
        return false;
    qsizetype separator = -1;
    for (qsizetype i = 0; i < body.size() && separator < 0; ++i)
        if (body[i] == QLatin1Char('=') || body[i] == QLatin1Char(':'))
            separator = i;
    ASwitch.Text = AArg;
    ASwitch.HasValue = separator >= 0;
    ASwitch.Value = separator < 0 ? QString() : body.mid(separator + 1);
    ASwitch.Name = (separator < 0 ? body : body.left(separator)).toLower();
    return !ASwitch.Name.isEmpty();
}

const TSwitchSpec* FindSpec(const QString& AName, std::initializer_list<TSwitchSpec> AKnown)
{
    for (const TSwitchSpec& known : AKnown)
        if (AName == QLatin1String(known.Name))
            return &known;
    for (const TSwitchSpec& common : CommonSwitches)
        if (AName == QLatin1String(common.Name))
            return &common;
    return nullptr;
}

}  // namespace

TSwitches::TSwitches(const QStringList& AArgs, std::initializer_list<TSwitchSpec> AKnown)
{
    for (const QString& arg : AArgs) {
        TGivenSwitch given;
        if (!ReadSwitch(arg, given)) {
            Refuse(QStringLiteral("\"%1\" is not a switch (switches begin with \"-\")").arg(arg));
            continue;
        }
        Check(given, AKnown);
        FGiven.push_back(given);
    }
    ReadLogSwitches();
}

void TSwitches::Check(const TGivenSwitch& ASwitch, std::initializer_list<TSwitchSpec> AKnown)
{
    const TSwitchSpec* spec = FindSpec(ASwitch.Name, AKnown);
    if (!spec)
        Refuse(QStringLiteral("unknown switch \"%1\"").arg(ASwitch.Text));
    else if (ASwitch.HasValue && spec->Value == TSwitchSpec::NoValue)
        Refuse(QStringLiteral("\"%1\": -%2 takes no value").arg(ASwitch.Text, ASwitch.Name));
    else if (spec->Value == TSwitchSpec::NeedsValue && ASwitch.Value.trimmed().isEmpty())
        Refuse(QStringLiteral("\"%1\": -%2 needs a value (-%2=VALUE)").arg(ASwitch.Text, ASwitch.Name));
}

void TSwitches::ReadLogSwitches()
{
    if (HasValue("loglevel")) {
        const QString text = Value("loglevel").trimmed();
        bool ok = false;
        const int level = text.toInt(&ok);
        if (ok && level >= LowestLogLevel && level <= HighestLogLevel)
            FLog.Level = level;
        else
            Refuse(QStringLiteral("\"-loglevel=%1\": the log level is a whole number from %2 to %3")
                       .arg(text)
                       .arg(LowestLogLevel)
                       .arg(HighestLogLevel));
    }
    if (HasValue("logmachine")) {
        const QString text = Value("logmachine").trimmed();
        const QChar first = text.isEmpty() ? QChar() : text.at(0);
        FLog.MachineInfo = first == QLatin1Char('1') || first == QLatin1Char('T') || first == QLatin1Char('Y');
    }
    FLog.TraceLogDir = Value("tracelogdir").trimmed();
}

void TSwitches::Refuse(const QString& AReason)
{
    if (FRefused.isEmpty())
        FRefused = AReason;
}

bool TSwitches::Given(const char* AName) const
{
    for (const TGivenSwitch& given : FGiven)
        if (given.Name == QLatin1String(AName))
            return true;
    return false;
}

int TSwitches::CountGiven(std::initializer_list<const char*> ANames) const
{
    int count = 0;
    for (const char* name : ANames)
        count += Given(name) ? 1 : 0;
    return count;
}

bool TSwitches::HasValue(const char* AName) const
{
    for (const TGivenSwitch& given : FGiven)
        if (given.HasValue && given.Name == QLatin1String(AName))
            return true;
    return false;
}

QString TSwitches::Value(const char* AName) const
{
    for (const TGivenSwitch& given : FGiven)
        if (given.HasValue && given.Name == QLatin1String(AName))
            return given.Value;
    return {};
}

QStringList TSwitches::Values(const char* AName) const
{
    QStringList values;
    for (const TGivenSwitch& given : FGiven)
        if (given.HasValue && given.Name == QLatin1String(AName))
            values << given.Value;
    return values;
}

QStringList GivenArguments(int argc, char* argv[])
{
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    return given;
}

std::optional<int> AnswerSwitches(const TSwitches& ASwitches, const char* AProgram, const char* AUsage, const char* AVersion)
{
    if (!ASwitches.Refused().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n%s", AProgram, qPrintable(ASwitches.Refused()), AUsage);
        return 2;
    }
    if (ASwitches.HelpRequested()) {
        std::fputs(AUsage, stdout);
        return 0;
    }
    if (ASwitches.VersionRequested()) {
        std::printf("%s %s\n", AProgram, AVersion);
        return 0;
    }
    return std::nullopt;
}

void ApplyLogSwitches(const TLogSwitches& ASwitches)
{
    if (ASwitches.Level) {
        SetAppLogLevel(*ASwitches.Level);
        SetAppLoggingEnabled(*ASwitches.Level != 0);
    }
    if (ASwitches.MachineInfo) {
        LogMachineInfo = *ASwitches.MachineInfo;
        // The machine's facts go into the header even with logging off.
        if (*ASwitches.MachineInfo)
            SetAppLoggingEnabled(true);
    }
    if (!ASwitches.TraceLogDir.isEmpty())
        SetTraceLogDir(ASwitches.TraceLogDir);
}

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace vk
