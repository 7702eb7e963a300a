#include "configurator/ConfiguratorTestSupport.h"
#include "configurator/ModalDriver.h"
#include "PeerProcess.h"
#include "RProFixture.h"
#include "TestSupport.h"

#include "fKestrel9Preview.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkQueryModel.h"

#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace testsupport;

namespace {

// A query result as text: the column names, then one list per row.
struct TTable {
    QStringList Columns;
    QList<QStringList> Rows;
};

void PrintTo(const TTable& ATable, std::ostream* AOut)
{
    *AOut << ATable.Columns.join(QLatin1Char(',')).toStdString() << " and " << ATable.Rows.size() << " rows";
}

bool operator==(const TTable& A, const TTable& B) { return A.Columns == B.Columns && A.Rows == B.Rows; }

// The configurator's query for the store, read straight from the dataset.
TTable ReadQuery(TKestrelDatabase& ADatabase, int ASbsNo, int AStoreNo)
{
    TTable table;
    TSessionGuard session(ADatabase);
    auto query = OpenQueryOnInventory(session.Connection(), ASbsNo, AStoreNo, 0, QString());
    table.Columns = query->FieldNames();
    for (; !query->Eof(); query->Next()) {
        QStringList row;
        for (int c = 0; c < table.Columns.size(); ++c)
            row << query->Value(c).toString();
        table.Rows << row;
    }
    return table;
}

// What a model shows, every row fetched.
TTable ReadGrid(QAbstractItemModel* model)
{
    while (model->canFetchMore({}))
        model->fetchMore({});
    TTable table;
    for (int c = 0; c < model->columnCount(); ++c)
        table.Columns << model->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->index(r, c).data().toString();
        table.Rows << row;
    }
    return table;
}

class Preview : public DatabaseFixture {
protected:
    void UseFixture()
    {
        Database.SetEmbeddedFile(FProgramDir + QStringLiteral("rpro.db"));
        MakeFixture(Database.EmbeddedFile(), "9.30.120", true);
    }
    // The messages of the log lines written in AArea.
    QStringList AreaMessages(const QString& AArea)
    {
        vk::EndAppLogging();
        QStringList messages;
        for (const QString& line : LogLines(LogFile(QStringLiteral("UnitTest"))))
            if (line.mid(36, 50).trimmed() == AArea)
                messages << Messages({line}).first();
        return messages;
    }
    static bool WaitBoxShown()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<vk::TVkWaitBox*>(w) && w->isVisible())
                return true;
        return false;
    }
    void ExpectFailureShown();
    // Runs the preview of a store and waits until it has ended.
    void Run(TfrmPreview& APreview, int ASbs, int AStore)
    {
        APreview.Execute(Database, ASbs, AStore);
        EXPECT_TRUE(QTest::qWaitFor([&APreview] { return !APreview.Busy(); }, 30000)) << "the preview did not end";
    }

    TRecordingMessenger FMessages;
};

