#include "uVkOraUtils.h"

#include "uVkPlatform.h"
#include "uVkRegistry.h"
#include "uVkLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrel {

namespace {

const QString MachineKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE");

QString AdminFile(const QString& AHome)
{
#ifdef _WIN32
    return vk::platform::JoinPath(AHome, QStringLiteral("NETWORK\\ADMIN\\tnsnames.ora"));
#else
    return vk::platform::JoinPath(AHome, QStringLiteral("network/admin/tnsnames.ora"));
#endif
}

bool IsBlankOrControl(QChar AChar) { return AChar.unicode() <= 32; }

// QString::trimmed drops white space only; this also takes other control characters, such as NUL,
// off both ends. A text of nothing else becomes empty.
QString TrimControls(const QString& AText)
{
    qsizetype start = 0;
    qsizetype end = AText.size();
    while (start < end && IsBlankOrControl(AText[start]))
        ++start;
    while (end > start && IsBlankOrControl(AText[end - 1]))
        --end;
    return AText.mid(start, end - start);
}

// The file's text without comment lines and without line breaks.
QString EntriesText(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EOracleConfigError(QStringLiteral("\"%1\" could not be read: %2").arg(AFileName, file.errorString()));
    QString text;
    for (const QString& line : QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'))) {
        QString kept = line;
        kept.remove(QLatin1Char('\r'));
        // Drops a line only when # is its first visible character; a # after other text stays.
        // Without this, equals signs and parentheses in comments would be counted in the scan of
        // the entries.
        if (!kept.trimmed().startsWith(QLatin1Char('#')))
            text += kept + QLatin1Char('\n');  // the entry boundary; removed from descriptors below
    }
    return text;
}

}  // namespace

QString OracleClientHelp()
{
    const QString registry = vk::platform::RegistryPlaceText();
    return QStringLiteral(
               "No tnsnames.ora was found for the Retail Pro database. Point the connector at it in one of these ways: the setting "
               "TnsAdmin in %1 (the directory holding tnsnames.ora), or an Oracle home there (SOFTWARE\\ORACLE\\KEY_<home> with "
               "ORACLE_HOME or ORACLE_BASE); the environment variable TNS_ADMIN or ORACLE_HOME (for the service, in a systemd "
               "drop-in with Environment=); the setting \"dbhostname\" of the configuration (the database server, service RPROODS "
               "on port 1521); or the setting OdbcConnectionString in %1 (an ODBC connection string or data source name)")
        .arg(registry);
}

void GetOracleBase(QString& AVersion, QString& ABase, const QString& AKeyName)
{
    using namespace vk::platform;
    QString software = MachineKey;
    if (!RegistrySubKeys(software).contains(QStringLiteral("ORACLE"))) {
        // On 64-bit Windows the keys of 32-bit programs stand under this node, so a 32-bit client
        // is found here.
        software = MachineKey + QStringLiteral("\\WOW6432Node");
        if (!RegistrySubKeys(software).contains(QStringLiteral("ORACLE")))
            throw EOracleConfigError(QStringLiteral("Registry key \"ORACLE\" could not be found in GetOracleBase"));
    }
    const QString oracle = software + QStringLiteral("\\ORACLE");
    const QStringList keys = RegistrySubKeys(oracle);
    QString home = AKeyName;
    // Walks backwards and stops at the first KEY_ name: of KEY_A and KEY_B, listed in that order,
    // it takes KEY_B. A key name given by the caller skips the search.
    for (auto it = keys.crbegin(); home.isEmpty() && it != keys.crend(); ++it)
        if (it->startsWith(QLatin1String("KEY_")))
            home = *it;
    if (home.isEmpty())
        throw EOracleConfigError(QStringLiteral("Oracle key could not be determined in call to GetOracleBase"));
    const QString key = oracle + QLatin1Char('\\') + home;
    // A key name from the caller has not been compared with the subkeys, so it may not exist.
    if (!RegistryKeyExists(key))
        throw EOracleConfigError(QStringLiteral("Oracle key \"%1\" could not be opened in call to GetOracleBase").arg(home));
    // Cuts off the four characters of KEY_, so a name given by the caller needs that prefix too:
    // KEY_OraClient gives OraClient.
    AVersion = home.mid(4);
    if (RegistryValueExists(key, QStringLiteral("ORACLE_BASE"))) {
        ABase = RegistryReadString(key, QStringLiteral("ORACLE_BASE"));
    } else if (RegistryValueExists(key, QStringLiteral("ORACLE_HOME"))) {
        // The home directory is <base>/<home name>: split it so that base and
        // name lead back to it.
        const QString oracleHome = QDir::cleanPath(QDir::fromNativeSeparators(RegistryReadString(key, QStringLiteral("ORACLE_HOME"))));
        const QFileInfo info(oracleHome);
        ABase = QDir::toNativeSeparators(info.path());
        AVersion = info.fileName();
    } else {
        throw EOracleConfigError(QStringLiteral("Neither ORACLE_HOME nor ORACLE_BASE were found in the registry in GetOracleBase"));
    }
    vk::AppLog(1, QStringLiteral("Determined that Oracle version \"%1\" is located at \"%2\"").arg(AVersion, ABase),
               vk::LogType::Info, "GetOracleBase");
}

