#include "uKestrelConfigCommandLine.h"
#include "uKestrelBatchNames.h"
#include "uKestrelClientList.h"
#include "uVkHostPort.h"

#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelDatabase.h"
#include "uKestrelSupportNotices.h"
#include "uVkLogging.h"

#include <QFileInfo>
#include <QRegularExpression>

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

// The longest value -set stores for a key: far beyond any real value, so
// that a pasted blob or a runaway script never ends up in the file.
int MaxValueLength(const TConfigKey& AKey)
{
    switch (AKey.Form) {
    case TValueForm::ListText:
        return 1000000;  // clientids, vendors: many thousands of entries
    case TValueForm::AsIs:
        if (AKey.NamesServer)
            return 300;  // a DNS name (253) or a bracketed IPv6 address, and a port
        return AKey.Key == QLatin1String("ftpdirectory") ? 4096 : 1024;  // a path; an account, a password, an address
    case TValueForm::Decimal:
    case TValueForm::Digit:
    case TValueForm::Word:
    case TValueForm::ScheduleTime:
    case TValueForm::UtcText:
        break;
    }
    return 64;
}

// A flag word as the file reader takes it: 1/0, yes/no, true/false in any case.
bool ReadFlagWord(const QString& AText, bool& AValue)
{
    const QString text = AText.trimmed().toLower();
    for (const char* on : {"1", "yes", "true"})
        if (text == QLatin1String(on))
            return AValue = true;
    for (const char* off : {"0", "no", "false"})
        if (text == QLatin1String(off)) {
            AValue = false;
            return true;
        }
    return false;
}

// A time of day as typed: what the file reader reads, and also a 24-hour
// time with the designator that agrees with it ("14:05 pm" is 02:05 PM,
// "00:30 am" 12:30 AM).
bool ReadTypedTime(const QString& AText, double& ATime)
{
    if (TryParseTimeOfDay(AText, ATime))
        return true;
    static const QRegularExpression agreeing(QStringLiteral("^\\s*((\\d{1,2})(:\\d{1,2}){0,2}(\\.\\d{1,3})?)\\s*(AM|PM)\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = agreeing.match(AText);
    if (!m.hasMatch())
        return false;
    const int hour = m.captured(2).toInt();
    const bool pm = m.captured(5).compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0;
    if (pm ? hour < 13 || hour > 23 : hour != 0)
        return false;
    return TryParseTimeOfDay(m.captured(1), ATime);
}

// The client IDs of a "clientids" value, once each (letter case aside), as a run groups them.
QStringList DistinctClientIDs(const QStringList& AEntries)
{
    QStringList ids;
    for (const QString& entry : AEntries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString id = eq < 0 ? QString() : entry.mid(eq + 1).section(QLatin1Char(';'), 0, 0).trimmed();
        if (!id.isEmpty() && !ids.contains(id, Qt::CaseInsensitive))
            ids << id;
    }
    return ids;
}

// What the window's Save refuses in a client list, in its words: IDs that
// share a batch file, and IDs mapped to stores of two subsidiaries.
QStringList ClientListRefusals(const QStringList& AEntries)
{
    QStringList shared;
    for (const TBatchFileRefusal& refusal : BatchFileRefusals(DistinctClientIDs(AEntries)))
        if (refusal.ClientIDs.size() > 1)
            shared << refusal.Text + QLatin1Char('.');
    QStringList refusals;
    if (!shared.isEmpty())
        refusals << shared.join(QLatin1Char(' ')) + QStringLiteral(" Give each client its own ID.");
    return refusals + MixedSubsidiaryRefusals(AEntries);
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
    if (const int most = MaxValueLength(*key); AValue.size() > most) {
        AReason = QStringLiteral("a value of \"%1\" holds at most %2 characters (this one holds %3)").arg(key->Key).arg(most).arg(AValue.size());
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
    case TValueForm::Word: {
        bool value = false;
        ok = ReadFlagWord(AValue, value);
        AReason = QStringLiteral("\"%1\" must be True or False (or 1/0, yes/no)").arg(AValue);
        break;
    }
    case TValueForm::AsIs:
        if (key->NamesServer)
            ok = IsServerText(AValue, AReason);
        break;
    case TValueForm::ScheduleTime: {
        // The sleep period needs both ends; a weekly slot may be cleared.
        double time = 0;
        const bool mayClear = !key->Key.startsWith(QLatin1String("sleep"));
        ok = AValue.isEmpty() ? mayClear : ReadTypedTime(AValue, time);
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
            const QStringList refusals = ClientListRefusals(DecodeList(AValue));
            ok = refusals.isEmpty();
            AReason = refusals.join(QStringLiteral("; "));
        }
        break;
    }
    if (ok)
        AReason.clear();
    return ok;
}

QString CanonicalConfigValue(const QString& AKey, const QString& AValue)
{
    const TConfigKey* key = FindConfigKey(AKey);
    if (!key)
        return AValue;
    if (key->Form == TValueForm::Word) {
        bool value = false;
        if (ReadFlagWord(AValue, value))
            return value ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (key->Form == TValueForm::ScheduleTime && !AValue.isEmpty()) {
        double time = 0;
        if (ReadTypedTime(AValue, time))
            return FormatScheduleTime(time);
    }
    return AValue;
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
        assignments.push_back({key, CanonicalConfigValue(key, value)});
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
