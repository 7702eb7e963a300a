/*
 * Builds one table of setting descriptors and uses it to turn settings into file text and back.
 * ConfigKeys builds the table on first use, and BuildTable gives each row a form and an accessor
 * that returns a typed pointer into whichever TConnectorSettings it is handed, so one table serves
 * every settings object. ConfigValueText writes through that pointer's value and ReadConfigValue
 * stores through it, both switching on the form. A row's form and its field's type must therefore
 * agree. A row without an accessor goes to the logger's level instead.
 */
#include "uKestrelConfigKeys.h"

#include "uKestrelConnectorSettings.h"
#include "uKestrelValueForms.h"
#include "uVkLogging.h"

namespace kestrel {

namespace {

// The index is the first index of WeeklyTimes, so reordering the words would attach stored times
// to other days.
const char* const DayWords[DaysPerWeek] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

template <typename T>
std::function<TSettingRef(TConnectorSettings&)> Member(T TConnectorSettings::*AMember)
{
    // The type of the member picks the variant's alternative at compile time. The pointer returned
    // is good only while the settings object lives.
    return [AMember](TConnectorSettings& ASettings) -> TSettingRef { return &(ASettings.*AMember); };
}

std::function<TSettingRef(TConnectorSettings&)> WeeklySlot(int ADay, int ASlot)
{
    // A slot is an array element, which a pointer to member cannot name, so the two indices are
    // captured instead.
    return [ADay, ASlot](TConnectorSettings& ASettings) -> TSettingRef { return &ASettings.WeeklyTimes[ADay][ASlot]; };
}

// The load reads the keys in groups, each under a step of its own.
QString LoadStepOf(const QString& AKey)
{
    // The match is exact and in lower case. A key listed in no group gets the schedule step, so a
    // new key belongs in one of these lists if its failure message is to name the right step.
    static const std::pair<const char*, QStringList> steps[] = {
        {"setting client IDs", {"clientids"}},
        {"setting vendors", {"vendors", "usevendorfilters"}},
        {"setting flags", {"scanscheduling", "scaninterval", "sleepbegin", "sleepend"}},
        {"setting database values", {"dbhostname", "dbconnectdelay"}},
        {"setting debug values", {"debug", "debugsmtp", "createextendedbatch", "runimmediate"}},
        {"setting NRV FTP Values", {"nrvftpusername", "nrvftppassword"}},
        {"setting notifier values", {"restartonmissingdata", "notifyonstartup", "lastsuccessfulupload"}},
        {"setting FTP Values", {"useftptouploadfiles", "ftphost", "ftpusername", "ftppassword", "ftpdirectory", "usesftp",
                                "useemailtouploadfiles", "smtphost", "smtpusername", "smtppassword", "smtpusetls", "uploadfromaddr",
                                "uploadfromname", "upcpadlength"}},
    };
    for (const auto& [step, keys] : steps)
        if (keys.contains(AKey))
            return QLatin1String(step);
    return QStringLiteral("setting schedule");  // "lastquery", the weekly times, "loglevel"
}

// The order of the add calls is the order in which keys are loaded, listed and saved.
QVector<TConfigKey> BuildTable()
{
    using F = TValueForm;
    QVector<TConfigKey> t;
    // The pointer returned lasts only until the next add, because push_back may move the rows.
    // Finish setting up a row before adding another.
    auto add = [&t](const char* AKey, F AForm, std::function<TSettingRef(TConnectorSettings&)> AField, const char* ADefault = "") {
        TConfigKey key;
        key.Key = QString::fromLatin1(AKey);
        key.Form = AForm;
        key.Field = std::move(AField);
        key.DefaultText = QString::fromLatin1(ADefault);
        t.push_back(key);
        return &t.back();
    };
    add("clientids", F::ListText, Member(&TConnectorSettings::ClientIDList));
    add("vendors", F::ListText, Member(&TConnectorSettings::VendorList));
    add("usevendorfilters", F::Word, Member(&TConnectorSettings::UseVendorFilters), "False");
    TConfigKey* key = add("scanscheduling", F::Decimal, Member(&TConnectorSettings::ScanScheduling), "1");
    key->Fallback = 1;
    key->Min = 0;  // 0: by interval, 1: at the weekly times
    key->Max = 1;
    key = add("scaninterval", F::Decimal, Member(&TConnectorSettings::ScanInterval), "600000");
    key->Fallback = 600000;
    key->Min = 60000;  // milliseconds: one minute to one day
    key->Max = 86400000;
    add("sleepbegin", F::ScheduleTime, Member(&TConnectorSettings::SleepBegin), "12:00 AM");
    add("sleepend", F::ScheduleTime, Member(&TConnectorSettings::SleepEnd), "12:00 AM");
    add("lastquery", F::UtcText, Member(&TConnectorSettings::LastQuery))->Owner = TKeyOwner::Service;
    // The key is put together after the row is added: day 1, slot 0 becomes "mondaytime1".
    for (int day = 0; day < DaysPerWeek; ++day)
        for (int slot = 0; slot < SlotsPerDay; ++slot)
            add("", F::ScheduleTime, WeeklySlot(day, slot))->Key =
                QString::fromLatin1(DayWords[day]) + QStringLiteral("time") + QString::number(slot + 1);
    // The empty accessor marks the level as held by the logger; both ConfigValueText and
    // ReadConfigValue test for it before they look at the form.
    key = add("loglevel", F::Decimal, {}, "1");
    key->Fallback = 1;
    key->Min = 0;
    key->Max = 9;
    add("runimmediate", F::Digit, Member(&TConnectorSettings::RunImmediate), "0")->Owner = TKeyOwner::Service;
    add("dbhostname", F::AsIs, Member(&TConnectorSettings::DbHostName));
    key = add("dbconnectdelay", F::Decimal, Member(&TConnectorSettings::DbConnectDelay), "120");
    key->Fallback = 120;
    key->Min = 0;  // seconds
    key->Max = 3600;
    add("debug", F::Digit, Member(&TConnectorSettings::Debug), "0");
    add("debugsmtp", F::Digit, Member(&TConnectorSettings::DebugSmtp), "0");
    add("createextendedbatch", F::Digit, Member(&TConnectorSettings::CreateExtendedBatch), "0");
    add("useftptouploadfiles", F::Digit, Member(&TConnectorSettings::UseFtpToUploadFiles), "1")->WhenMissing = true;
    key = add("ftphost", F::AsIs, Member(&TConnectorSettings::FtpHost));
    // Used for a missing line as well as an empty one. A save leaves out a value equal to this
    // result, so the two sides together keep the built-in value out of the file.
    key->WhenEmpty = &DefaultUploadHost;
    key->NamesServer = true;
    add("ftpusername", F::AsIs, Member(&TConnectorSettings::FtpUserName))->WhenEmpty = &DefaultUploadAccount;
    key = add("ftppassword", F::AsIs, Member(&TConnectorSettings::FtpPassword));
    key->IsPassword = true;
    key->WhenEmpty = &DefaultUploadPassword;
    add("ftpdirectory", F::AsIs, Member(&TConnectorSettings::FtpDirectory));
    add("usesftp", F::Word, Member(&TConnectorSettings::UseSftp), "False");
    add("useemailtouploadfiles", F::Digit, Member(&TConnectorSettings::UseEmailToUploadFiles), "1");
    add("smtphost", F::AsIs, Member(&TConnectorSettings::SmtpHost))->NamesServer = true;
    add("smtpusername", F::AsIs, Member(&TConnectorSettings::SmtpUserName));
    add("smtppassword", F::AsIs, Member(&TConnectorSettings::SmtpPassword))->IsPassword = true;
    add("smtpusetls", F::Digit, Member(&TConnectorSettings::SmtpUseTls), "0")->DigitAsNumber = true;
    add("uploadfromaddr", F::AsIs, Member(&TConnectorSettings::UploadFromAddr));
    add("uploadfromname", F::AsIs, Member(&TConnectorSettings::UploadFromName));
    key = add("upcpadlength", F::Decimal, Member(&TConnectorSettings::UpcPadLength), "0");
    // Fallback is not used for this key: a missing or unreadable number leaves the length already
    // in memory.
    key->KeepOnBadNumber = true;
    key->Min = 0;
    key->Max = 64;
    add("nrvftpusername", F::AsIs, Member(&TConnectorSettings::NrvFtpUserName))->WhenEmpty = &DefaultSupportFtpUser;
    key = add("nrvftppassword", F::AsIs, Member(&TConnectorSettings::NrvFtpPassword));
    key->IsPassword = true;
    key->WhenEmpty = &DefaultSupportFtpPassword;
    add("restartonmissingdata", F::Word, Member(&TConnectorSettings::RestartOnMissingData), "False");
    add("notifyonstartup", F::Word, Member(&TConnectorSettings::NotifyOnStartup), "False");
    key = add("lastsuccessfulupload", F::UtcText, Member(&TConnectorSettings::LastSuccessfulUpload));
    key->Owner = TKeyOwner::Service;
    key->KeepWhenEmpty = true;
    // Runs last because the weekly rows receive their key names only after add has returned.
    for (TConfigKey& each : t)
        each.LoadStep = LoadStepOf(each.Key);
    return t;
}

QString Digit(bool AValue) { return AValue ? QStringLiteral("1") : QStringLiteral("0"); }
QString Word(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

// Text, flag, number, time or list, written in the key's form.
QString FormText(const TConfigKey& AKey, const TSettingRef& ARef)
{
    // std::get throws std::bad_variant_access when the field's type does not fit the form, so a
    // wrong row shows up the first time it is written or read.
    switch (AKey.Form) {
    case TValueForm::Decimal:
        return QString::number(*std::get<int*>(ARef));
    case TValueForm::Digit:
        return Digit(*std::get<bool*>(ARef));
    case TValueForm::Word:
        return Word(*std::get<bool*>(ARef));
    case TValueForm::AsIs:
        return *std::get<QString*>(ARef);
    case TValueForm::ScheduleTime:
        return FormatScheduleTime(*std::get<double*>(ARef));
    case TValueForm::UtcText:
        return DateTimeToUtcText(*std::get<double*>(ARef));
    case TValueForm::ListText:
        return EncodeList(*std::get<QStringList*>(ARef));
    }
    return {};
}

// Text that does not fit an int counts as no number too. Min and Max are not consulted: for
// scaninterval, "abc" gives 600000 while "5" gives 5.
int DecimalValue(const TConfigKey& AKey, bool APresent, const QString& AText, int ACurrent)
{
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    if (APresent && ok)
        return value;
    return AKey.KeepOnBadNumber ? ACurrent : AKey.Fallback;
}

bool DigitValue(const TConfigKey& AKey, bool APresent, const QString& AText)
{
    if (!APresent)
        return AKey.WhenMissing;
    // As a number, "01" and " 1 " are set and "2" is not; text that is no number converts to 0 and
    // so is not set. As exact text, only "1" is set.
    return AKey.DigitAsNumber ? AText.trimmed().toInt() == 1 : AText == QLatin1String("1");
}

}  // namespace

const QVector<TConfigKey>& ConfigKeys()
{
    // Built once and never changed, so the pointers FindConfigKey hands out stay good while the
    // program runs.
    static const QVector<TConfigKey> keys = BuildTable();
    return keys;
}

const TConfigKey* FindConfigKey(const QString& AKey)
{
    for (const TConfigKey& key : ConfigKeys())
        if (key.Key.compare(AKey, Qt::CaseInsensitive) == 0)
            return &key;
    return nullptr;
}

QString ConfigValueText(const TConfigKey& AKey, const TConnectorSettings& ASettings)
{
    if (!AKey.Field)
        return QString::number(vk::GetAppLogLevel());
    // The field accessor takes a writable object; reading through it changes nothing.
    return FormText(AKey, AKey.Field(const_cast<TConnectorSettings&>(ASettings)));
}

// The caller passes an empty text for a missing key, and only the Decimal and Digit forms look at
// APresent. AScheduleChanged is not cleared here, so the caller sets it to false before going
// through the keys.
void ReadConfigValue(const TConfigKey& AKey, bool APresent, const QString& AText, TConnectorSettings& ASettings,
                     bool& AScheduleChanged)
{
    if (!AKey.Field) {
        vk::SetAppLogLevel(DecimalValue(AKey, APresent, AText, vk::GetAppLogLevel()));
        return;
    }
    // The pointer leads into ASettings itself, so the cases below can read the value held before
    // they replace it.
    const TSettingRef ref = AKey.Field(ASettings);
    switch (AKey.Form) {
    case TValueForm::Decimal:
        *std::get<int*>(ref) = DecimalValue(AKey, APresent, AText, *std::get<int*>(ref));
        break;
    case TValueForm::Digit:
        *std::get<bool*>(ref) = DigitValue(AKey, APresent, AText);
        break;
    case TValueForm::Word:
        *std::get<bool*>(ref) = TextToBoolean(AText);
        break;
    case TValueForm::AsIs:
        *std::get<QString*>(ref) = AText.isEmpty() && AKey.WhenEmpty ? AKey.WhenEmpty() : AText;
        break;
    case TValueForm::ScheduleTime:
        *std::get<double*>(ref) = ParseScheduleTime(AText, *std::get<double*>(ref), AScheduleChanged);
        break;
    case TValueForm::UtcText:
        // An empty lastquery is parsed and replaces the time held, while an empty
        // lastsuccessfulupload is skipped.
        if (!AText.isEmpty() || !AKey.KeepWhenEmpty)
            *std::get<double*>(ref) = UtcTextToDateTime(AText);  // an invalid time reads as none
        break;
    // Damaged entries are left out before decoding, so one bad entry does not cost the rest of the
    // list.
    case TValueForm::ListText:
        *std::get<QStringList*>(ref) = DecodeList(SplitOffDamagedEntries(AText).Sound);
        break;
    }
}

}  // namespace kestrel