TEST_F(Preview, ShowsTheStoresRowsAsTheQueryReadsThemUnderItsCaption)
{
    UseFixture();
    struct Case {
        int Sbs;
        int Store;
        QString Caption;
    };
    const Case cases[] = {{1, 3, QStringLiteral("Subsidiary 1   Store 3")},
                          {1, 1, QStringLiteral("Subsidiary 1   Store 1")},
                          {2, 1, QStringLiteral("Subsidiary 2   Store 1")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Caption.toStdString());
        const TTable expected = ReadQuery(Database, c.Sbs, c.Store);
        ASSERT_FALSE(expected.Rows.isEmpty());
        TfrmPreview preview;
        EXPECT_EQ(preview.windowTitle(), QStringLiteral("Preview of Exported Items"));
        TTable shown;
        TTable grid;  // under the names the grid gives the columns, and "Sent"
        QString caption;
        bool waitBoxGone = false;
        int sessions = 0;
        TModalDriver driver([&](QWidget* AModal) {
            caption = AModal->windowTitle();
            shown = ReadGrid(preview.DataSource1);
            grid = ReadGrid(preview.DBGrid1->model());
            waitBoxGone = !WaitBoxShown();
            sessions = Database.SessionRefCount();
            QTest::keyClick(preview.DBGrid1, Qt::Key_Escape);
        });
        Run(preview, c.Sbs, c.Store);
        ASSERT_TRUE(driver.Ran());
        EXPECT_FALSE(driver.TimedOut());
        EXPECT_EQ(caption, c.Caption);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(grid.Columns, QStringList({QStringLiteral("Item SID"), QStringLiteral("UPC"), QStringLiteral("Local UPC"),
                                             QStringLiteral("On hand"), QStringLiteral("Committed"), QStringLiteral("Available"),
                                             QStringLiteral("Sent")}));
        ASSERT_EQ(grid.Rows.size(), expected.Rows.size());
        for (int r = 0; r < grid.Rows.size(); ++r)
            EXPECT_EQ(grid.Rows[r].mid(0, 6), expected.Rows[r]) << r;
        EXPECT_TRUE(waitBoxGone);
        EXPECT_EQ(sessions, 1);  // held while the window is shown
        EXPECT_EQ(Database.SessionRefCount(), 0);
        EXPECT_EQ(Database.Session(), nullptr);
        EXPECT_EQ(preview.DataSource1->rowCount(), 0);
        EXPECT_FALSE(preview.DataSource1->HasQuery());
    }
    // The hand-worked store 3: item 101 alone, 7 on hand, none committed.
    const TTable store3 = ReadQuery(Database, 1, 3);
    ASSERT_EQ(store3.Rows.size(), 1);
    EXPECT_EQ(store3.Columns.last().toLower(), QStringLiteral("availqty"));
    EXPECT_EQ(store3.Rows[0].first(), QStringLiteral("101"));
    EXPECT_EQ(store3.Rows[0].last().toDouble(), 7.0);

    EXPECT_EQ(FMessages.Texts(QStringLiteral("wait")), QStringList(3, QStringLiteral("Loading preview, please wait...")));
    EXPECT_EQ(FMessages.Texts(QStringLiteral("message")), QStringList());
    EXPECT_EQ(FMessages.Texts(QStringLiteral("error")), QStringList());
    const QStringList log = AreaMessages(QStringLiteral("TfrmPreviewExecute"));
    EXPECT_EQ(log, QStringList({QStringLiteral("BEGIN"), QStringLiteral("END"), QStringLiteral("BEGIN"), QStringLiteral("END"),
                                QStringLiteral("BEGIN"), QStringLiteral("END")}));
}

// The grid says what the batch sends: an available quantity below 0 goes out as 0.
TEST_F(Preview, TheSentColumnHoldsTheQuantityTheBatchCarries)
{
    UseFixture();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Database.EmbeddedFile().toUtf8().constData(), &db), SQLITE_OK);
    Exec(db, QStringLiteral("update invn_sbs_qty set qty = -1 where item_sid = 101 and store_no = 3"));
    sqlite3_close(db);
    TfrmPreview preview;
    TTable grid;
    QString note;
    TModalDriver driver([&](QWidget*) {
        grid = ReadGrid(preview.DBGrid1->model());
        note = preview.Label1->text();
        QTest::keyClick(preview.DBGrid1, Qt::Key_Escape);
    });
    Run(preview, 1, 3);
    ASSERT_TRUE(driver.Ran());
    ASSERT_EQ(grid.Rows.size(), 1);
    const qsizetype available = grid.Columns.indexOf(QStringLiteral("Available"));
    ASSERT_GE(available, 0);
    EXPECT_EQ(grid.Rows[0][available].toDouble(), -1.0);
    EXPECT_EQ(grid.Columns.last(), QStringLiteral("Sent"));
    EXPECT_EQ(grid.Rows[0].last(), QStringLiteral("0"));
    EXPECT_TRUE(note.contains(QStringLiteral("\"Sent\""))) << note.toStdString();
}

