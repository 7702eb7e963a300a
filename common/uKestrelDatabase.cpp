#include "uKestrelDatabase.h"

#include "uVkStepContext.h"

#include "uKestrelOdbcConnectionString.h"
#include "uVkLogging.h"
#include "uVkOraUtils.h"
#include "uVkRegistry.h"

#include <QFileInfo>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::LogType::Info;

// ----- connection settings ------------------------------------------------------------------------

QString DatabaseUser() { return vk::platform::ProductSetting(QStringLiteral("DatabaseUser"), QStringLiteral("custom")); }

QString DatabasePassword() { return vk::platform::ProductSetting(QStringLiteral("DatabasePassword"), QStringLiteral("h52k4w")); }

QString OracleOdbcDriver()
{
    return vk::platform::ProductSetting(QStringLiteral("OracleOdbcDriver"), QStringLiteral("Oracle in OraClient19Home1"));
}

QString OdbcConnectionStringSetting()
{
    return vk::platform::ProductSetting(QStringLiteral("OdbcConnectionString"), QString()).trimmed();
}

QString OracleOdbcConnectString(const QString& ADescriptor, const QString& AUser, const QString& APassword)
{
    return QStringLiteral("DRIVER=%1;DBQ=%2;UID=%3;PWD=%4;")
        .arg(OdbcValue(OracleOdbcDriver(), true), OdbcValue(ADescriptor), OdbcValue(AUser, true), OdbcValue(APassword, true));
}

// ----- the session -----------------------------------------------------------------------------------

QString TKestrelDatabase::SessionConnectionString(const QString& ADbHostName) const
{
    if (!FEmbeddedFile.isEmpty()) {
        AppLog(1, QStringLiteral("Using the embedded Retail Pro database \"%1\"").arg(FEmbeddedFile), Info, "GetSession");
        return QStringLiteral("Provider=%1;Data Source=%2;").arg(QLatin1String(EmbeddedProvider), OdbcValue(FEmbeddedFile));
    }
    const QString odbc = OdbcConnectionStringSetting();
    if (!odbc.isEmpty()) {
        AppLog(1,
               (odbc.contains(QLatin1Char('=')) ? QStringLiteral("Using the ODBC connection string of the setting OdbcConnectionString: %1")
                                                : QStringLiteral("Using the ODBC %1 of the setting OdbcConnectionString"))
                       .arg(OdbcConnectionText(odbc)) +
                   QStringLiteral(" (alternative: clear it and allow this app to connect to Oracle through DBHost or TNSNames.ora)"),
               Info, "GetSession");
        return odbc;
    }
    QString descriptor;
    if (!ADbHostName.isEmpty()) {
        descriptor = OracleHostDescriptor(QLatin1String(RProAlias), OraclePort, ADbHostName);
        AppLog(1,
               "Assembling the connection string from \"dbhostname\" (alternative: clear DBHost in "
               "configuration and allow this app to use connection information from TNSNames.ora)",
               Info, "GetSession");
    } else {
        AppLog(1,
               "Assembling connection string using TNS setting for RPROODS (alternative: set \"dbhostname\" in the "
               "configuration, or the registry-layer setting OdbcConnectionString)",
               Info, "GetSession");
        TNSConnectionString(QLatin1String(RProAlias), QString(), QString(), descriptor, QString());
        if (descriptor.trimmed().isEmpty())
            throw EOracleConfigError(
                QStringLiteral("The file \"%1\" has no entry for the alias %2 of the Retail Pro database: add one to it (\"%2 = "
                               "(DESCRIPTION=...)\"), set \"dbhostname\" in the configuration (the database server), or set "
                               "OdbcConnectionString in %3")
                    .arg(TNSNamesFileName(QString(), QString()), QLatin1String(RProAlias), vk::platform::RegistryPlaceText()));
    }
    return OracleOdbcConnectString(descriptor, DatabaseUser(), DatabasePassword());
}

namespace {

// What to change when the driver manager could not open AConnectionString
// (AFromSetting: the setting OdbcConnectionString's, else the one built for
// Oracle); empty when the error names nothing the settings decide.
QString OdbcOpenAdvice(const QString& AError, bool AFromSetting, const QString& AConnectionString)
{
    const QString registry = vk::platform::RegistryPlaceText();
    // unixODBC: "Can't open lib 'X' : file not found"; Windows and unixODBC: IM002 for an unknown data source or driver.
    const bool noDriver = AError.contains(QLatin1String("Can't open lib"), Qt::CaseInsensitive) ||
                          (AError.contains(QLatin1String("IM002")) && AConnectionString.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive));
    const bool noDataSource = !noDriver && (AError.contains(QLatin1String("Data source name not found"), Qt::CaseInsensitive) ||
                                            AError.contains(QLatin1String("IM002")));
    if (noDriver && !AFromSetting)
        return QStringLiteral("the ODBC driver \"%1\" (the setting OracleOdbcDriver in %2) is not installed: set OracleOdbcDriver "
                              "to the name of the Oracle ODBC driver as odbcinst.ini lists it (odbcinst -q -d), or install that driver")
            .arg(OracleOdbcDriver(), registry);
    if (noDriver)
        return QStringLiteral("the ODBC driver named in the setting OdbcConnectionString in %1 is not installed: name one that "
                              "odbcinst.ini lists (odbcinst -q -d), or install it")
            .arg(registry);
    if (noDataSource && AFromSetting)
        return QStringLiteral("the data source of the setting OdbcConnectionString in %1 is not defined: define it in odbc.ini "
                              "(odbcinst -q -s lists those defined), or give a whole connection string (DRIVER=...;...)")
            .arg(registry);
    return {};
}

}  // namespace

