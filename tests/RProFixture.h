#pragma once
// A small Retail Pro database whose quantities are worked out by hand. For
// subsidiary 1, stores 1, 2 and 3 (item: on hand / committed / available):
//   101 (UPC U101, local L101, vendor ACME): 22 / 9 / 13 (store 1: 10/5/5, store 2: 5/4/1, store 3: 7/0/7)
//   102 (no UPC, local L102, vendor BETA):    3 / 1 / 2
//   103 inactive in the subsidiary:           never read
//   104 (UPC U104, no local UPC, ACME):       1 / 0 / 1 (and 100 on hand in subsidiary 2, store 1)

#include "ProgramObjects.h"
#include "TestSupport.h"
#include "uKestrelStartUp.h"
#include "uKestrelConfigStore.h"

#include <QDate>
#include <QProcess>

#include <sqlite3.h>

namespace testsupport {

inline QString SchemaText(bool ALocalUpc)
{
    QString schema = ReadText(QStringLiteral(KESTREL_SCRIPTS_DIR "/rpro_schema.sql"));
    if (!ALocalUpc)
        schema.replace(QStringLiteral("  local_upc text,\n"), QString())
            .replace(QStringLiteral(" (sbs_no, vend_code, local_upc)"), QStringLiteral(" (sbs_no, vend_code)"));
    return schema;
}

inline void Exec(sqlite3* ADb, const QString& ASql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(ADb, ASql.toUtf8().constData(), nullptr, nullptr, &error);
    ASSERT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << ASql.toStdString();
}

inline void MakeFixture(const QString& APath, const char* AVersion, bool ALocalUpc)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(APath.toUtf8().constData(), &db), SQLITE_OK);
    Exec(db, SchemaText(ALocalUpc));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString sbsColumns = ALocalUpc ? QStringLiteral("item_sid, sbs_no, local_upc, vend_code, active")
                                         : QStringLiteral("item_sid, sbs_no, vend_code, active");
    auto sbs = [&](int sid, int no, const char* local, const char* vendor, int active) {
        return ALocalUpc ? QStringLiteral("insert into invn_sbs (%1) values (%2, %3, %4, '%5', %6);")
                               .arg(sbsColumns).arg(sid).arg(no)
                               .arg(local ? QStringLiteral("'%1'").arg(QLatin1String(local)) : QStringLiteral("null"))
                               .arg(QLatin1String(vendor)).arg(active)
                         : QStringLiteral("insert into invn_sbs (%1) values (%2, %3, '%4', %5);")
                               .arg(sbsColumns).arg(sid).arg(no).arg(QLatin1String(vendor)).arg(active);
    };
    Exec(db, QStringLiteral(
                 "insert into version values (0, 'RPRO9_SCHEMA', '%1'), (1, 'RPRO9', '%1');"
                 "insert into subsidiary values (1, 'Main'), (2, 'Other');"
                 "insert into store values (1, 1, 'S1', 'One', 1), (1, 2, 'S2', 'Two', 1), (1, 3, 'S3', 'Three', 1),"
                 " (1, 4, 'S4', 'Closed', 0), (2, 1, 'O1', 'Other one', 1);"
                 "insert into controller values (1, 1, 2, 1), (2, 1, 1, 0);"
                 "insert into vendor values ('ACME', 'Acme', 1, null), ('BETA', 'Beta', 1, 0), ('OLD', 'Old', 1, 1),"
                 " ('GONE', 'Gone', 0, null), ('AXE', 'Axe', 1, 0);"
                 "insert into inventory values (101, 'U101', 'A'), (102, null, 'B'), (103, 'U103', 'C'), (104, 'U104', 'D');"
                 "insert into invn_sbs_qty values (101, 1, 1, 10), (101, 1, 2, 5), (101, 1, 3, 7), (102, 1, 1, 3),"
                 " (102, 1, 2, 0), (103, 1, 1, 50), (104, 1, 1, 1), (104, 2, 1, 100);"
                 // customer orders: only so1, so5 and so9 are open for subsidiary 1
                 "insert into so values (1, 1, 1, 0, 0, 1, null), (2, 1, 1, 3, 0, 1, null), (3, 1, 1, 1, 0, 1, '2000-01-01 00:00:00'),"
                 " (4, 1, 2, 2, 1, 1, null), (5, 1, 2, 0, 2, 1, '2099-12-31 00:00:00'), (6, 1, 1, 0, 0, 0, null),"
                 " (7, 2, 1, 0, 0, 1, null), (8, 1, 3, 0, 0, null, null), (9, 1, 1, 0, 0, 1, '%2');"
                 "insert into so_item values (1, 1, 101, 4, 1), (1, 2, 102, 2, 2), (2, 1, 101, 5, 0), (3, 1, 101, 6, 0),"
                 " (4, 1, 101, 7, 0), (5, 1, 101, 2, null), (6, 1, 101, 9, 0), (7, 1, 101, 8, 0), (8, 1, 101, 3, 0),"
                 " (9, 1, 102, 1, 0);"
                 // transfer orders: to1 (to another store) and to3 are open
                 "insert into tord values (1, 1, 1, 0, 1), (2, 1, 1, 1, 1), (3, 1, 2, null, 1), (4, 1, 3, 0, 0), (5, 1, 1, 0, 1);"
                 "insert into tord_item values (1, 1, 101), (2, 1, 101), (3, 1, 101), (4, 1, 101), (5, 1, 102);"
                 "insert into tord_qty values (1, 1, 2, 3, 1), (1, 1, 1, 4, 0), (2, 1, 3, 5, 0), (3, 1, 1, 2, 0),"
                 " (4, 1, 1, 6, 0), (5, 1, 2, 3, 3);")
                 .arg(QLatin1String(AVersion), today));
    for (const QString& row : {sbs(101, 1, "L101", "ACME", 1), sbs(102, 1, "L102", "BETA", 1), sbs(103, 1, "L103", "BETA", 0),
                               sbs(104, 1, nullptr, "ACME", 1), sbs(104, 2, "L104", "ACME", 1)})
        Exec(db, row);
    sqlite3_close(db);
}

