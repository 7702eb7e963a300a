/*
 * Builds the message shown when the database can't be read. The message has a fixed first line,
 * the driver's reason when there is one, and a sentence naming the setting or file the connection
 * comes from. DatabaseDownText puts these together and gets its last part from DatabaseSourceText,
 * which can also be called alone.
 */
#include "uKestrelDatabaseAdvice.h"

#include "uKestrelDatabase.h"
#include "uKestrelOdbcConnectionString.h"

namespace kestrel {

QString DatabaseSourceText(const TKestrelDatabase& ADatabase, const QString& ADbHostName)
{
    QString source;
    // The first source that is set wins, in the order of this chain: the SQLite file, the registry
    // connection string, a host name that is not blank, and last the tnsnames.ora entry, which
    // needs no setting.
    if (const QString file = ADatabase.EmbeddedFile(); !file.isEmpty())
        source = QStringLiteral("the SQLite file of the switch -database: \"%1\"").arg(file);
    else if (const QString odbc = OdbcConnectionStringSetting(); !odbc.isEmpty())
        source = QStringLiteral("the registry value OdbcConnectionString: \"%1\"").arg(MaskedConnectionString(odbc));
    else if (!ADbHostName.trimmed().isEmpty())
        source = QStringLiteral("the setting \"dbhostname\" (Advanced tab): \"%1\", port %2, service %3, through the ODBC driver "
                                "\"%4\" (registry value OracleOdbcDriver)")
                     .arg(ADbHostName.trimmed())
                     .arg(OraclePort)
                     .arg(QLatin1String(RProAlias), OracleOdbcDriver());
    else
        source = QStringLiteral("the entry %1 of tnsnames.ora, through the ODBC driver \"%2\" (registry value "
                                "OracleOdbcDriver); \"dbhostname\" (Advanced tab) or the registry value OdbcConnectionString "
                                "can name the database instead")
                     .arg(QLatin1String(RProAlias), OracleOdbcDriver());
    return QStringLiteral("The connector reads the database named by %1. See \"The Retail Pro database\" in the README.").arg(source);
}

QString DatabaseDownText(const TKestrelDatabase& ADatabase, const QString& ADbHostName, const QString& AReason)
{
    QString text = QStringLiteral("Unable to connect to Oracle database -- please contact tech support");
    // A blank reason leaves out the whole "Reason:" paragraph, so the first line is followed
    // directly by the source.
    if (!AReason.trimmed().isEmpty())
        text += QStringLiteral("\n\nReason: ") + AReason.trimmed();
    return text + QStringLiteral("\n\n") + DatabaseSourceText(ADatabase, ADbHostName);
}

}  // namespace kestrel
