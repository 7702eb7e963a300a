/*
 * Tests the layer that opens a session on the store database, picks the inventory SQL for the
 * installation and reads results. Most tests build a small SQLite file, open it as an embedded
 * file or through unixODBC, and compare whole results with hand-worked values. Sessions are
 * counted, so a test that connects more than once must release in between, and destroy its
 * datasets first. Facts read from an installation (schema version, presence of the local UPC
 * column) outlive the session, which is why tests that switch databases clear the schema version.
 * The later tests need no session: they cover the Oracle dialect for SQLite, connection strings,
 * and finding and reading tnsnames.ora.
 */
#include "uKestrelSupportNotices.h"
#include "uKestrelOracleDialect.h"
#include "PeerProcess.h"
#include "RProFixture.h"
#include "TestSupport.h"
#include "uVkRegistry.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkAbstractRequest.h"
#include "uVkOraUtils.h"
#include "uKestrelProductSettings.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <sqlite3.h>

#include <map>
#include <thread>

using namespace kestrel;
using namespace testsupport;

namespace {

// One row of the service inventory query, cut down to the columns the tests compare. The defaulted
// equality compares the doubles exactly, which works because the expected quantities are whole
// numbers.
struct Quantities {
    QString Upc;
    QString LocalUpc;
    double OnHand;
    double Committed;
    double Available;
    bool operator==(const Quantities&) const = default;
};

// Reads from the current row to the end and keys the rows by item_sid, so the expected values need
// no row order. A second row for the same item would replace the first. The dataset stands at its
// end afterwards.
std::map<QString, Quantities> ReadService(TKestrelDataset& AQuery)
{
    // A null UPC turns into an empty string here, so the expected maps write QString() for it.
    std::map<QString, Quantities> rows;
    for (; !AQuery.Eof(); AQuery.Next())
        rows[AQuery.FieldText(QStringLiteral("item_sid"))] = {
            AQuery.FieldValue(QStringLiteral("upc")).toString(), AQuery.FieldValue(QStringLiteral("local_upc")).toString(),
            AQuery.FieldValue(QStringLiteral("OH Qty")).toDouble(), AQuery.FieldValue(QStringLiteral("CommittedQty")).toDouble(),
            AQuery.FieldValue(QStringLiteral("AvailQty")).toDouble()};
    return rows;
}

// Every column of every row as text, the column names first.
QStringList Dump(TKestrelDataset& AQuery)
{
    // The header makes the list one longer than the row count: four stores give five entries, and
    // an empty result still gives one. It also makes two dumps differ when only a column name
    // differs.
    QStringList rows = {AQuery.FieldNames().join(QLatin1Char('|'))};
    for (; !AQuery.Eof(); AQuery.Next()) {
        QStringList values;
        // A null is written as "<null>" so that it cannot pass for an empty string when two dumps
        // are compared.
        for (int i = 0; i < AQuery.FieldNames().size(); ++i)
            values << (AQuery.Value(i).isNull() ? QStringLiteral("<null>") : AQuery.Value(i).toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// Adds database files and two ways of connecting to the base fixture. Connect and
// ConnectThroughOdbc each take one count on the session, so a test that connects again must call
// ReleaseSession first, or GetSession would hand back the session already open.
class DatabaseAccess : public DatabaseFixture {
protected:
    // The file name carries both parameters, so the defaults give "rpro_9.30.120_1.db" and
    // different installations can lie side by side in one directory.
    QString Fixture(const char* AVersion = "9.30.120", bool ALocalUpc = true)
    {
        const QString path = FProgramDir + QStringLiteral("rpro_%1_%2.db").arg(QLatin1String(AVersion)).arg(ALocalUpc);
        // A second call with the same parameters returns the file made earlier, so whatever a test
        // did to it would still be there.
        if (!QFile::exists(path))
            MakeFixture(path, AVersion, ALocalUpc);
        return path;
    }
    // Returns void because ASSERT_NE needs a void function. The OdbcConnectionString setting may
    // keep an earlier value: an embedded file takes precedence over it, as the test that
    // alternates both paths relies on.
    void Connect(const QString& APath)
    {
        Database.SetEmbeddedFile(APath);
        Database.GetSession();
        ASSERT_NE(Database.Session(), nullptr);
    }
    // A session on APath through unixODBC and the SQLite ODBC driver.
    void ConnectThroughOdbc(const QString& APath)
    {
        // The embedded file has to be emptied, since it would win over the connection string set
        // next.
        Database.SetEmbeddedFile({});
        SetProductSetting(QStringLiteral("OdbcConnectionString"), SqliteOdbcConnectionString(APath));
        Database.GetSession();
        ASSERT_NE(Database.Session(), nullptr);
    }
};

// Follows the count through 1, 2, 1, 0 and 0. Only the first GetSession connects, the second hands
// out the same pointer, and the session is freed when the count reaches zero.
TEST_F(DatabaseAccess, SessionsAreSharedAndCounted)
{
    Database.SetEmbeddedFile(Fixture());
    Database.GetSession();
    TKestrelConnection* first = Database.Session();
    Database.GetSession();
    EXPECT_EQ(Database.Session(), first);
    EXPECT_EQ(Database.SessionRefCount(), 2);
    Database.ReleaseSession();
    EXPECT_EQ(Database.Session(), first);
    EXPECT_EQ(Database.SessionRefCount(), 1);
    Database.ReleaseSession();
    EXPECT_EQ(Database.Session(), nullptr);
    EXPECT_EQ(Database.SessionRefCount(), 0);
    Database.ReleaseSession();  // unmatched: the count stays at zero
    EXPECT_EQ(Database.SessionRefCount(), 0);

    // Logging is ended before the file is read, because the comparison below takes in the log up
    // to its last message.
    vk::EndAppLogging();
    // Skips the 13 messages logged before the first GetSession. If the number of messages logged
    // earlier in the run changes, this offset must change with it, or the whole comparison shifts.
    const QStringList messages = Messages(LogLines(LogFile(QStringLiteral("UnitTest")))).mid(13);
    // One BEGIN to END block for each of the five calls, two GetSession and three ReleaseSession.
    // The unmatched release logs its own message and then takes the same zero branch as the
    // release before it.
    const QStringList expected = {
        "BEGIN", "Instantiating session", "Connecting session",
        QStringLiteral("Using the embedded Retail Pro database \"%1\"").arg(Database.EmbeddedFile()), "Session connected", "Incrementing session reference counter", "END",
        "BEGIN", "Session already exists, exiting", "Incrementing session reference counter", "END",
        "BEGIN", "Decrementing session reference counter", "Session reference counter not zero, exiting...", "END",
        "BEGIN", "Decrementing session reference counter", "Session reference counter is zero, freeing session...", "END",
        "BEGIN", "Decrementing session reference counter", "ReleaseSession called without a matching GetSession",
        "Session reference counter is zero, freeing session...", "END"};
    EXPECT_EQ(messages, expected);
}

// Each case fails twice: once through GetSession, to check the exception, and once through
// GetSessionTellingSupport, to check that support is told and the exception still reaches the
// caller. Neither attempt may leave a count or a session behind.
TEST_F(DatabaseAccess, ADatabaseThatCannotBeOpenedRaisesClearlyAndCountsNothing)
{
    // A local Python process stands in for the support service and writes what it receives to the
    // record file, which is read after the loop.
    TPeerProcess support;
    const QString record = FProgramDir + QStringLiteral("notices.jsonl");
    ASSERT_TRUE(support.StartPython(QStringLiteral("support_peer.py"), {vk::EnvelopeKey(), record, QStringLiteral("success")}));
    SendSupportNoticesTo(support.Port());
    ConnectorSettings.ClientIDList = {QStringLiteral("1.001=ABC;")};
    const QString fixture = Fixture();
    const QString missing = FProgramDir + QStringLiteral("missing.db");
    const QString dialect = QStringLiteral(KESTREL_DIALECT_MODULE);
    struct Case {
        const char* name;
        QString embedded;    // the switch "database"
        QString odbc;        // the setting "OdbcConnectionString"
        QString dbHostName;  // the setting "dbhostname"
        QString message;     // the start of the logged exception's message
    };
    // The messages are compared as prefixes, since text from the driver may follow. In "ODBC
    // driver missing" the password holds an unbraced semicolon: from "PWD=s3cr;et" the message
    // shows "PWD=********" and nothing more, so the "et" after the semicolon must be hidden too.
    // In "ODBC database created empty" the SQLite driver creates the missing file, so the
    // connection succeeds and the absence of tables is what fails.
    const Case cases[] = {
        {"embedded file missing", missing, QString(), QString(), QStringLiteral("The Retail Pro database file \"%1\" does not exist").arg(missing)},
        {"Oracle without its ODBC driver", QString(), QString(), QStringLiteral("db.example.com"),
         QStringLiteral("Unable to connect to the Retail Pro database through ODBC (DRIVER=Oracle in OraClient19Home1;DBQ=(DESCRIPTION=")},
        {"ODBC driver missing", QString(), QStringLiteral("Driver=NoSuchDriver;Database=%1;PWD=s3cr;et").arg(fixture), QString(),
         QStringLiteral("Unable to connect to the Retail Pro database through ODBC (Driver=NoSuchDriver;Database=%1;PWD=********): "
                        "[unixODBC][Driver Manager]Can't open lib 'NoSuchDriver'").arg(fixture)},
        {"ODBC database path wrong", QString(), SqliteOdbcConnectionString(FProgramDir + QStringLiteral("nowhere/rpro.db")), QString(),
         QStringLiteral("Unable to connect to the Retail Pro database through ODBC (Driver=SQLite3;Database=%1nowhere/rpro.db;").arg(FProgramDir)},
        {"ODBC database created empty", QString(), QStringLiteral("Driver=SQLite3;Database=%1;LoadExt=%2").arg(missing, dialect), QString(),
         QStringLiteral("The SQLite database reached through ODBC holds no tables")},
        {"ODBC without the dialect", QString(), QStringLiteral("Driver=SQLite3;Database=%1;NoCreat=1").arg(fixture), QString(),
         QStringLiteral("The SQLite database reached through ODBC lacks the Oracle dialect")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The embedded file, the connection string and the host name are set anew in each round,
        // as together they choose the path and a value left from the previous case would lead to
        // another error.
        Database.SetEmbeddedFile(c.embedded);
        SetProductSetting(QStringLiteral("OdbcConnectionString"), c.odbc);
        ConnectorSettings.DbHostName = c.dbHostName;
        // The caller tells the failure (the log, support): the exception says what failed.
        try {
            Database.GetSession(ConnectorSettings.DbHostName);
            ADD_FAILURE() << "no exception";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(vk::ExceptionMessage(e).startsWith(c.message)) << vk::ExceptionMessage(e).toStdString();
            EXPECT_FALSE(vk::ExceptionMessage(e).contains(QStringLiteral("s3cr")));
        }
        // The same failure through the caller's entry point, which sends the notice and lets the
        // exception through. This is the one call in the loop that adds a line to the record.
        EXPECT_THROW(GetSessionTellingSupport(TConnectorNotices(ConnectorSettings), Database, ConnectorSettings.DbHostName), EDatabaseError);
        // A failed GetSession takes no count, so its caller owes no ReleaseSession.
        EXPECT_EQ(Database.SessionRefCount(), 0);
        EXPECT_EQ(Database.Session(), nullptr);
        // The case in which the driver creates the database leaves this file behind. It must be
        // gone for "missing" to stay true of its name.
        QFile::remove(missing);
    }
    // The record holds one line per notice. Six cases with two failed attempts each give six
    // notices, not twelve, because the plain GetSession call sends none.
    const QString notices = ReadText(record);
    EXPECT_EQ(notices.count(QLatin1Char('\n')), qsizetype(std::size(cases)));
    EXPECT_TRUE(notices.contains(QStringLiteral("\"LogType\": [\"EXCEPTION\"]")));
    // The client comes from the list entry "1.001=ABC;", without the part up to the equals sign
    // and without the closing semicolon.
    EXPECT_TRUE(notices.contains(QStringLiteral("\"ClientID\": [\"ABC\", \"ABC\"]")));
    const QString log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral("|  ERROR   |"))) << "the layer below the caller tells nothing";
    // "s3cr" is the start of the password in the connection string above, and DatabasePassword()
    // is the one used for the Oracle path. Neither may reach the log, although the failures report
    // the connection string they used.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr")));
    EXPECT_FALSE(log.contains(DatabasePassword()));
}

// Each way the Oracle path can be set up wrongly names the setting or the
// file to change, and where that setting lives.
TEST_F(DatabaseAccess, OraclePathErrorsNameTheSettingOrFileToChange)
{
    // Both variables can lead to a tnsnames.ora, so one set on the build machine would change
    // which error appears. They are unset for the test and put back at its end.
    const QByteArray savedTnsAdmin = qgetenv("TNS_ADMIN");
    const QByteArray savedHome = qgetenv("ORACLE_HOME");
    qunsetenv("TNS_ADMIN");
    qunsetenv("ORACLE_HOME");
    const QString tnsDir = FProgramDir + QStringLiteral("oracle");
    ASSERT_TRUE(QDir().mkpath(tnsDir));
    // The file exists but knows only OTHER, so the lookup of RPROODS gets as far as reading it and
    // fails on the alias, not on the file.
    WriteBytes(tnsDir + QStringLiteral("/tnsnames.ora"), "OTHER = (DESCRIPTION = (ADDRESS = (HOST = o)))\n");
    const QString registry = QStringLiteral("the registry file \"%1\"").arg(vk::platform::RegistryFilePath());
    // Unlike the prefixes of the test before, Told lists fragments that must all occur somewhere
    // in the message, so the wording between them is free.
    struct Case {
        const char* Name;
        QString TnsAdmin;    // the product setting
        QString Odbc;        // the product setting "OdbcConnectionString"
        QString DbHostName;  // the setting "dbhostname"
        QStringList Told;    // the message holds each
    };
    // The cases stop at different stages: finding tnsnames.ora, finding the alias in it, loading
    // the driver, and resolving a data source. A setting without any attribute, such as
    // "NoSuchDsnKestrel", is reported as a data source name and points to odbc.ini, while a
    // missing driver points to odbcinst.ini.
    const Case cases[] = {
        {"tnsnames.ora without the alias", tnsDir, QString(), QString(),
         {QStringLiteral("The file \"%1/tnsnames.ora\" has no entry for the alias RPROODS").arg(tnsDir), QStringLiteral("\"dbhostname\""),
          QStringLiteral("OdbcConnectionString in ") + registry}},
        {"the Oracle ODBC driver missing", QString(), QString(), QStringLiteral("db.example.com"),
         {QStringLiteral("Can't open lib 'Oracle in OraClient19Home1'"), QStringLiteral("the setting OracleOdbcDriver in ") + registry,
          QStringLiteral("odbcinst.ini"), QStringLiteral("odbcinst -q -d")}},
        {"no tnsnames.ora at all", QString(), QString(), QString(),
         {QStringLiteral("No tnsnames.ora was found for the Retail Pro database. Point the connector at it"),
          QStringLiteral("the setting TnsAdmin in ") + registry, QStringLiteral("Registry key \"ORACLE\" could not be found")}},
        {"a bare data source name", QString(), QStringLiteral("NoSuchDsnKestrel"), QString(),
         {QStringLiteral("through ODBC (data source \"NoSuchDsnKestrel\")"), QStringLiteral("odbc.ini"),
          QStringLiteral("the setting OdbcConnectionString in ") + registry}},
        {"a driver of the connection string missing", QString(), QStringLiteral("Driver=NoSuchDriver;Database=x"), QString(),
         {QStringLiteral("the ODBC driver named in the setting OdbcConnectionString in ") + registry, QStringLiteral("odbcinst.ini")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Database.SetEmbeddedFile({});
        // An empty value counts as not set: with all three sources empty the error is that no
        // tnsnames.ora was found.
        SetProductSetting(QStringLiteral("TnsAdmin"), c.TnsAdmin);
        SetProductSetting(QStringLiteral("OdbcConnectionString"), c.Odbc);
        // Stays empty if the connection succeeds, so the fragment checks below fail as well as the
        // explicit failure.
        QString message;
        try {
            Database.GetSession(c.DbHostName);
            ADD_FAILURE() << "connected";
        } catch (const std::exception& e) {
            message = vk::ExceptionMessage(e);
        }
        for (const QString& told : c.Told)
            EXPECT_TRUE(message.contains(told)) << told.toStdString() << "\nin: " << message.toStdString();
        // "DBQ=;" would mean that a connection was tried with an empty descriptor, hiding the real
        // cause behind whatever the driver says about it.
        EXPECT_FALSE(message.contains(QStringLiteral("DBQ=;"))) << message.toStdString();
        EXPECT_EQ(Database.SessionRefCount(), 0);
    }
    RemoveProductSetting(QStringLiteral("TnsAdmin"));
    RemoveProductSetting(QStringLiteral("OdbcConnectionString"));
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing for null leaves the first kind unset and restores the second.
    if (!savedTnsAdmin.isNull())
        qputenv("TNS_ADMIN", savedTnsAdmin);
    if (!savedHome.isNull())
        qputenv("ORACLE_HOME", savedHome);
    // The log names a bare data source name too.
    EXPECT_TRUE(Log().contains(QStringLiteral("Using the ODBC data source \"NoSuchDsnKestrel\" of the setting OdbcConnectionString")));
}

// A product setting spelt in other letters is never read: the start-up says
// so, naming the value, the spelling read and the registry file.
TEST_F(DatabaseAccess, AProductSettingSpeltInOtherLettersIsWarnedOf)
{
    // With no value written yet the check has to stay silent; otherwise the exact list expected
    // below would prove nothing about the new value.
    EXPECT_TRUE(MisspelledProductSettings().isEmpty());
    // Three values, one warning. The first differs from a known setting only in letter case, the
    // second is spelt as it is read, and the third resembles no setting, so the last two are
    // passed over.
    SetProductSetting(QStringLiteral("odbcconnectionstring"), QStringLiteral("DSN=RPROODS"));
    SetProductSetting(QStringLiteral("OracleOdbcDriver"), QStringLiteral("Oracle 19"));
    SetProductSetting(QStringLiteral("SomethingElse"), QStringLiteral("x"));
    EXPECT_EQ(MisspelledProductSettings(),
              QStringList{QStringLiteral("The value \"odbcconnectionstring\" under %1 in the registry file \"%2\" is not read: the setting "
                                         "is spelt \"OdbcConnectionString\" (letter case counts); rename it")
                              .arg(QLatin1String(vk::platform::ProductSettingsKey), vk::platform::RegistryFilePath())});
    // The warning is needed because the value has no effect: reading the setting under its proper
    // spelling finds nothing.
    EXPECT_TRUE(OdbcConnectionStringSetting().isEmpty());
}

// Runs each SQL variant against a database of the version it is meant for. The quantities must be
// the same throughout; only the UPC columns depend on whether the installation has a local UPC.
TEST_F(DatabaseAccess, ServiceInventoryQuantitiesForEachVariant)
{
    for (const TInventoryVariant& c : InventoryVariants) {
        SCOPED_TRACE(c.Variant);
        // The facts survive ReleaseSession, so without this the version read for the previous
        // variant would choose the SQL for the next database.
        Database.Facts().SchemaVersion.clear();
        Connect(Fixture(c.Version, c.LocalUpc));
        // The call also stores its answer in the facts, from which the SQL variant is chosen.
        EXPECT_EQ(DoesLocalUPCExist(Database.Session()), c.LocalUpc);
        auto query = OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1,2,3"), 0, QString());
        EXPECT_EQ(InventoryVariant(Database.Facts()), QLatin1String(c.Variant));
        const auto rows = ReadService(*query);
        // With the local column, item 101 shows its own L101 and item 104, which has none, shows
        // an empty value. Without the column the UPC is repeated in its place, so 104 shows U104.
        // Item 102 has no UPC at all and then shows two empty values.
        const QString a = c.LocalUpc ? QStringLiteral("L101") : QStringLiteral("U101");
        const QString d = c.LocalUpc ? QString() : QStringLiteral("U104");
        // Available is on hand less committed, summed over stores 1 to 3: 22 - 9 = 13 for item
        // 101, 3 - 1 = 2 for item 102 and 1 - 0 = 1 for item 104.
        const std::map<QString, Quantities> expected = {
            {QStringLiteral("101"), {QStringLiteral("U101"), a, 22, 9, 13}},
            {QStringLiteral("102"), {QString(), c.LocalUpc ? QStringLiteral("L102") : QString(), 3, 1, 2}},
            {QStringLiteral("104"), {QStringLiteral("U104"), d, 1, 0, 1}},
        };
        EXPECT_EQ(rows, expected);
        // The dataset works on the session's connection, so it is destroyed before the session is
        // given back.
        query.reset();
        Database.ReleaseSession();
    }
}

// Checks both the rows selected and the way each argument enters the SQL: the store list as text,
// the vendor codes as bound parameters.
TEST_F(DatabaseAccess, StoreListAndVendorFilterSelectTheRows)
{
    Connect(Fixture());
    // Item 101 has 15 on hand in stores 1 and 2, against 22 in the three stores together, so store
    // 3 holds the other 7. Committed stays at 9, which leaves 15 - 9 = 6 available.
    auto twoStores = OpenQueryOnInventory(Database.Session(), 1, QStringLiteral(" 1, 2 "), 0, QStringLiteral("'ACME'"));
    const auto rows = ReadService(*twoStores);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(QStringLiteral("101")), (Quantities{QStringLiteral("U101"), QStringLiteral("L101"), 15, 9, 6}));
    EXPECT_EQ(rows.at(QStringLiteral("104")).OnHand, 1);
    // The list goes in as given, blanks included: " 1, 2 " between the blanks of the template
    // gives the double spaces looked for here.
    EXPECT_TRUE(twoStores->SQL().contains(QStringLiteral("invqty.store_no in (  1, 2  )")));
    EXPECT_TRUE(twoStores->SQL().contains(QStringLiteral(" and vend_code in (:vendor_code1) ")));
    EXPECT_FALSE(twoStores->SQL().contains(QLatin1Char('[')));

    // Item 104 exists under both sbs numbers, with 1 on hand under the first and 100 under the
    // second. Getting 100 shows that the quantities are kept apart. A filter of two codes is
    // accepted even though only one of them has rows here.
    auto other = OpenQueryOnInventory(Database.Session(), 2, QStringLiteral("1"), 0, QStringLiteral("'ACME', 'BETA'"));
    const auto otherRows = ReadService(*other);
    ASSERT_EQ(otherRows.size(), 1u);
    EXPECT_EQ(otherRows.at(QStringLiteral("104")).OnHand, 100);
}

// The two kinds of argument are guarded differently. A store list becomes part of the SQL text and
// must therefore be numbers and commas; a vendor filter must be a list of complete quoted
// literals, whose contents are then bound as values.
TEST_F(DatabaseAccess, HostileArgumentsAreRefusedOrInert)
{
    Connect(Fixture());
    // Besides SQL fragments the refused lists include plain mistakes: an empty list, an empty
    // entry in "1,,2", and "1,2 3", where a comma is missing. Blanks around a number are allowed,
    // as the test above shows.
    for (const char* list : {"1) or (1=1", "1;drop table inventory", "", "1,,2", "a", "1,2 3"})
        EXPECT_THROW(OpenQueryOnInventory(Database.Session(), 1, QLatin1String(list), 0, QString()), EInvalidQueryArgument) << list;
    // Looks only at the message and context. That this list throws at all is already asserted by
    // the loop above, so no failure is needed after the call.
    try {
        OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1) or (1=1"), 0, QString());
    } catch (const EInvalidQueryArgument& e) {
        EXPECT_EQ(vk::ExceptionMessage(e), QStringLiteral("The store list \"1) or (1=1\" may hold only store numbers separated by commas"));
        EXPECT_EQ(vk::ExceptionContext(e), QStringLiteral("OpenQueryOnInventory"));
    }
    // Refused are an unquoted code, text outside the quotes, a comma with nothing after it, and a
    // literal that never closes.
    for (const char* filter : {"ACME", "'ACME') or ('1'='1", "'A',", "'unterminated"})
        EXPECT_THROW(OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1"), 0, QLatin1String(filter)), EInvalidQueryArgument) << filter;
    // A code holding SQL is only a value that matches no vendor.
    auto inert = OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1"), 0, QStringLiteral("'x'') or 1=1 --'"));
    EXPECT_TRUE(inert->Eof());
    // Inside a literal a doubled quote stands for one quote, so the literal does not end after x.
    // The whole text is a single code, x') or 1=1 --, and no vendor has it.
    EXPECT_EQ(ParseVendorFilter(QStringLiteral("'x'') or 1=1 --'")), QStringList{QStringLiteral("x') or 1=1 --")});
    // The quote in the argument does not upset the statement: the query opens and is empty,
    // because the text is compared as a value.
    auto vendors = OpenQueryOnVendors(Database.Session(), QStringLiteral("' or 1=1 --"));
    ASSERT_TRUE(vendors->Active());
    EXPECT_TRUE(vendors->Eof());
}

// Calls the overload that takes one store number instead of a list, and reads its differently
// named quantity columns. The result must be the same for the three combinations of version and
// local UPC column.
TEST_F(DatabaseAccess, PreviewQueryGivesOneRowPerItemOfTheStore)
{
    struct Case {
        const char* Version;
        bool LocalUpc;
    };
    for (const Case c : {Case{"9.30.120", true}, Case{"9.20.1", true}, Case{"9.20.1", false}}) {
        Database.Facts().SchemaVersion.clear();
        Connect(Fixture(c.Version, c.LocalUpc));
        // Called for its effect on the facts, not for its answer: the choice of SQL needs to know
        // whether this database has the column.
        DoesLocalUPCExist(Database.Session());
        auto query = OpenQueryOnInventory(Database.Session(), 1, 2, 0, QString());
        std::map<QString, std::tuple<double, double, double>> rows;
        for (; !query->Eof(); query->Next())
            rows[query->FieldText(QStringLiteral("item_sid"))] = {query->FieldValue(QStringLiteral("ohqty")).toDouble(),
                                                                   query->FieldValue(QStringLiteral("committedqty")).toDouble(),
                                                                   query->FieldValue(QStringLiteral("availqty")).toDouble()};
        // Store 2 alone: item 101 has 5 - 4 = 1 available, and item 102 appears with zeros instead
        // of being left out.
        const std::map<QString, std::tuple<double, double, double>> expected = {{QStringLiteral("101"), {5, 4, 1}},
                                                                                {QStringLiteral("102"), {0, 0, 0}}};
        EXPECT_EQ(rows, expected) << c.Version << c.LocalUpc;
        query.reset();
        Database.ReleaseSession();
    }
}

// Reads the version and the store numbers directly, then opens two inventory queries on the same
// session to see in the log how often the database was asked for its version.
TEST_F(DatabaseAccess, FactsOfTheInstallationAreReadOnce)
{
    Connect(Fixture("9.20.1", true));
    QString schema, build;
    GetRProVersion(Database.Session(), schema, build);
    EXPECT_EQ(schema, QStringLiteral("RPRO9_SCHEMA"));
    EXPECT_EQ(build, QStringLiteral("9.20.1"));
    // Both start at zero, which neither expected number is, so an output left unset would be
    // noticed.
    int sbs = 0, store = 0;
    GetSbsAndStoreNo(Database.Session(), sbs, store);
    EXPECT_EQ(sbs, 1);
    EXPECT_EQ(store, 2);
    OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1"), 0, QString());
    OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1"), 0, QString());
    const QString log = Log();
    // The version is fetched once but reported twice: the inventory queries reuse the stored fact
    // instead of asking the database again.
    EXPECT_EQ(log.count(QStringLiteral("| Retrieving RPro version")), 1);
    EXPECT_EQ(log.count(QStringLiteral("| RPro version is \"9.20.1\"")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("| Build version  = 9.20.1")));
}

// Each program part holds a database of its own: its session, count and
// facts are its own, whatever another database of the process does.
TEST_F(DatabaseAccess, TwoDatabasesOfOneProcessShareNothing)
{
    TKestrelDatabase other;
    Database.SetEmbeddedFile(Fixture("9.30.120", true));
    other.SetEmbeddedFile(Fixture("9.20.1", false));
    {
        // Each guard holds one count on its own database and gives it back at the end of the
        // block, unless Release has done so earlier.
        TSessionGuard mine(Database);
        TSessionGuard theirs(other);
        ASSERT_NE(mine.Connection(), theirs.Connection());
        // No inventory query is opened here that would need the facts, so they are filled by hand.
        // GetRProVersion writes straight into the facts of the session it asks.
        for (TKestrelDatabase* database : {&Database, &other}) {
            TKestrelConnection* session = database->Session();
            GetRProVersion(session, session->Facts().SchemaVersion, session->Facts().BuildVersion);
            DoesLocalUPCExist(session);
        }
        // The variant follows from the facts alone: 9.30.120 gives the Oracle11 statement, 9.20.1
        // without a local UPC column gives the 760 one.
        EXPECT_EQ(InventoryVariant(Database.Facts()), QStringLiteral("sqlSelectInventoryOracle11"));
        EXPECT_EQ(InventoryVariant(other.Facts()), QStringLiteral("sqlSelectInventory760"));
        // Giving back the first session frees it, as its count was one. The other database must
        // keep its count and still be able to run a query.
        mine.Release();
        EXPECT_EQ(Database.Session(), nullptr);
        EXPECT_EQ(other.SessionRefCount(), 1);
        EXPECT_TRUE(OpenQueryOnStores(theirs.Connection())->Active());
    }
    // The facts outlive the session until the database is reset.
    EXPECT_TRUE(Database.Facts().LocalUpcExists);
    // ReleaseSession keeps the facts, so ResetSession is what a caller needs before the same
    // object serves another installation.
    Database.ResetSession();
    EXPECT_FALSE(Database.Facts().LocalUpcExists);
    EXPECT_TRUE(Database.Facts().BuildVersion.isEmpty());
}

// Reads the two lists offered for selection. The expected lists are ordered, so the sort order of
// the queries is checked along with the rows.
TEST_F(DatabaseAccess, StoresAndVendorsAreListedOnAWorkerThread)
{
    Connect(Fixture());
    auto stores = OpenQueryOnStores(Database.Session());
    ASSERT_TRUE(stores->Active());
    QStringList seen;
    for (; !stores->Eof(); stores->Next())
        seen << QStringLiteral("%1.%2 %3 %4").arg(stores->FieldText(QStringLiteral("sbs_no")), stores->FieldText(QStringLiteral("store_no")),
                                                 stores->FieldText(QStringLiteral("store_code")), stores->FieldText(QStringLiteral("sbs_name")));
    EXPECT_EQ(seen, (QStringList{"1.1 S1 Main", "1.2 S2 Main", "1.3 S3 Main", "2.1 O1 Other"}));

    auto all = OpenQueryOnVendors(Database.Session(), QString());
    QStringList codes;
    for (; !all->Eof(); all->Next())
        codes << all->FieldText(QStringLiteral("vend_code")) + QLatin1Char('/') + all->FieldText(QStringLiteral("vend_name"));
    EXPECT_EQ(codes, (QStringList{"ACME/Acme", "AXE/Axe", "BETA/Beta"}));
    // The argument selects by the start of the code: "A" keeps ACME and AXE and drops BETA, while
    // the empty string above kept all three.
    auto letterA = OpenQueryOnVendors(Database.Session(), QStringLiteral("A"));
    codes.clear();
    for (; !letterA->Eof(); letterA->Next())
        codes << letterA->FieldText(QStringLiteral("vend_code"));
    EXPECT_EQ(codes, (QStringList{"ACME", "AXE"}));
}

// An exception cannot leave a thread by itself. WaitFor therefore has to raise, on the calling
// thread, what went wrong in the open, with the database's own text in it.
TEST_F(DatabaseAccess, AFailedOpenOnTheWorkerRaisesItsCauseAndLeavesTheQueryClosed)
{
    Connect(Fixture());
    // Declared before the opener, which holds a pointer to it. Locals are destroyed in reverse
    // order, so the dataset outlives the thread object.
    TKestrelDataset query(Database.Session());
    query.SetSQL(QStringLiteral("select * from no_such_table"));
    TOpenThread opener(&query);
    try {
        opener.WaitFor();
        ADD_FAILURE() << "the open did not fail";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(vk::ExceptionMessage(e).contains(QStringLiteral("no such table"))) << vk::ExceptionMessage(e).toStdString();
    }
    EXPECT_FALSE(query.Active());
}

// Compares the file byte by byte before and after a session that tries a delete and reads the
// Oracle-style catalogue, so a change of any kind in the file would show.
TEST_F(DatabaseAccess, TheEmbeddedDatabaseIsReadOnly)
{
    const QString path = Fixture();
    const QByteArray before = ReadBytes(path);
    Connect(path);
    TKestrelDataset write(Database.Session());
    write.SetSQL(QStringLiteral("delete from inventory"));
    EXPECT_THROW(write.Open(), EDatabaseError);
    TKestrelDataset catalog(Database.Session());
    // SQLite has no sys.all_tables of its own. That the query works shows that the connection
    // supplies the catalogue, and the final comparison shows that it is not written into the
    // user's file.
    catalog.SetSQL(QStringLiteral("select owner, table_name from sys.all_tables where table_name = 'INVN_SBS'"));
    catalog.Open();
    ASSERT_FALSE(catalog.Eof());
    EXPECT_EQ(catalog.FieldText(QStringLiteral("OWNER")), QStringLiteral("CMS"));
    // The session is released before the file is read again, so anything written while closing
    // would be noticed too.
    Database.ReleaseSession();
    EXPECT_EQ(ReadBytes(path), before);
}

// ----- the production path: ODBC -------------------------------------------------------------

// Everything both programs read, through the real ODBC stack (unixODBC, the
// SQLite ODBC driver with the dialect loaded, Qt's emulation of named
// parameters, forward-only fetching) and through the embedded path.
TEST_F(DatabaseAccess, EveryQueryReadsThroughOdbcWhatTheEmbeddedPathReads)
{
    struct Case {
        const char* version;
        bool localUpc;
        const char* variant;
    };
    // The variant depends on both columns: 9.20.1 takes the 764 statement when the local UPC
    // exists and the 760 one when it does not.
    for (const Case c : {Case{"9.30.120", true, "sqlSelectInventoryOracle11"}, Case{"9.20.1", true, "sqlSelectInventory764"},
                         Case{"9.20.1", false, "sqlSelectInventory760"}}) {
        SCOPED_TRACE(c.variant);
        const QString path = Fixture(c.version, c.localUpc);
        // Keyed by the odbc flag: read[false] is what the embedded path gave, read[true] what came
        // through ODBC.
        std::map<bool, QStringList> read;
        for (const bool odbc : {false, true}) {
            Database.Facts().SchemaVersion.clear();
            if (odbc)
                ConnectThroughOdbc(path);
            else
                Connect(path);
            // From the second case on, the connection string of the previous ODBC round is still
            // set when the embedded round starts, so this also shows that the embedded file wins.
            // IsSqlite holds on both paths, since the driver behind ODBC is SQLite as well.
            EXPECT_EQ(Database.Session()->IsEmbedded(), !odbc);
            EXPECT_TRUE(Database.Session()->IsSqlite());
            QStringList& out = read[odbc];
            QString schema, build;
            GetRProVersion(Database.Session(), schema, build);
            int sbs = 0, store = 0;
            GetSbsAndStoreNo(Database.Session(), sbs, store);
            out << schema << build << QString::number(sbs) << QString::number(store) << QString::number(DoesLocalUPCExist(Database.Session()));
            // The dumps hold column names and null markers as well as values, so a driver that
            // renames a column or turns a null into an empty string breaks the comparison. Each
            // dataset is a temporary that is gone at the end of its statement, before the session
            // is released.
            out += Dump(*OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1,2,3"), 0, QStringLiteral("'ACME','BETA'")));
            out += Dump(*OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1"), 0, QString()));
            EXPECT_EQ(InventoryVariant(Database.Facts()), QLatin1String(c.variant));
            out += Dump(*OpenQueryOnInventory(Database.Session(), 1, 2, 0, QString()));
            out += Dump(*OpenQueryOnStores(Database.Session()));
            out += Dump(*OpenQueryOnVendors(Database.Session(), QStringLiteral("A")));
            Database.ReleaseSession();
            // Without a freed session the next round would reuse this connection and compare one
            // path with itself.
            EXPECT_EQ(Database.Session(), nullptr);
        }
        // Equality alone would also hold if both paths returned nothing, which is why a known row
        // is looked for next.
        EXPECT_EQ(read[true], read[false]);
        // The hand-worked item 101 with its 22 on hand in the three stores is there.
        EXPECT_FALSE(read[true].filter(QRegularExpression(QStringLiteral("^101\\|.*\\|22\\|9\\|13$"))).isEmpty()) << read[true].join('\n').toStdString();
    }
}

// Takes values through building, parsing and masking. The passwords hold the characters that carry
// meaning in a connection string (semicolon, equals sign, braces) as well as outer blanks and
// nothing at all, and must come back unchanged.
TEST(OdbcConnectionString, BuiltValuesParseBackIntactAndPasswordsAreMasked)
{
    const QString descriptor = OracleHostDescriptor(QStringLiteral("RPROODS"), 1521, QStringLiteral("db.example.com"));
    for (const char* password : {"h52k4w", "p;w", "a}b", "}}", "{x}", "x;DRIVER={Other};", " blank ", "", "=;{}"}) {
        SCOPED_TRACE(password);
        const QString text = OracleOdbcConnectString(descriptor, QStringLiteral("cu;stom"), QLatin1String(password));
        const QList<std::pair<QString, QString>> expected = {{"DRIVER", "Oracle in OraClient19Home1"}, {"DBQ", descriptor},
                                                             {"UID", "cu;stom"}, {"PWD", QLatin1String(password)}};
        EXPECT_EQ(ParseOdbcConnectionString(text), expected) << text.toStdString();
        // The masked text is written anew from the parsed values, with braces only where needed:
        // the driver name loses them, while "cu;stom" keeps them because of its semicolon. The
        // mask has the same length for each password, the empty one included.
        EXPECT_EQ(MaskedConnectionString(text),
                  QStringLiteral("DRIVER=Oracle in OraClient19Home1;DBQ=%1;UID={cu;stom};PWD=********").arg(descriptor));
    }
    // What administrators write: any letter case, blanks, braces left open.
    const std::pair<const char*, const char*> written[] = {
        {"DSN=RPROODS;UID=custom;PWD=h52k4w", "DSN=RPROODS;UID=custom;PWD=********"},
        {"dsn = RPROODS ; pwd = { se;cret } ; uid=custom", "dsn=RPROODS;pwd=********;uid=custom"},
        {"DSN=X;Password={open;brace", "DSN=X;Password=********"},
        {"DSN=X;PWD=a}}b;UID=u", "DSN=X;PWD=********;UID=u"},
    };
    // Masking keeps the spelling of the names but drops blanks around names and values. For
    // "{open;brace", which never closes, the rest of the text counts as password; cutting at the
    // semicolon would have let "brace" through.
    for (const auto& [text, masked] : written)
        EXPECT_EQ(MaskedConnectionString(QLatin1String(text)), QLatin1String(masked));
}

// The braces we put around a password keep the driver manager from reading
// what stands in it as attributes of its own: unbraced, the last DRIVER would
// win and the connection would fail.
TEST_F(DatabaseAccess, ABracedPasswordReachesTheDriverAsOneValue)
{
    const QString path = Fixture();
    // The first password tries a plain semicolon; the other two hold closing braces, which would
    // end the value early. Inside braces ODBC writes a closing brace twice, so "a}b" travels as
    // "{a}}b}".
    for (const char* password : {"x;Driver=NoSuchDriver;", "a}b;Driver=NoSuchDriver;}", "}};Driver=NoSuchDriver"}) {
        SCOPED_TRACE(password);
        const QString text = SqliteOdbcConnectionString(path) + QStringLiteral(";PWD=") + OdbcValue(QLatin1String(password), true);
        // First our own parser has to read the password back, then the real driver manager has to
        // connect with the same text.
        EXPECT_EQ(OdbcAttribute(text, QStringLiteral("PWD")), QLatin1String(password));
        SetProductSetting(QStringLiteral("OdbcConnectionString"), text);
        Database.GetSession();
        // Five entries are the header and the four stores, so the connection reached the intended
        // file and not merely some driver.
        EXPECT_EQ(Dump(*OpenQueryOnStores(Database.Session())).size(), 5);
        Database.ReleaseSession();
    }
    EXPECT_FALSE(Log().contains(QStringLiteral("NoSuchDriver")));
}

// The connection belongs to a thread of its own. Direct access from another thread is refused, Run
// carries work over to it, and datasets opened on any thread take that way by themselves.
TEST_F(DatabaseAccess, TheConnectionIsUsedOnlyOnItsOwnThread)
{
    Connect(Fixture());
    EXPECT_THROW(Database.Session()->Database(), EDatabaseError);
    std::thread::id connectionThread;
    // Run must finish the work before it returns, as the lambda writes to a local that is read
    // right after the call.
    Database.Session()->Run([&] {
        EXPECT_TRUE(Database.Session()->Database().isOpen());
        connectionThread = std::this_thread::get_id();
    });
    EXPECT_NE(connectionThread, std::this_thread::get_id());
    // Any thread may open and read a query: the work goes to the connection's thread.
    QStringList onWorker;
    // An exception leaving a std::thread ends the process. Its text is therefore stored as the
    // result, where it fails the comparison below and shows the cause.
    std::thread worker([&] {
        try {
            onWorker = Dump(*OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1,2,3"), 0, QString()));
        } catch (const std::exception& e) {
            onWorker << QString::fromUtf8(e.what());
        }
    });
    // The join also makes it correct to read onWorker here without a lock.
    worker.join();
    EXPECT_EQ(onWorker, Dump(*OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1,2,3"), 0, QString())));
    // Four entries are the header and the items 101, 102 and 104. This rules out two equally empty
    // results.
    EXPECT_EQ(onWorker.size(), 4);
}

// ----- the Oracle dialect ----------------------------------------------------------------

TEST(OracleDialect, SysdateBecomesACallOutsideLiterals)
{
    // Oracle calls sysdate without parentheses, but SQLite would take the bare word for a column
    // name. The rewrite adds the parentheses and keeps the letter case as written.
    EXPECT_EQ(RewriteSysdate(QStringLiteral("nvl(so.cancel_date, sysdate) >= trunc(SYSDATE)")),
              QStringLiteral("nvl(so.cancel_date, sysdate()) >= trunc(SYSDATE())"));
    // Nothing may change here: the word stands in a string, in a quoted identifier, within a
    // longer name, and as a named parameter. In 'it''s sysdate' the doubled quote does not end the
    // string, so the word after it is still inside.
    EXPECT_EQ(RewriteSysdate(QStringLiteral("select 'sysdate', \"sysdate\", sysdate_x, :sysdate from t where a = 'it''s sysdate'")),
              QStringLiteral("select 'sysdate', \"sysdate\", sysdate_x, :sysdate from t where a = 'it''s sysdate'"));
}

// The same functions, registered by the data-access layer and loaded as the
// extension oracle_dialect.so.
TEST(OracleDialect, FunctionsBehaveAsOraclesDo)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The long number lies beyond 2^53, so a detour through a double would lose its last digit.
    // The sysdate cases compare with local time, because SQLite's 'now' is UTC unless told
    // otherwise.
    const std::pair<const char*, QString> cases[] = {
        {"select nvl(null, 5)", "5"},         {"select nvl(3, 5)", "3"},
        {"select BitAnd(1, 3)", "1"},         {"select bitand(1, 2)", "0"},
        {"select to_char(1000000000000000001)", "1000000000000000001"},
        {"select to_char(2.0)", "2"},         {"select trunc('2024-03-05 17:45:00')", "2024-03-05 00:00:00"},
        {"select trunc(sysdate()) = date('now', 'localtime') || ' 00:00:00'", "1"},
        {"select substr(sysdate(), 1, 10)", today},
    };
    // Runs the same table over both ways of getting the functions into a connection, so they
    // cannot drift apart unnoticed.
    for (const bool extension : {false, true}) {
        SCOPED_TRACE(extension ? "extension" : "registered");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        if (extension) {
            char* error = nullptr;
            // SQLite refuses to load extensions until this is switched on for the connection.
            sqlite3_enable_load_extension(db, 1);
            ASSERT_EQ(sqlite3_load_extension(db, KESTREL_DIALECT_MODULE, nullptr, &error), SQLITE_OK) << (error ? error : "");
        } else {
            ASSERT_EQ(RegisterOracleFunctions(db), SQLITE_OK);
        }
        for (const auto& [sql, expected] : cases) {
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
            ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW) << sql;
            EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))), expected) << sql;
            // The text returned by SQLite lives only as long as the statement, so it is copied
            // into a QString before this. An unfinished statement would also keep sqlite3_close
            // from closing the database.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }
}

// Loaded into a connection, the extension describes that connection's database
// and keeps it read-only.
TEST(OracleDialect, TheExtensionAttachesTheCatalogueOfItsDatabase)
{
    // Deletes the directory and the database in it at the end of the test, after the connection
    // has been closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rpro.db"));
    MakeFixture(path, "9.20.1", true);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_enable_load_extension(db, 1);
    ASSERT_EQ(sqlite3_load_extension(db, KESTREL_DIALECT_MODULE, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // Joins the two catalogue views on owner and table, so both must describe the fixture in the
    // same terms. LOCAL_UPC exists because the fixture was made with that column.
    ASSERT_EQ(sqlite3_prepare_v2(db, "select t.owner || '.' || t.table_name || '.' || c.column_name from sys.all_tables t join "
                                     "sys.all_tab_columns c on c.owner = t.owner and c.table_name = t.table_name "
                                     "where c.column_name = 'LOCAL_UPC'",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "CMS.INVN_SBS.LOCAL_UPC");
    // Exactly one table has the column, so a second step must find no further row.
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    // sqlite3_open opens a file for writing, so the refusal comes from the loaded extension and
    // not from the way the file was opened.
    EXPECT_EQ(sqlite3_exec(db, "delete from inventory", nullptr, nullptr, nullptr), SQLITE_READONLY);
    sqlite3_close(db);
}

// ----- connection strings and tnsnames.ora ----------------------------------------------------

TEST(OracleConnection, ConstructedConnectionStringHasTheExactLayout)
{
    // Both layouts are compared to the letter, including the blanks in "PORT = 1521" and the
    // doubled semicolon after the data source. The two strings share the same host descriptor.
    QString text;
    ConstructOracleADOConnectionString(QStringLiteral("RPROODS"), QStringLiteral("custom"), QStringLiteral("pw"), text, 1521,
                                       QStringLiteral("OraOLEDB.Oracle"), QStringLiteral("db.example.com"));
    EXPECT_EQ(text, QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)"
                                   "(HOST=db.example.com)(PORT = 1521)))(CONNECT_DATA=(SERVICE_NAME=RPROODS)));;User Id=custom;Password=pw;"));
    // Driver, user and password are put in braces even when they hold nothing special, while the
    // descriptor goes in bare.
    EXPECT_EQ(OracleOdbcConnectString(OracleHostDescriptor(QStringLiteral("RPROODS"), 1521, QStringLiteral("db.example.com")),
                                      QStringLiteral("custom"), QStringLiteral("pw")),
              QStringLiteral("DRIVER={Oracle in OraClient19Home1};DBQ=(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)"
                             "(HOST=db.example.com)(PORT = 1521)))(CONNECT_DATA=(SERVICE_NAME=RPROODS)));UID={custom};PWD={pw};"));
}

// Writes each text to the same file and looks up one alias in it. The result is the descriptor
// after the equals sign, or an empty string when the alias has no entry.
TEST(OracleConnection, TnsNamesEntriesTable)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tnsnames.ora"));
    const QString one = QStringLiteral("(DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1521)) (CONNECT_DATA = (SID = x)))");
    struct Case {
        const char* Name;
        QString Text;
        QString Descriptor;
    };
    // Line breaks are dropped but the indentation stays, so "(DESCRIPTION =", a break and four
    // blanks before "(ADDRESS" become "(DESCRIPTION =    (ADDRESS". An alias must match as a whole
    // name, so RPROODSX is no match for RPROODS. An entry whose parentheses never close is
    // returned as far as it goes.
    const Case cases[] = {
        {"first entry", QStringLiteral("RPROODS =\r\n") + one, one},
        {"comments first", QStringLiteral("# tnsnames.ora\r\n# by the installer\r\nRPROODS =\r\n  ") + one + QStringLiteral("\r\n"), one},
        {"spread over lines", QStringLiteral("rproods =\r\n  (DESCRIPTION =\r\n    (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1521))\r\n  )\r\n"),
         QStringLiteral("(DESCRIPTION =    (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1521))  )")},
        {"alias not first", QStringLiteral("OTHER = (DESCRIPTION = (ADDRESS = (HOST = o)))\r\nRPROODS = ") + one + QStringLiteral("\r\nLAST = (X = 1)\r\n"), one},
        {"alias last", QStringLiteral("OTHER = (DESCRIPTION = (ADDRESS = (HOST = o)))\r\n# note\r\nRPROODS=") + one, one},
        {"alias in a name list", QStringLiteral("ODS, RPROODS = ") + one, one},
        {"alias missing", QStringLiteral("OTHER = (DESCRIPTION = (ADDRESS = (HOST = o)))\r\nRPROODSX = (A = 1)\r\n"), QString()},
        {"unbalanced", QStringLiteral("RPROODS = (DESCRIPTION = (ADDRESS = (HOST = h)"), QStringLiteral("(DESCRIPTION = (ADDRESS = (HOST = h)")},
        {"empty file", QString(), QString()},
        {"no entries", QStringLiteral("just text\r\n= = =\r\n"), QString()},
    };
    for (const Case& c : cases) {
        WriteBytes(file, c.Text.toLatin1());
        // Starts with a value that no case expects, so a lookup that finds nothing must be seen to
        // clear it.
        QString descriptor = QStringLiteral("junk");
        // The alias is given in small letters with blanks around it, yet has to find RPROODS:
        // blanks are trimmed and letter case does not count. The result is both returned and
        // written to the output parameter.
        EXPECT_EQ(TNSConnectionString(QStringLiteral(" rproods "), file, QString(), descriptor, QString()), c.Descriptor) << c.Name;
        EXPECT_EQ(descriptor, c.Descriptor) << c.Name;
    }
    QString descriptor;
    // A blank alias is an error of configuration and throws, unlike an alias that is merely absent
    // from the file, which gives an empty result.
    EXPECT_THROW(TNSConnectionString(QStringLiteral("  "), file, QString(), descriptor, QString()), EOracleConfigError);
    try {
        TNSConnectionString(QStringLiteral("RPROODS"), dir.filePath(QStringLiteral("none.ora")), QString(), descriptor, QString());
        FAIL();
    } catch (const EOracleConfigError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("\"%1\" not found in call to TNSConnectionString using configured path").arg(dir.filePath(QStringLiteral("none.ora"))));
    }
}

// Gives each test a registry file of its own in a temporary directory and an environment without
// Oracle variables, so that an Oracle client installed on the machine cannot affect the lookup
// order under test.
class OracleHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSavedTnsAdmin = qgetenv("TNS_ADMIN");
        FSavedHome = qgetenv("ORACLE_HOME");
        qunsetenv("TNS_ADMIN");
        qunsetenv("ORACLE_HOME");
        // The file is not created here, so a test starts with an empty registry.
        FRegistry = FDir.filePath(QStringLiteral("registry.ini"));
        FSavedRegistry = qgetenv(vk::platform::RegistryFileVariable);
        // From here on the registry functions work on the test's file, as they find their file
        // through this variable.
        qputenv(vk::platform::RegistryFileVariable, FRegistry.toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("TNS_ADMIN", FSavedTnsAdmin);
        qputenv("ORACLE_HOME", FSavedHome);
        // qputenv with a null array sets an empty variable, which is not the same as an unset one.
        // Variables that were unset before the test are therefore removed again.
        if (FSavedTnsAdmin.isNull())
            qunsetenv("TNS_ADMIN");
        if (FSavedHome.isNull())
            qunsetenv("ORACLE_HOME");
        qputenv(vk::platform::RegistryFileVariable, FSavedRegistry);
    }
    // Writes below HKEY_LOCAL_MACHINE\SOFTWARE, so a test names just the part from ORACLE or
    // WOW6432Node on.
    void Value(const char* AKey, const char* AName, const QString& AValue)
    {
        vk::platform::RegistryWriteString(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\") + QLatin1String(AKey), QLatin1String(AName), AValue);
    }
    QTemporaryDir FDir;
    QString FRegistry;
    QByteArray FSavedTnsAdmin, FSavedHome, FSavedRegistry;
};

// Walks through the sources of the tnsnames.ora path by adding or removing one at a time. The
// order of the steps matters, since each expectation depends on what the earlier ones left set.
TEST_F(OracleHome, RegistryHomesAndTheClientsVariables)
{
    QString version, base;
    EXPECT_THROW(GetOracleBase(version, base), EOracleConfigError);  // nothing at all
    try {
        TNSNamesFileName(QString(), QString());
        ADD_FAILURE() << "found";
    } catch (const EOracleConfigError& e) {
        // The message lists every way to point the connector at the database.
        for (const char* way : {"TnsAdmin", "ORACLE_HOME", "TNS_ADMIN", "Environment=", "\"dbhostname\"", "OdbcConnectionString"})
            EXPECT_TRUE(e.Message().contains(QLatin1String(way))) << way << ": " << e.Message().toStdString();
    }
    // The registry layer's TNS directory, whatever the environment.
    vk::platform::RegistryWriteString(QString::fromLatin1(vk::platform::ProductSettingsKey), QStringLiteral("TnsAdmin"),
                                      QStringLiteral("/etc/kestrel-rpro9/oracle"));
    EXPECT_EQ(TNSNamesFileName(QString(), QString()), QStringLiteral("/etc/kestrel-rpro9/oracle/tnsnames.ora"));
    // Has to go before the environment variables are tried, because this setting is consulted
    // ahead of them.
    vk::platform::RegistryDeleteValue(QString::fromLatin1(vk::platform::ProductSettingsKey), QStringLiteral("TnsAdmin"));
    // A home directory is extended by network/admin, while TNS_ADMIN, set next, already names the
    // directory itself. With both set, TNS_ADMIN wins.
    qputenv("ORACLE_HOME", "/opt/oracle/client");
    EXPECT_EQ(TNSNamesFileName(QString(), QString()), QStringLiteral("/opt/oracle/client/network/admin/tnsnames.ora"));
    qputenv("TNS_ADMIN", "/etc/oracle");
    EXPECT_EQ(TNSNamesFileName(QString(), QString()), QStringLiteral("/etc/oracle/tnsnames.ora"));

    // Brings the ORACLE key into being without a KEY_ entry below it, which is a different failure
    // from having no ORACLE key at all.
    Value("ORACLE", "inst_loc", QStringLiteral("x"));
    EXPECT_THROW(GetOracleBase(version, base), EOracleConfigError);  // ORACLE but no home key
    // KEY_A alone would do, but KEY_B comes later and replaces it. The version is what follows
    // "KEY_" in the name, and ORACLE_BASE is used as the base even though the same key also holds
    // an ORACLE_HOME.
    Value("ORACLE\\KEY_A", "ORACLE_HOME", QStringLiteral("/u01/app/oracle/OraA"));
    Value("ORACLE\\KEY_B", "ORACLE_BASE", QStringLiteral("/u01/app/oracle"));
    Value("ORACLE\\KEY_B", "ORACLE_HOME", QStringLiteral("/elsewhere/OraB"));
    GetOracleBase(version, base);
    EXPECT_EQ(version, QStringLiteral("B"));  // the later key, with ORACLE_BASE winning
    EXPECT_EQ(base, QStringLiteral("/u01/app/oracle"));
    // The path is base, version and network/admin joined. Both environment variables are still set
    // at this point, so a home found in the registry goes before them.
    EXPECT_EQ(TNSNamesFileName(QString(), QString()), QStringLiteral("/u01/app/oracle/B/network/admin/tnsnames.ora"));
    // Arguments given by the caller are used as they are, ahead of the registry.
    EXPECT_EQ(TNSNamesFileName(QStringLiteral("/base"), QStringLiteral("home1")), QStringLiteral("/base/home1/network/admin/tnsnames.ora"));

    // A home key with only ORACLE_HOME leads back to that home.
    QFile::remove(FRegistry);
    // With no ORACLE_BASE, base and version must be taken from the home's path: joined again they
    // give /u01/app/oracle/client_1. Using the key's name as the version would lead to a directory
    // called OraClient11g_home1. The key lies under WOW6432Node, which is searched as well.
    Value("WOW6432Node\\ORACLE\\KEY_OraClient11g_home1", "ORACLE_HOME", QStringLiteral("/u01/app/oracle/client_1"));
    GetOracleBase(version, base);
    EXPECT_EQ(TNSNamesFileName(base, version), QStringLiteral("/u01/app/oracle/client_1/network/admin/tnsnames.ora"));

    // Deleting the file empties the registry in one step, so the home key of the previous part
    // cannot answer the next lookup.
    QFile::remove(FRegistry);
    // The home key exists but holds neither of the two values, which has a message of its own,
    // apart from the missing keys tried earlier.
    Value("ORACLE\\KEY_C", "OTHER", QStringLiteral("x"));
    try {
        GetOracleBase(version, base);
        FAIL();
    } catch (const EOracleConfigError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Neither ORACLE_HOME nor ORACLE_BASE were found in the registry in GetOracleBase"));
    }
}

}  // namespace
