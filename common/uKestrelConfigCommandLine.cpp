#include "uKestrelConfigCommandLine.h"
#include "uKestrelClientList.h"
#include "uVkHostPort.h"

#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelDatabase.h"
#include "uKestrelSupportNotices.h"
#include "uVkLogging.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace kestrel {

namespace {

// The letter of "-vendors=L", an empty text for "-vendors", a null text when absent.
QString VendorsSwitch(const vk::TSwitches& ASwitches)
{
    if (!ASwitches.Given("vendors"))
        return {};
    const QString letter = ASwitches.Value("vendors");
    return letter.isNull() ? QStringLiteral("") : letter;
}

// Lists stores or vendors of the Retail Pro database, one per line, tab-separated.
int ListFromDatabase(const TConfigStore& AStore, TKestrelDatabase& ADatabase, bool AStores, const QString& AVendorLetter, QTextStream& AOut, QTextStream& AErr)
{
    try {
        TSessionGuard session = OpenSessionTellingSupport(TConnectorNotices(AStore.Settings()), ADatabase, AStore.Settings().DbHostName);
        {
            auto query = AStores ? OpenQueryOnStores(session.Connection()) : OpenQueryOnVendors(session.Connection(), AVendorLetter);
            for (; !query->Eof(); query->Next()) {
                if (AStores)
                    AOut << query->FieldText(QStringLiteral("sbs_no")) << '.' << query->FieldText(QStringLiteral("store_no")) << '\t'
                         << query->FieldValue(QStringLiteral("store_code")).toString() << '\t'
                         << query->FieldValue(QStringLiteral("store_name")).toString() << '\t'
                         << query->FieldValue(QStringLiteral("sbs_name")).toString() << '\n';
                else
                    AOut << query->FieldText(QStringLiteral("vend_code")) << '\t'
                         << query->FieldValue(QStringLiteral("vend_name")).toString() << '\n';
            }
        }
        session.Release();
    } catch (const std::exception& e) {
        AErr << "The Retail Pro database could not be read: " << vk::ExceptionMessage(e) << "\n";
        return ConfigCommandFailed;
    }
    return ConfigCommandOk;
}


// A server as the uploads read it: "name", "name:port" (1 to 65535),
// "[IPv6 address]" or "[IPv6 address]:port"; empty takes the default.
bool IsServerText(const QString& AText, QString& AReason)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return true;
    if (text.startsWith(QLatin1Char('[')) && !text.contains(QLatin1Char(']'))) {
        AReason = QStringLiteral("\"%1\": the \"[\" of an IPv6 address is not closed (\"[address]:port\")").arg(AText);
        return false;
    }
    const vk::THostPort server = vk::ParseHostPort(text, 1);
    if (server.PortInvalid || server.Host.isEmpty() || server.Host.contains(QLatin1Char(' '))) {
        AReason = QStringLiteral("\"%1\" is not a server such as name, name:port or [address]:port (port 1 to 65535)").arg(AText);
        return false;
    }
    return true;
}

}  // namespace

bool HasConfigCommand(const vk::TSwitches& ASwitches)
{
    return ASwitches.CountGiven({"show", "set", "stores", "vendors"}) > 0 || HasServiceStatusSwitch(ASwitches);
}

bool HasServiceStatusSwitch(const vk::TSwitches& ASwitches) { return ASwitches.Given("service-status"); }