// Execute returns at once: the query opens off the window's thread while a
// wait box is up, and the rows are shown once it has opened.
TEST_F(Preview, TheQueryOpensWhileTheWindowsThreadGoesOn)
{
    UseFixture();
    TfrmPreview preview;
    TModalDriver driver([&](QWidget*) { QTest::keyClick(preview.DBGrid1, Qt::Key_Escape); });
    preview.Execute(Database, 1, 1);
    EXPECT_TRUE(preview.Busy());
    EXPECT_TRUE(WaitBoxShown());
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, 30000));
    EXPECT_TRUE(driver.Ran());
    EXPECT_FALSE(WaitBoxShown());
    EXPECT_EQ(Database.SessionRefCount(), 0);
}

TEST_F(Preview, AStoreWithoutItemsIsToldAndNoWindowIsShown)
{
    UseFixture();
    struct Case {
        int Sbs;
        int Store;
        QString Caption;
    };
    // Store 4 is closed and holds nothing; -999 stands for a store number that did not read.
    const Case cases[] = {{1, 4, QStringLiteral("Subsidiary 1   Store 4")},
                          {1, -999, QStringLiteral("Subsidiary 1   Store -999")},
                          {-999, -999, QStringLiteral("Subsidiary -999   Store -999")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Caption.toStdString());
        FMessages.Shown.clear();
        TfrmPreview preview;
        TModalDriver driver([](QWidget* AModal) { AModal->close(); }, 2000);
        Run(preview, c.Sbs, c.Store);
        EXPECT_FALSE(driver.Ran());
        EXPECT_EQ(preview.windowTitle(), c.Caption);
        EXPECT_EQ(FMessages.Texts(QStringLiteral("wait")), QStringList{QStringLiteral("Loading preview, please wait...")});
        EXPECT_EQ(FMessages.Texts(QStringLiteral("message")), QStringList{QStringLiteral("No inventory found for that store")});
        EXPECT_FALSE(WaitBoxShown());
        EXPECT_EQ(Database.SessionRefCount(), 0);
        EXPECT_EQ(Database.Session(), nullptr);
    }
}

TEST_F(Preview, EscapeWithoutAShiftKeyCloses)
{
    UseFixture();
    struct Case {
        const char* Name;
        bool OnGrid;  // else the key goes to the window itself
        Qt::KeyboardModifiers Shift;
        bool Closes;
    };
    const Case cases[] = {{"grid, Escape", true, Qt::NoModifier, true},
                          {"grid, Shift+Escape", true, Qt::ShiftModifier, false},
                          {"grid, Ctrl+Escape", true, Qt::ControlModifier, false},
                          {"window, Escape", false, Qt::NoModifier, true},
                          {"window, Shift+Escape", false, Qt::ShiftModifier, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmPreview preview;
        bool open = true;
        TModalDriver driver([&](QWidget*) {
            QWidget* target = c.OnGrid ? static_cast<QWidget*>(preview.DBGrid1) : &preview;
            QTest::keyClick(target, Qt::Key_Escape, c.Shift);
            QCoreApplication::processEvents();
            open = preview.isVisible();
            if (open)
                QTest::keyClick(preview.DBGrid1, Qt::Key_Escape);
        });
        Run(preview, 1, 1);
        ASSERT_TRUE(driver.Ran());
        EXPECT_FALSE(driver.TimedOut());
        EXPECT_EQ(open, !c.Closes);
        EXPECT_FALSE(preview.isVisible());
    }
}

// A failure is logged under the window's Execute and shown; nothing stays
// open and the session count is back to zero.
void Preview::ExpectFailureShown()
{
    TfrmPreview preview;
    TModalDriver driver([](QWidget* AModal) { AModal->close(); }, 2000);
    Run(preview, 1, 1);
    EXPECT_FALSE(driver.Ran());
    EXPECT_FALSE(WaitBoxShown());
    EXPECT_EQ(Database.SessionRefCount(), 0);
    EXPECT_EQ(Database.Session(), nullptr);
    ASSERT_EQ(FMessages.Texts(QStringLiteral("error")).size(), 1);
    EXPECT_FALSE(FMessages.Texts(QStringLiteral("error"))[0].isEmpty());
    EXPECT_EQ(AreaMessages(QStringLiteral("TfrmPreviewExecute")), QStringList{QStringLiteral("BEGIN")});  // no END
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("EDatabaseError in TfrmPreviewExecute: "))) << log.toStdString();
}