QString TNSNamesFileName(const QString& ABase, const QString& AVersion)
{
    QString base = ABase;
    QString version = AVersion;
    if (base.isEmpty()) {
        // The registry layer's own value wins: the service finds it whatever its environment.
        const QString configured = vk::platform::ProductSetting(QStringLiteral("TnsAdmin"), QString()).trimmed();
        if (!configured.isEmpty())
            return vk::platform::JoinPath(configured, QStringLiteral("tnsnames.ora"));
        try {
            GetOracleBase(version, base);
        } catch (const EOracleConfigError& e) {
            // No Oracle home in the registry: the Oracle client's own variables.
            const QString tnsAdmin = qEnvironmentVariable("TNS_ADMIN");
            if (!tnsAdmin.isEmpty())
                return vk::platform::JoinPath(tnsAdmin, QStringLiteral("tnsnames.ora"));
            const QString oracleHome = qEnvironmentVariable("ORACLE_HOME");
            if (!oracleHome.isEmpty())
                return AdminFile(oracleHome);
            // What to change first; what the search of the Oracle home met last.
            throw EOracleConfigError(OracleClientHelp() + QStringLiteral(". (The search for an Oracle home in %1 found: %2)")
                                                              .arg(vk::platform::RegistryPlaceText(), e.Message()));
        }
    }
    return base.isEmpty() ? QString() : AdminFile(vk::platform::JoinPath(base, version));
}

QString TNSConnectionString(const QString& AAlias, const QString& AFileName, const QString& ABase, QString& ADescriptor,
                            const QString& AVersion)
{
    // Cleared before anything can fail, so that the caller does not keep an older descriptor after
    // an exception or a miss.
    ADescriptor.clear();
    const QString alias = AAlias.trimmed().toUpper();
    if (alias.isEmpty())
        throw EOracleConfigError(QStringLiteral("Invalid alias passed to TNSConnectionString"));
    QString file = AFileName;
    if (file.isEmpty()) {
        file = TNSNamesFileName(ABase, AVersion);
        if (!QFileInfo::exists(file))
            throw EOracleConfigError(QStringLiteral("\"%1\" not found in call to TNSConnectionString using OracleBase=\"%2\" and Version=\"%3\"")
                                         .arg(file, ABase, AVersion));
    } else if (!QFileInfo::exists(file)) {
        throw EOracleConfigError(QStringLiteral("\"%1\" not found in call to TNSConnectionString using configured path").arg(file));
    }

    // Entries are "NAME[, NAME...] = (value)" at the outer level; the value's
    // parentheses may span lines.
    const QString text = EntriesText(file);
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        // Everything between the last entry and the next equals sign counts as names, line feeds
        // included; TrimControls takes those off before the comparison.
        const qsizetype eq = text.indexOf(QLatin1Char('='), pos);
        if (eq < 0)
            break;
        const QString names = text.mid(pos, eq - pos);
        qsizetype open = eq + 1;
        // Line feeds are skipped too, so a value may begin on a line below its name.
        while (open < n && IsBlankOrControl(text[open]))
            ++open;
        if (open >= n || text[open] != QLatin1Char('(')) {
            // Not an entry (a stray line): go on after the end of this line.
            const qsizetype next = text.indexOf(QLatin1Char('\n'), eq);
            // Going on behind the line feed keeps the rest of a line such as IFILE = path out of
            // the next entry's names.
            pos = next < 0 ? n : next + 1;
            continue;
        }
        int depth = 0;
        qsizetype close = open;
        // Ends on the parenthesis that brings the depth back to 0: in (A=(B=1)) it runs 1, 2, 1, 0
        // and close is the last character. If the value is never closed, close ends at n.
        for (; close < n; ++close) {
            if (text[close] == QLatin1Char('('))
                ++depth;
            else if (text[close] == QLatin1Char(')') && --depth == 0)
                break;
        }
        bool match = false;
        // The alias must equal a whole name, in upper or lower case. When several entries carry
        // it, the first in the file wins.
        for (const QString& name : names.split(QLatin1Char(',')))
            match = match || TrimControls(name).toUpper() == alias;
        if (match) {
            // For a value that is never closed, n - 1 keeps the length within the text, and the
            // descriptor runs to the end of the file.
            ADescriptor = text.mid(open, std::min(close, n - 1) - open + 1);
            ADescriptor.remove(QLatin1Char('\n'));
            return ADescriptor;
        }
        pos = close + 1;
    }
    return ADescriptor;
}

QString OracleHostDescriptor(const QString& AService, int APort, const QString& AHost)
{
    // The port is made text so that a single arg call can fill all three places. A value that
    // itself holds something like %1 is then not filled in again.
    return QStringLiteral("(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)(HOST=%1)(PORT = %2)))(CONNECT_DATA=(SERVICE_NAME=%3)))")
        .arg(AHost, QString::number(APort), AService);
}

QString ConstructOracleADOConnectionString(const QString& AService, const QString& AUser, const QString& APassword,
                                           QString& AConnectionString, int APort, const QString& AProvider,
                                           const QString& AHost)
{
    // One arg call for all four values matters here as well: a password containing %2 stays as it
    // is, where chained calls would replace that part.
    AConnectionString = QStringLiteral("Provider=%1;Data Source=%2;;User Id=%3;Password=%4;")
                            .arg(AProvider, OracleHostDescriptor(AService, APort, AHost), AUser, APassword);
    return AConnectionString;
}

}  // namespace kestrel
