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
               QStringLiteral("Using the ODBC connection string of the setting OdbcConnectionString: %1 (alternative: clear it and allow "
                              "this app to connect to Oracle through DBHost or TNSNames.ora)")
                   .arg(MaskedConnectionString(odbc)),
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
    }
    return OracleOdbcConnectString(descriptor, DatabaseUser(), DatabasePassword());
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
        session->Open();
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