TEST_F(Preview, AMissingDatabaseFileIsShown)
{
    Database.SetEmbeddedFile(FProgramDir + QStringLiteral("missing.db"));
    ExpectFailureShown();
}

TEST_F(Preview, AQueryThatFailsAfterTheSessionWasTakenIsShownAndTheSessionReleased)
{
    UseFixture();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Database.EmbeddedFile().toUtf8().constData(), &db), SQLITE_OK);
    Exec(db, QStringLiteral("drop table invn_sbs_qty"));
    sqlite3_close(db);
    ExpectFailureShown();
}

TEST_F(Preview, RowsAreFetchedAsTheGridScrollsToThem)
{
    Database.SetEmbeddedFile(FProgramDir + QStringLiteral("big.db"));
    QProcess make;
    make.start(PeerPython(), {QStringLiteral(KESTREL_SCRIPTS_DIR "/make_sample_db.py"), Database.EmbeddedFile(),
                              QStringLiteral("--items"), QStringLiteral("3000"), QStringLiteral("--stores"), QStringLiteral("1")});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const qsizetype total = ReadQuery(Database, 1, 1).Rows.size();
    TfrmPreview preview;
    const int chunk = preview.DataSource1->Chunk();
    ASSERT_GT(total, 3 * chunk);

    int first = 0, scrolled = 0, last = 0;
    TModalDriver driver([&](QWidget*) {
        QAbstractItemModel* model = preview.DBGrid1->model();
        first = model->rowCount();
        preview.DBGrid1->scrollToBottom();
        QCoreApplication::processEvents();
        scrolled = model->rowCount();
        for (int i = 0; i < total && model->canFetchMore({}); ++i) {
            preview.DBGrid1->scrollToBottom();
            QCoreApplication::processEvents();
        }
        last = model->rowCount();
        QTest::keyClick(preview.DBGrid1, Qt::Key_Escape);
    });
    Run(preview, 1, 1);
    ASSERT_TRUE(driver.Ran());
    EXPECT_EQ(first, chunk);
    EXPECT_EQ(scrolled, 2 * chunk);
    EXPECT_EQ(last, total);
    EXPECT_EQ(Database.SessionRefCount(), 0);
}

TEST_F(Preview, ARowThatFailsToReadEndsTheFetchingKeepsWhatWasReadAndIsTold)
{
    UseFixture();
    TSessionGuard session(Database);
    // SQLite fails on the overflow only when it reaches row 300.
    auto query = std::make_unique<TKestrelDataset>(Database.Session());
    query->SetSQL(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) "
                                 "select i, case when i = 300 then abs(-9223372036854775807 - 1) else i end as v from n"));
    query->Open();
    vk::TVkQueryModel model(nullptr, 256);
    QStringList told;
    QObject::connect(&model, &vk::TVkQueryModel::FetchFailed, [&](const QString& AMessage) { told << AMessage; });
    model.SetQuery(std::move(query));
    EXPECT_EQ(model.rowCount(), 256);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("v"));
    model.fetchMore();
    EXPECT_EQ(model.rowCount(), 299);
    EXPECT_EQ(model.index(298, 1).data().toInt(), 299);
    EXPECT_FALSE(model.canFetchMore());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("overflow"))) << told[0].toStdString();
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    model.Clear();
}

}  // namespace