// The ODBC connection string that reaches an SQLite Retail Pro database the
// way production reaches Oracle: through unixODBC and a real ODBC driver
// (Debian's SQLite ODBC driver, registered as "SQLite3"), which loads the
// Oracle dialect into its connection. StepAPI reads rows as they are asked
// for; NoCreat keeps a wrong path from becoming a new empty database.
inline QString SqliteOdbcConnectionString(const QString& APath)
{
    return QStringLiteral("Driver=SQLite3;Database=%1;LoadExt=%2;StepAPI=1;NoCreat=1").arg(APath, QStringLiteral(KESTREL_DIALECT_MODULE));
}

// A Retail Pro database of AItems items generated by scripts/make_sample_db.py
// (3 stores in each of 2 subsidiaries, 20 vendors), whose vendor V001 is
// renamed O'V001 so that a vendor code holds a quote.
inline void MakeSampleDatabase(const QString& APath, int AItems, const char* AVersion = "9.30.120", bool ALocalUpc = true)
{
    QStringList args = {QStringLiteral(KESTREL_SCRIPTS_DIR "/make_sample_db.py"), APath, QStringLiteral("--items"), QString::number(AItems),
                        QStringLiteral("--subsidiaries"), QStringLiteral("2"), QStringLiteral("--version"), QLatin1String(AVersion)};
    if (!ALocalUpc)
        args << QStringLiteral("--no-local-upc");
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"), args);
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(APath.toUtf8().constData(), &db), SQLITE_OK);
    Exec(db, QStringLiteral("update invn_sbs set vend_code = 'O''V001' where vend_code = 'V001';"
                            "update vendor set vend_code = 'O''V001' where vend_code = 'V001';"));
    sqlite3_close(db);
}

// The three variants of the inventory query, each with the Retail Pro
// version and local UPC column that select it.
struct TInventoryVariant {
    const char* Version;
    bool LocalUpc;
    const char* Variant;
};
inline constexpr TInventoryVariant InventoryVariants[] = {
    {"9.30.120", true, "sqlSelectInventoryOracle11"}, {"9.20.1", true, "sqlSelectInventory764"}, {"9.20.1", false, "sqlSelectInventory760"}};

// A program directory for tests that open database sessions: settings and a
// database of their own for each test, support notices of failed sessions
// sent to a port where nobody listens, and a test log.
class DatabaseFixture : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        SendSupportNoticesTo(FreePort());
        StartTestLog();
    }
};

}  // namespace testsupport
