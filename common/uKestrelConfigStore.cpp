#include "uKestrelConfigStore.h"

#include "uVkPlatform.h"
#include "uVkRegistry.h"
#include "uVkLogging.h"
#include "uKestrelBatchNames.h"
#include "uVkSafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QLockFile>

#include <cmath>
#include <functional>
#include <optional>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::LogType::Info;

namespace {

// Every byte of the file is combined with this mask (the same in both programs).
constexpr char ScrambleMask = char(0x5A);

// Splits at CR LF, a lone CR or a lone LF.
QStringList SplitLines(const QString& AText)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = AText.split(breaks);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Key/value pairs of the decoded file; keys compared without regard to case,
// the first occurrence of a key counts.
class TConfigValues {
public:
    explicit TConfigValues(const QStringList& ALines)
    {
        for (const QString& line : ALines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq).toLower();
            if (!FValues.contains(key))
                FValues.insert(key, line.mid(eq + 1));
        }
    }
    bool Has(const QString& AKey) const { return FValues.contains(AKey); }
    QString Text(const QString& AKey) const { return FValues.value(AKey); }
    void Set(const QString& AKey, const QString& AValue) { FValues.insert(AKey.toLower(), AValue); }

private:
    QHash<QString, QString> FValues;
};

// Applies every key of the table to the settings, as a load does. AStep
// names the key being read, so that a failure can say where it happened.
void ApplyConfigValues(const TConfigValues& AValues, TConnectorSettings& s, QString& AStep, bool& AScheduleChanged)
{
    const int previousInterval = s.ScanInterval;
    for (const TConfigKey& key : ConfigKeys()) {
        AStep = key.LoadStep;
        ReadConfigValue(key, AValues.Has(key.Key), AValues.Text(key.Key), s, AScheduleChanged);
    }
    if (s.ScanInterval != previousInterval)
        AScheduleChanged = true;
    if (s.LastSuccessfulUpload == 0)
        s.LastSuccessfulUpload = vk::Now() - 1.0;  // a first run does not alert at once
}

// The keys AValues has no line for whose setting, read as a missing line,
// differs from its default: what a file cut short at that line changed.
QStringList SettingsLostByMissingLines(const TConfigValues& AValues, const TConnectorSettings& ASettings)
{
    QStringList lost;
    for (const TConfigKey& key : ConfigKeys()) {
        if (AValues.Has(key.Key) || !key.Field || key.DefaultText.isEmpty())
            continue;
        const QString value = ConfigValueText(key, ASettings);
        if (value != key.DefaultText)
            lost << key.Key + QLatin1Char('=') + value;
    }
    return lost;
}

bool HasAnyKnownKey(const TConfigValues& AValues)
{
    for (const TConfigKey& key : ConfigKeys())
        if (AValues.Has(key.Key))
            return true;
    return false;
}

// The file holds bytes, not text of some encoding: Latin-1 maps each byte to
// one character and back, so every value keeps its bytes through a save.
QString ConfigText(const QByteArray& AFileBytes) { return QString::fromLatin1(ScrambleConfigBytes(AFileBytes)); }
QByteArray ConfigFileBytes(const QString& AText) { return ScrambleConfigBytes(AText.toLatin1()); }

const QString NoKnownSetting = QStringLiteral("it holds no known setting");

// Every line the programs write ends with its line break; a last line
// without one was cut short.
bool LastLineCutShort(const QString& AText) { return !AText.endsWith(QLatin1Char('\n')) && !AText.endsWith(QLatin1Char('\r')); }

