#include "uKestrelSettingsTable.h"

#include "uKestrelConfigKeys.h"

#include <QHash>
#include <QStringList>

namespace kestrel {

namespace {

struct TSettingDoc {
    const char* Unit;
    const char* Meaning;
    // The default as the file reader gives it, where the key's own default
    // text does not tell it (a time computed at the load, a missing line read as 0).
    const char* Default = nullptr;
};

// What each key means; the weekly times share one row.
const QHash<QString, TSettingDoc>& SettingDocs()
{
    static const QHash<QString, TSettingDoc> docs = {
        {"clientids", {"", "the stores mapped to Kestrel client IDs: entries `sbs.store=clientID;e-mail` joined by vertical bars"}},
        {"vendors", {"", "the vendors chosen: entries `code=True` joined by vertical bars"}},
        {"usevendorfilters", {"", "export only the items of the vendors chosen"}},
        {"scanscheduling", {"", "0: a run every \"scaninterval\"; 1: at the weekly times"}},
        {"scaninterval", {"milliseconds", "the time between two runs (schedule 0)"}},
        {"sleepbegin", {"time of day", "no run starts between \"sleepbegin\" and \"sleepend\" (schedule 0)"}},
        {"sleepend", {"time of day", "the end of the sleep period"}},
        {"lastquery", {"UTC time", "written by the service: the start of the last scan",
                       "none (a missing or invalid text reads as the zero time, `-show` prints `1899-12-30 ...`)"}},
        {"sundaytime1", {"time of day", "up to six run times a day (schedule 1)"}},
        {"loglevel", {"", "how much the logs say: 0 errors and warnings only, 9 everything"}},
        {"runimmediate", {"", "1 asks the service for a run within 5 seconds; the service sets it back to 0"}},
        {"dbhostname", {"", "the Oracle server (service RPROODS, port 1521); when set, used instead of `tnsnames.ora`"}},
        {"dbconnectdelay", {"seconds", "the pause after the service starts, for the database to settle"}},
        {"debug", {"", "record-level diagnostics in the service's log"}},
        {"debugsmtp", {"", "the parameters of each mail in the log (passwords masked)"}},
        {"createextendedbatch", {"", "also write `Full_<client>_<time>.csv` with every figure (kept in `Batch/`, not sent)"}},
        {"useftptouploadfiles", {"", "upload the batches by FTP, or by SFTP with \"usesftp\""}},
        {"ftphost", {"", "the Kestrel FTP or SFTP server, `name[:port]` (plain FTP, or SFTP with \"usesftp\")"}},
        {"ftpusername", {"", "the account on it"}},
        {"ftppassword", {"", "its password"}},
        {"ftpdirectory", {"", "opened by the tests, the SFTP listing and the support package; batches go to the login directory"}},
        {"usesftp", {"", "upload by SFTP instead of FTP"}},
        {"useemailtouploadfiles", {"", "also mail each batch to its client's address",
                                   "`1` without a file; `0` when a file has no line for it (a run of a damaged file warns)"}},
        {"smtphost", {"", "the mail server, `name[:port]`"}},
        {"smtpusername", {"", "the account on the mail server"}},
        {"smtppassword", {"", "its password"}},
        {"smtpusetls", {"", "1: STARTTLS, on port 587 unless \"smtphost\" names one; 0: TLS from the first byte on port 465, but STARTTLS "
                        "on any other port \"smtphost\" names (see the e-mail channel)"}},
        {"uploadfromaddr", {"", "the sender address of the mails"}},
        {"uploadfromname", {"", "the sender name of the mails"}},
        {"upcpadlength", {"characters", "shorter UPCs get leading zeros up to this length; 0: as they are"}},
        {"nrvftpusername", {"", "the support FTP account that receives the support package"}},
        {"nrvftppassword", {"", "its password"}},
        {"restartonmissingdata", {"", "a batch of fewer than 100 records ends the service with exit code 1, so that systemd restarts it"}},
        {"notifyonstartup", {"", "tell support of every start of the service"}},
        {"lastsuccessfulupload", {"UTC time", "written by the service: the last completed upload, by FTP, SFTP or e-mail (support is "
                                                 "alerted after two days without one, unless e-mail upload is on)",
                                  "one day before the file was read, when it has no valid time (so a first run does not alert at once)"}},
    };
    return docs;
}

QString AcceptedValues(const TConfigKey& AKey)
{
    switch (AKey.Form) {
    case TValueForm::Decimal:
        return AKey.Min == std::numeric_limits<int>::min() ? QStringLiteral("a whole number")
                                                           : QStringLiteral("%1 to %2").arg(AKey.Min).arg(AKey.Max);
    case TValueForm::Digit:
        return QStringLiteral("1 or 0");
    case TValueForm::Word:
        return QStringLiteral("True or False");
    case TValueForm::AsIs:
        return AKey.NamesServer ? QStringLiteral("`name`, `name:port`, `[IPv6]:port`") : QStringLiteral("text");
    case TValueForm::ScheduleTime:
        return QStringLiteral("`hh:mm AM`, `hh:mm PM` or 24-hour `hh:mm`");
    case TValueForm::UtcText:
        return QStringLiteral("`yyyy-mm-dd hh:nn:ss.zzz`");
    case TValueForm::ListText:
        return QStringLiteral("list");
    }
    return {};
}

QString DefaultOf(const TConfigKey& AKey)
{
    if (const char* given = SettingDocs().value(AKey.Key).Default)
        return QLatin1String(given);
    if (AKey.IsPassword && AKey.WhenEmpty)
        return QStringLiteral("the registry layer's (built in)");
    if (AKey.WhenEmpty)
        return QLatin1Char('`') + AKey.WhenEmpty() + QLatin1Char('`');
    return AKey.DefaultText.isEmpty() ? QStringLiteral("empty") : QLatin1Char('`') + AKey.DefaultText + QLatin1Char('`');
}

}  // namespace

QString SettingsTableMarkdown()
{
    QStringList lines = {QStringLiteral("| key | unit | values | default | meaning |"), QStringLiteral("|---|---|---|---|---|")};
    for (const TConfigKey& key : ConfigKeys()) {
        const bool weekly = key.Form == TValueForm::ScheduleTime && key.Key.contains(QLatin1String("time"));
        if (weekly && key.Key != QLatin1String("sundaytime1"))
            continue;  // the weekly times share the row of the first
        const TSettingDoc doc = SettingDocs().value(key.Key, TSettingDoc{"", "(not described yet)"});
        const QString name = key.Key == QLatin1String("sundaytime1") ? QStringLiteral("`sundaytime1` ... `saturdaytime6`")
                                                                     : QLatin1Char('`') + key.Key + QLatin1Char('`');
        lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                     .arg(name, QLatin1String(doc.Unit), AcceptedValues(key), DefaultOf(key), QLatin1String(doc.Meaning));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace kestrel
