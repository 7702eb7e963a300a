#include "uVkSwitches.h"

#include <QtGlobal>

#include <cstdio>

namespace vk {

namespace {

// The name of a switch ("-Name=value" -> "name"), or empty for no switch.
QString SwitchName(const QString& AArg, QString* AValue = nullptr, bool* AHasValue = nullptr)
{
    QString body;
    if (AArg.startsWith(QLatin1String("--")))
        body = AArg.mid(2);
    else if (AArg.startsWith(QLatin1Char('-')) || AArg.startsWith(QLatin1Char('/')))
        body = AArg.mid(1);
    else
        return {};
    qsizetype separator = -1;
    for (qsizetype i = 0; i < body.size(); ++i)
        if (body[i] == QLatin1Char('=') || body[i] == QLatin1Char(':')) {
            separator = i;
            break;
        }
    if (AHasValue)
        *AHasValue = separator >= 0;
    if (AValue)
        *AValue = separator < 0 ? QString() : body.mid(separator + 1);
    return (separator < 0 ? body : body.left(separator)).toLower();
}

bool AnyOf(const QStringList& AArgs, std::initializer_list<const char*> ANames)
{
    for (const QString& arg : AArgs) {
        bool hasValue = false;
        const QString name = SwitchName(arg, nullptr, &hasValue);
        for (const char* known : ANames)
            if (!hasValue && name == QLatin1String(known))
                return true;
    }
    return false;
}

}  // namespace

bool SwitchGiven(const QStringList& AArgs, const char* AName)
{
    for (const QString& arg : AArgs)
        if (SwitchName(arg) == QLatin1String(AName))
            return true;
    return false;
}

bool HelpRequested(const QStringList& AArgs) { return AnyOf(AArgs, {"help", "?"}); }

bool VersionRequested(const QStringList& AArgs) { return AnyOf(AArgs, {"version"}); }

QString RefusedSwitch(const QStringList& AArgs, std::initializer_list<TSwitchSpec> AKnown)
{
    for (const QString& arg : AArgs) {
        QString value;
        bool hasValue = false;
        const QString name = SwitchName(arg, &value, &hasValue);
        if (name.isEmpty())
            return QStringLiteral("\"%1\" is not a switch (switches begin with \"-\")").arg(arg);
        if (!hasValue && (name == QLatin1String("help") || name == QLatin1String("?") || name == QLatin1String("version")))
            continue;
        const TSwitchSpec* spec = nullptr;
        for (const TSwitchSpec& known : AKnown)
            if (name == QLatin1String(known.Name))
                spec = &known;
        if (!spec)
            return QStringLiteral("unknown switch \"%1\"").arg(arg);
        if (hasValue && spec->Value == TSwitchSpec::NoValue)
            return QStringLiteral("\"%1\": -%2 takes no value").arg(arg, name);
        if (spec->Value == TSwitchSpec::NeedsValue && value.trimmed().isEmpty())
            return QStringLiteral("\"%1\": -%2 needs a value (-%2=VALUE)").arg(arg, name);
    }
    return {};
}

std::optional<int> AnswerSwitches(const QStringList& AArgs, const QString& ARefused, const char* AProgram, const char* AUsage,
                                  const char* AVersion)
{
    if (!ARefused.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n%s", AProgram, qPrintable(ARefused), AUsage);
        return 2;
    }
    if (HelpRequested(AArgs)) {
        std::fputs(AUsage, stdout);
        return 0;
    }
    if (VersionRequested(AArgs)) {
        std::printf("%s %s\n", AProgram, AVersion);
        return 0;
    }
    return std::nullopt;
}

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace vk