bool ValidateConfigValue(const QString& AKey, const QString& AValue, QString& AReason)
{
    const TConfigKey* key = FindConfigKey(AKey);
    if (!key) {
        AReason = QStringLiteral("unknown key \"%1\"").arg(AKey);
        return false;
    }
    if (AValue.contains(QLatin1Char('\r')) || AValue.contains(QLatin1Char('\n'))) {
        AReason = QStringLiteral("a value cannot hold a line break");
        return false;
    }
    if (const QString unstorable = UnstorableCharacter(AValue); !unstorable.isEmpty()) {
        AReason = QStringLiteral("\"%1\" cannot be stored: the configuration file keeps Latin-1 characters only").arg(unstorable);
        return false;
    }
    bool ok = true;
    switch (key->Form) {
    case TValueForm::Decimal: {
        const int number = AValue.trimmed().toInt(&ok);
        ok = ok && number >= key->Min && number <= key->Max;
        AReason = key->Min == std::numeric_limits<int>::min()
                      ? QStringLiteral("\"%1\" is not a whole number").arg(AValue)
                      : QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(AValue).arg(key->Min).arg(key->Max);
        break;
    }
    case TValueForm::Digit:
        ok = AValue == QLatin1String("0") || AValue == QLatin1String("1");
        AReason = QStringLiteral("\"%1\" must be 1 or 0").arg(AValue);
        break;
    case TValueForm::Word:
        ok = AValue.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
             AValue.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
        AReason = QStringLiteral("\"%1\" must be True or False").arg(AValue);
        break;
    case TValueForm::AsIs:
        if (key->NamesServer)
            ok = IsServerText(AValue, AReason);
        break;
    case TValueForm::ScheduleTime: {
        // The sleep period needs both ends; a weekly slot may be cleared.
        double time = 0;
        const bool mayClear = !key->Key.startsWith(QLatin1String("sleep"));
        ok = AValue.isEmpty() ? mayClear : TryParseTimeOfDay(AValue, time);
        AReason = QStringLiteral("\"%1\" is not a time of day such as 07:30 PM").arg(AValue);
        break;
    }
    case TValueForm::UtcText: {
        TDateTime value = 0;
        ok = AValue.isEmpty() || TryUtcTextToDateTime(AValue, value);
        AReason = QStringLiteral("\"%1\" is not a UTC time such as 2024-03-05 14:30:00.000").arg(AValue);
        break;
    }
    case TValueForm::ListText:
        for (const QString& entry : DecodeList(AValue))
            ok = ok && entry.contains(QLatin1Char('='));
        ok = ok && (AValue.isEmpty() || AValue.contains(QLatin1Char('=')));
        AReason = QStringLiteral("\"%1\" is not a list of name=value entries separated by |").arg(AValue);
        if (ok && key->Key == QLatin1String("clientids")) {
            const QStringList refusals = MixedSubsidiaryRefusals(DecodeList(AValue));
            ok = refusals.isEmpty();
            AReason = refusals.join(QStringLiteral("; "));
        }
        break;
    }
    if (ok)
        AReason.clear();
    return ok;
}

int RunConfigCommand(TConfigStore& AStore, TKestrelDatabase& ADatabase, const vk::TSwitches& ASwitches, QTextStream& AOut,
                     QTextStream& AErr)
{
    const bool show = ASwitches.Given("show");
    QVector<std::pair<QString, QString>> assignments;
    for (const QString& assignment : ASwitches.Values("set")) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? assignment : assignment.left(eq);
        const QString value = eq < 0 ? QString() : assignment.mid(eq + 1);
        QString reason;
        if (eq < 0) {
            AErr << "Refused -set=" << assignment << ": expected -set=KEY=VALUE\n";
            return ConfigCommandRefused;
        }
        if (!ValidateConfigValue(key, value, reason)) {
            AErr << "Refused -set=" << key << "=...: " << reason << "\n";
            return ConfigCommandRefused;
        }
        assignments.push_back({key, value});
    }

    const QString path = ConfigFilePath();
    const QFileInfo info(path);
    if (!AStore.LoadConfig() && info.exists() && info.size() > 0) {
        AErr << "The configuration file \"" << path << "\" could not be read; see the log in " << vk::LogDir()
             << ". Nothing was changed.\n";
        return ConfigCommandFailed;
    }
    if (!AStore.LastConfigDamage().isEmpty())
        AErr << "The configuration file \"" << path << "\" is damaged (" << AStore.LastConfigDamage()
             << "); a copy of it was kept beside it, see the log in " << vk::LogDir() << ".\n";

    if (!assignments.isEmpty()) {
        AStore.SetConfigValues(assignments);
        QStringList assignedKeys;
        for (const auto& assignment : assignments)
            assignedKeys << assignment.first;
        try {
            AStore.SaveConfigKeys(assignedKeys);  // what the service saved meanwhile stays
        } catch (const std::exception& e) {
            AErr << "The configuration could not be saved: " << vk::ExceptionMessage(e) << "\n";
            vk::AppLogErr(QStringLiteral("The configuration could not be saved from the command line: ") + vk::ExceptionMessage(e),
                          "ConfigCommand");
            return ConfigCommandFailed;
        }
        vk::AppLog(0, QStringLiteral("Configuration changed from the command line: ") + QString::number(assignments.size()) +
                          QStringLiteral(" setting(s)"), vk::LogType::Info, "ConfigCommand");
    }

    if (show) {
        for (const auto& [key, value] : AStore.ConfigValueTexts()) {
            AOut << key << '=' << (IsPasswordKey(key) && !value.isEmpty() ? QString::fromLatin1(MaskedPassword) : value) << '\n';
        }
    }
    int code = ConfigCommandOk;
    if (ASwitches.Given("stores"))
        code = std::max(code, int(ListFromDatabase(AStore, ADatabase, true, QString(), AOut, AErr)));
    const QString letter = VendorsSwitch(ASwitches);
    if (!letter.isNull())
        code = std::max(code, int(ListFromDatabase(AStore, ADatabase, false, letter, AOut, AErr)));
    AOut.flush();
    AErr.flush();
    return code;
}

}  // namespace kestrel