// Why a decoded file looks damaged (a line without "=", a last line without
// its line break, no known key); empty when it looks whole.
QString DamageOf(const QString& AText, const QStringList& ALines, const TConfigValues& AValues)
{
    if (!HasAnyKnownKey(AValues))
        return NoKnownSetting;
    if (LastLineCutShort(AText))
        return QStringLiteral("its last line is cut short and is not used");
    for (const QString& line : ALines)
        if (!line.isEmpty() && !line.contains(QLatin1Char('=')))
            return QStringLiteral("it holds a line that is not a setting");
    for (const TConfigKey& key : ConfigKeys()) {
        if (key.Form != TValueForm::ListText)
            continue;
        const QStringList damaged = SplitOffDamagedEntries(AValues.Text(key.Key)).Damaged;
        if (!damaged.isEmpty()) {
            QStringList printable;
            for (const QString& entry : damaged)
                printable << QLatin1Char('"') + PrintableForLog(entry) + QLatin1Char('"');
            return QStringLiteral("the setting \"%1\" holds a control character in %2 %3, which %4 not used")
                .arg(key.Key, damaged.size() == 1 ? QStringLiteral("the entry") : QStringLiteral("the entries"),
                     printable.join(QStringLiteral(", ")), damaged.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
        }
    }
    return {};
}

// The file's bytes decoded: the lines that count, their values, and why the
// file looks damaged. A last line cut short counts for nothing, since its
// value may be cut as well ("ftphost=ftp.exam"); its setting takes its default.
struct TDecodedConfig {
    QStringList Lines;
    TConfigValues Values;
    QString Damage;
};

TDecodedConfig DecodeConfig(const QByteArray& ABytes)
{
    const QString text = ConfigText(ABytes);
    QStringList lines = SplitLines(text);
    const QString damage = DamageOf(text, lines, TConfigValues(lines));
    if (!lines.isEmpty() && LastLineCutShort(text))
        lines.removeLast();
    TConfigValues values(lines);
    return {std::move(lines), std::move(values), damage};
}

// Whether a copy of exactly these bytes lies beside APath already.
bool DamagedCopyExists(const QString& APath, const QByteArray& ABytes)
{
    const QFileInfo info(APath);
    const QDir dir = info.absoluteDir();
    for (const QString& name : dir.entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files)) {
        QFile copy(dir.filePath(name));
        if (copy.size() == ABytes.size() && copy.open(QIODevice::ReadOnly) && copy.readAll() == ABytes)
            return true;
    }
    return false;
}

// Keeps a copy of a damaged file beside it before a save can replace it; one
// copy per content, however often and by whichever program the file is read.
void KeepDamagedCopy(const QString& APath, const QByteArray& ABytes, const QString& AWhy, QSet<QByteArray>& copied)
{
    const QByteArray digest = QCryptographicHash::hash(ABytes, QCryptographicHash::Sha256);
    if (copied.contains(digest))
        return;
    if (DamagedCopyExists(APath, ABytes)) {
        copied.insert(digest);
        vk::AppLogErr(QStringLiteral("The configuration file \"%1\" is damaged (%2); a copy of it was kept earlier. "
                                     "Settings it does not hold take their defaults.")
                          .arg(APath, AWhy),
                      "LoadConfig");
        return;
    }
    // A second damaged content within the same second gets a name of its own.
    const QString stamp = APath + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString copy = stamp;
    for (int n = 2; QFile::exists(copy); ++n)
        copy = stamp + QStringLiteral("-%1").arg(n);
    try {
        vk::SaveFileWhole(copy, ABytes);
        copied.insert(digest);
        vk::AppLogErr(QStringLiteral("The configuration file \"%1\" is damaged (%2); a copy was kept as \"%3\". "
                                     "Settings it does not hold take their defaults.")
                          .arg(APath, AWhy, copy),
                      "LoadConfig");
    } catch (const std::exception& e) {
        vk::AppLogErr(QStringLiteral("The configuration file \"%1\" is damaged (%2) and no copy could be kept: %3")
                          .arg(APath, AWhy, vk::ExceptionMessage(e)),
                      "LoadConfig");
    }
}

// Both programs hold this lock (a file beside the configuration) around
// reading and replacing the configuration file, so that neither loses what
// the other saved meanwhile.
class TConfigFileLock {
public:
    TConfigFileLock() : FLock(ConfigFilePath() + QStringLiteral(".lock"))
    {
        FLock.setStaleLockTime(30000);
        if (FLock.tryLock(10000))
            return;
        const QString lockPath = ConfigFilePath() + QStringLiteral(".lock");
        if (FLock.error() == QLockFile::LockFailedError)
            throw EConfigError(QStringLiteral("The configuration file is being saved by another program (lock file \"%1\")").arg(lockPath));
        throw EConfigError(QStringLiteral("Cannot create the lock file \"%1\" (no access, or the disk is full)").arg(lockPath));
    }

private:
    QLockFile FLock;
};

// The values of the file as it is now; nothing when it is missing, unreadable
// or damaged (a save then writes every setting from memory).
std::optional<TConfigValues> CurrentFileValues(QSet<QByteArray>& ADamageCopied)
{
    QFile file(ConfigFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        return std::nullopt;
    TDecodedConfig decoded = DecodeConfig(bytes);
    if (!decoded.Damage.isEmpty()) {
        KeepDamagedCopy(ConfigFilePath(), bytes, decoded.Damage, ADamageCopied);
        return std::nullopt;
    }
    return std::move(decoded.Values);
}

}  // namespace

TConfigStore::TConfigStore() { ResetConnectorSettings(); }

