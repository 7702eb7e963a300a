#pragma once
// The one table of the connector settings: every key of the configuration
// file with its form, its default, whether it is a secret, which program
// writes it, and the setting it holds. Loading, saving, the logged
// configuration, the command line's checks and the configuration window's
// controls all read this table.

#include "uVkDateTime.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <limits>
#include <variant>

namespace kestrel {

struct TConnectorSettings;

// How a setting's value is written in the file.
enum class TValueForm {
    Decimal,       // a whole number; a text that is none gives the key's fallback
    Digit,         // a flag written 1 or 0
    Word,          // a flag written True or False
    AsIs,          // text as it stands
    ScheduleTime,  // a time of day, "hh:nn AM"; empty or invalid keeps the value
    UtcText,       // a UTC time, "yyyy-mm-dd hh:nn:ss.zzz"
    ListText,      // a list of name=value entries separated by |
};

// Which program writes a key: the service writes only its own keys.
enum class TKeyOwner { Administrator, Service };

// Where a key's value lives in the settings.
using TSettingRef = std::variant<QString*, bool*, int*, double*, QStringList*>;

struct TConfigKey {
    QString Key;
    TValueForm Form;
    bool IsPassword = false;
    TKeyOwner Owner = TKeyOwner::Administrator;
    // The value in file form before any file is read ("" when empty).
    QString DefaultText;
    // Decimal: the value a text that is no number gives; KeepOnBadNumber keeps
    // the value held instead.
    int Fallback = 0;
    bool KeepOnBadNumber = false;
    // Decimal: the values -set accepts.
    int Min = std::numeric_limits<int>::min();
    int Max = std::numeric_limits<int>::max();
    // AsIs: the value names a server, "name[:port]" or "[IPv6 address][:port]".
    bool NamesServer = false;
    // Digit: the value when the key is missing from the file.
    bool WhenMissing = false;
    // Digit: read as a number ("01" is set) rather than the exact text "1".
    bool DigitAsNumber = false;
    // UtcText: an empty text keeps the value held.
    bool KeepWhenEmpty = false;
    // AsIs: the value an empty text gives (a built-in account, say); none when empty.
    std::function<QString()> WhenEmpty;
    // The step of a load that reads the key ("setting FTP Values"), for the
    // message of a failure.
    QString LoadStep;
    // The setting the key holds; empty for "loglevel", which is the logger's.
    std::function<TSettingRef(TConnectorSettings&)> Field;
};

// Every key of the file, in file order.
const QVector<TConfigKey>& ConfigKeys();
// The key of that name (compared without regard to case), or none.
const TConfigKey* FindConfigKey(const QString& AKey);

// The value of a key in file form, from ASettings ("loglevel": the logger's level).
QString ConfigValueText(const TConfigKey& AKey, const TConnectorSettings& ASettings);
// Sets the key's setting from its file text as a load does; APresent is false
// when the file has no line for the key. AScheduleChanged is set when a time
// of the schedule changed.
void ReadConfigValue(const TConfigKey& AKey, bool APresent, const QString& AText, TConnectorSettings& ASettings,
                     bool& AScheduleChanged);

}  // namespace kestrel