// Opens ASession; a driver or data source the driver manager does not know
// is told with the setting to change.
void TKestrelDatabase::OpenSession(TKestrelConnection& ASession) const
{
    try {
        ASession.Open();
    } catch (const EDatabaseError& e) {
        const bool fromSetting = FEmbeddedFile.isEmpty() && !OdbcConnectionStringSetting().isEmpty();
        const QString advice = FEmbeddedFile.isEmpty() ? OdbcOpenAdvice(e.Message(), fromSetting, ASession.ConnectionString) : QString();
        if (advice.isEmpty())
            throw;
        throw EDatabaseError(e.Message() + QStringLiteral(". To mend it: ") + advice);
    }
}

TKestrelDatabase::~TKestrelDatabase()
{
    std::lock_guard lock(FLock);
    delete FSession;
    FSession = nullptr;
}

QString TKestrelDatabase::EmbeddedFile() const
{
    std::lock_guard lock(FLock);
    return FEmbeddedFile;
}

void TKestrelDatabase::SetEmbeddedFile(const QString& AFile)
{
    std::lock_guard lock(FLock);
    FEmbeddedFile = AFile;
}

QString DatabaseSwitchFile(const vk::TSwitches& ASwitches)
{
    const QString value = ASwitches.Value("database").trimmed();
    return value.isEmpty() ? QString() : QFileInfo(value).absoluteFilePath();
}

void TKestrelDatabase::ReadDatabaseSwitch(const vk::TSwitches& ASwitches)
{
    const QString file = DatabaseSwitchFile(ASwitches);
    if (!file.isEmpty())
        SetEmbeddedFile(file);
}

TKestrelConnection* TKestrelDatabase::Session() const
{
    std::lock_guard lock(FLock);
    return FSession;
}

int TKestrelDatabase::SessionRefCount() const
{
    std::lock_guard lock(FLock);
    return FRefCount;
}

void TKestrelDatabase::GetSession(const QString& ADbHostName)
{
    AppLogEnter(9, "GetSession");
    // A failure is the caller's to tell: the step says where it stood.
    vk::TStepContext steps{QStringLiteral("GetSession"), QStringLiteral("opening the session")};
    std::lock_guard lock(FLock);
    if (FSession) {
        AppLog(9, "Session already exists, exiting", Info, "GetSession");
    } else {
        AppLog(9, "Instantiating session", Info, "GetSession");
        auto session = std::make_unique<TKestrelConnection>();
        AppLog(9, "Connecting session", Info, "GetSession");
        session->ConnectionString = SessionConnectionString(ADbHostName);
        session->ShareFacts(FFacts);
        // A session that failed to open is not kept: the next call tries afresh.
        OpenSession(*session);
        FSession = session.release();
        AppLog(9, "Session connected", Info, "GetSession");
    }
    AppLog(9, "Incrementing session reference counter", Info, "GetSession");
    ++FRefCount;
    AppLogExit(9, "GetSession");
}

TSessionGuard::~TSessionGuard()
{
    if (!FHeld)
        return;
    try {
        FDatabase.ReleaseSession();
    } catch (const std::exception& e) {
        vk::LogSwallowed("GetSession", QStringLiteral("releasing the session"), e);
    }
}

void TSessionGuard::Release()
{
    FHeld = false;
    FDatabase.ReleaseSession();
}

void TKestrelDatabase::ResetSession()
{
    std::lock_guard lock(FLock);
    TKestrelConnection* session = FSession;
    FSession = nullptr;
    FRefCount = 0;
    delete session;
    FFacts = TRProFacts{};
}

void TKestrelDatabase::ReleaseSession()
{
    AppLogEnter(9, "GetSession");
    std::lock_guard lock(FLock);
    AppLog(9, "Decrementing session reference counter", Info, "GetSession");
    if (FRefCount <= 0) {
        // An unmatched release must not leave the count below zero for the next holder.
        AppLog(0, "ReleaseSession called without a matching GetSession", vk::LogType::Warning, "GetSession");
        FRefCount = 1;
    }
    --FRefCount;
    if (FRefCount == 0) {
        AppLog(9, "Session reference counter is zero, freeing session...", Info, "GetSession");
        TKestrelConnection* session = FSession;
        FSession = nullptr;
        delete session;
    } else {
        AppLog(9, "Session reference counter not zero, exiting...", Info, "GetSession");
    }
    AppLogExit(9, "GetSession");
}

}  // namespace kestrel