void TConfigStore::ResetConnectorSettings()
{
    FSettings = TConnectorSettings{};
    for (auto& day : FSettings.WeeklyTimes)
        day.fill(NoScheduleTime);
    FSettings.FtpHost = DefaultUploadHost();
    FSettings.FtpUserName = DefaultUploadAccount();
    FSettings.FtpPassword = DefaultUploadPassword();
    FConfigLog = QStringLiteral("[not loaded]");
    FLastLoadDamage.clear();
    FLastLoadLost.clear();
}

QString ConfigFilePath() { return vk::ProgramDir() + QString::fromLatin1(ConfigFileName); }

// ----- load and save -------------------------------------------------------------------

bool TConfigStore::LastConfigHeldNoSetting() const { return FLastLoadDamage == NoKnownSetting; }

QString UnstorableCharacter(const QString& AText)
{
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText.at(i).unicode() <= 0xFF)
            continue;
        const bool pair = AText.at(i).isHighSurrogate() && i + 1 < AText.size();
        return AText.mid(i, pair ? 2 : 1);
    }
    return {};
}

bool TConfigStore::LoadConfig()
{
    bool scheduleChanged = false;
    return LoadConfig(scheduleChanged);
}

bool TConfigStore::LoadConfig(bool& AScheduleChanged)
{
    AScheduleChanged = false;
    FLastLoadDamage.clear();
    FLastLoadLost.clear();
    QString step = QStringLiteral("determining if configuration exists and needs to be loaded");
    try {
        const QString path = ConfigFilePath();
        const QFileInfo info(path);
        if (!info.exists()) {
            AppLog(1, "Config file not found", Info, "LoadConfig");
            return false;
        }
        const QDateTime modified = info.lastModified();
        if (!modified.isValid() || vk::DateTimeFromQt(modified) <= 0) {
            AppLog(9, "Config file has not changed -- skipping load", Info, "LoadConfig");
            return false;
        }

        step = QStringLiteral("opening configuration file");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw EConfigError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw EConfigError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        if (file.size() == 0)
            AppLog(1, "Config file empty", Info, "LoadConfig");
        file.close();
        if (bytes.isEmpty()) {
            AppLog(1, "Config empty, skipping parse", Info, "LoadConfig");
            return false;
        }

        step = QStringLiteral("decrypting config");
        const TDecodedConfig decoded = DecodeConfig(bytes);

        step = QStringLiteral("parsing config values");
        if (!decoded.Damage.isEmpty())
            KeepDamagedCopy(path, bytes, decoded.Damage, FDamageCopied);
        FLastLoadDamage = decoded.Damage;

        ApplyConfigValues(decoded.Values, FSettings, step, AScheduleChanged);
        FLastLoadLost = decoded.Damage.isEmpty() ? QStringList() : SettingsLostByMissingLines(decoded.Values, FSettings);

        step = QStringLiteral("setting ConfigLog");
        QStringList printable;  // a control byte of a value must not break the log's lines
        for (const QString& line : decoded.Lines)
            printable << PrintableForLog(line);
        FConfigLog = MaskPasswords(printable.join(QStringLiteral("\r\n")));
        step = QStringLiteral("freeing values");
        return true;
    } catch (const std::exception& e) {
        vk::AppLogExc(e, QStringLiteral("LoadConfig while ") + step);
        return false;
    }
}

// The file text: the settings of AFromMemory as they are in memory, every
// other key as the file holds it now (or from memory when the file cannot be
// used). Empty values have no line.
QString TConfigStore::ComposeConfigText(const std::function<bool(const QString&)>& AFromMemory)
{
    const std::optional<TConfigValues> file = CurrentFileValues(FDamageCopied);
    QString text;
    for (const auto& [key, memoryValue] : kestrel::ConfigValueTexts(FSettings)) {
        QString value = !file || AFromMemory(key) ? memoryValue : file->Text(key);
        // A built-in default (the upload and support accounts) stays out of
        // the file: it applies at use, so a changed default reaches every
        // installation that never chose a value of its own.
        if (const TConfigKey* table = FindConfigKey(key); table && table->WhenEmpty && value == table->WhenEmpty())
            value.clear();
        if (!value.isEmpty())
            text += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
    }
    return text;
}

void TConfigStore::WriteConfigFile(const std::function<bool(const QString&)>& AFromMemory)
{
    AppLogEnter(9, "SaveConfig");
    try {
        const TConfigFileLock lock;
        AppLog(9, "Writing config values to list", Info, "SaveConfig");
        const QString text = ComposeConfigText(AFromMemory);
        AppLog(9, "Encrypting list", Info, "SaveConfig");
        const QByteArray bytes = ConfigFileBytes(text);
        AppLog(9, "Writing config to file", Info, "SaveConfig");
        vk::SaveFileWhole(ConfigFilePath(), bytes);
        AppLog(9, "Config values written to list", Info, "SaveConfig");
    } catch (const std::exception& e) {
        // Nothing is replaced until the new content is complete on disk. The
        // caller tells the failure: its line says what was being saved.
        throw EConfigError(vk::ExceptionMessage(e) + QStringLiteral("; the previous configuration file is unchanged"));
    }
    AppLogExit(9, "SaveConfig");
}

void TConfigStore::SaveConfig()
{
    WriteConfigFile([](const QString&) { return true; });
}

const QStringList& ServiceOwnedKeys()
{
    static const QStringList keys = {QStringLiteral("lastquery"), QStringLiteral("lastsuccessfulupload"),
                                     QStringLiteral("runimmediate")};
    return keys;
}

void TConfigStore::SaveConfigKeys(const QStringList& AKeys)
{
    WriteConfigFile([&AKeys](const QString& AKey) { return AKeys.contains(AKey, Qt::CaseInsensitive); });
}

QString TConfigStore::LastConfigDamageWarning() const
{
    if (FLastLoadDamage.isEmpty())
        return {};
    QString text = QStringLiteral("The configuration file \"%1\" is damaged (%2); the settings it lacks take the value of a missing line")
                       .arg(ConfigFilePath(), FLastLoadDamage);
    if (!FLastLoadLost.isEmpty())
        text += QStringLiteral(", which differs from the default for: ") + FLastLoadLost.join(QStringLiteral(", "));
    return text + QStringLiteral(". Check them with the configurator (-show) and save them again");
}

void TConfigStore::SaveAdministratorConfig()
{
    const bool requestRun = FSettings.RunImmediate;
    WriteConfigFile([requestRun](const QString& AKey) {
        if (AKey == QLatin1String("runimmediate"))
            return requestRun;  // a pending request of the service's is kept
        return !ServiceOwnedKeys().contains(AKey);
    });
}

// ----- keys and value texts ------------------------------------------------------------------

QVector<std::pair<QString, QString>> ConfigValueTexts(const TConnectorSettings& ASettings)
{
    QVector<std::pair<QString, QString>> out;
    for (const TConfigKey& key : ConfigKeys())
        out.push_back({key.Key, ConfigValueText(key, ASettings)});
    return out;
}

QVector<std::pair<QString, QString>> TConfigStore::ConfigValueTexts() const { return kestrel::ConfigValueTexts(FSettings); }

void TConfigStore::SetConfigValues(const QVector<std::pair<QString, QString>>& AAssignments)
{
    // The new texts go first, the last assignment of a key first of all: the
    // first line of a key counts.
    QStringList lines;
    for (auto it = AAssignments.rbegin(); it != AAssignments.rend(); ++it) {
        const auto& [key, value] = *it;
        lines << key + QLatin1Char('=') + value;
        if (!value.isEmpty())
            continue;
        // An empty text keeps these in memory, so clear them first: a weekly
        // slot becomes empty, the last upload restarts.
        const TConfigKey* known = FindConfigKey(key);
        const bool sleepPeriod = key.startsWith(QLatin1String("sleep"), Qt::CaseInsensitive);  // never empty
        if (known && known->Field && !sleepPeriod && (known->Form == TValueForm::ScheduleTime || known->Form == TValueForm::UtcText))
            *std::get<double*>(known->Field(FSettings)) = known->Form == TValueForm::ScheduleTime ? NoScheduleTime : 0.0;
    }
    for (const auto& [key, value] : ConfigValueTexts())
        lines << key + QLatin1Char('=') + value;
    QString step;
    bool scheduleChanged = false;
    ApplyConfigValues(TConfigValues(lines), FSettings, step, scheduleChanged);
}

QByteArray ScrambleConfigBytes(QByteArray AData)
{
    for (char& c : AData)
        c = char(c ^ ScrambleMask);
    return AData;
}

bool IsPasswordKey(const QString& AKey)
{
    for (const TConfigKey& k : ConfigKeys())
        if (k.IsPassword && k.Key.compare(AKey, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString MaskPasswords(const QString& AConfigText)
{
    QStringList lines = SplitLines(AConfigText);
    for (QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        if (IsPasswordKey(key))
            line = key + QLatin1Char('=') + QString::fromLatin1(MaskedPassword);
    }
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace kestrel
