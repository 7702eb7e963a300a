/*
 * Drives the configurator's window through its own controls and checks what it shows, what it asks
 * and what lands in the configuration file; the last test starts the built program as a separate
 * process. A window test usually writes a file with WriteConfig, opens the window, edits boxes
 * through Ui() or StoreRow(), presses Save and reads the file back with ConfigValue. Store,
 * ConnectorSettings, Database and FWindow are shared by the steps of a test, so the file has to be
 * written before the window opens. A test that reads message boxes creates its TRecordingMessenger
 * before Open(), since the start-up already shows some. Loops that open the window repeatedly drop
 * it with FWindow.reset() at the end of the pass.
 */
#include "configurator/ConfiguratorTestSupport.h"
#include "uKestrelStartUp.h"
#include "RProFixture.h"
#include "TestSupport.h"
#include "SampleJournal.h"
#include "fKestrelHistoryTab.h"
#include <QDir>
#include <QTest>

#include "dVkStatus.h"
#include "fKestrel9Config.h"
#include "fKestrelInventoriesTab.h"
#include "fKestrelClientIDGrid.h"
#include "fKestrelVendorFilterTab.h"
#include "fKestrelAdvancedTab.h"
#include "fKestrelEndPointsTab.h"
#include "fKestrelSchedulePanel.h"
#include "uKestrelGridPanels.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkControlGrid.h"
#include "uVkDateTime.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

using namespace kestrel;
using namespace testsupport;

namespace {

// The first paragraph of the error box. Tests cut the box's text at the first empty line before
// comparing, because the driver's reason follows there.
const QString DatabaseDown = QStringLiteral("Unable to connect to Oracle database -- please contact tech support");

class ConfigWindow : public ConfigWindowFixture {
protected:
    // Writes a configuration file holding AAssignments (key, file text) and
    // forgets it again, as a program start finds it.
    void WriteConfig(const QVector<std::pair<QString, QString>>& AAssignments)
    {
        // The order counts: the values go into the settings, then into the file, and then the
        // settings are reset. Without the reset the window could show values left in memory, and a
        // test would pass even if nothing was read from the file.
        Store.SetConfigValues(AAssignments);
        Store.SaveConfig();
        Store.ResetConnectorSettings();
    }
    QByteArray ConfigBytes() const { return ReadBytes(ConfigFilePath()); }
    // Looks the key up in the file itself, not in the settings. ScrambleConfigBytes both makes and
    // undoes the stored form, so the same call gives readable text here. The first line starting
    // with the key and '=' wins, and everything behind that first '=' is returned:
    // "clientids=1.1=ABC;" gives "1.1=ABC;".
    QString ConfigValue(const QString& AKey) const
    {
        const QString text = QString::fromLatin1(ScrambleConfigBytes(ConfigBytes()));
        for (const QString& line : text.split(QStringLiteral("\r\n")))
            if (line.startsWith(AKey + QLatin1Char('=')))
                return line.mid(AKey.size() + 1);
        // A marker instead of an empty string, so that an absent key and a key stored without a
        // value do not compare equal.
        return QStringLiteral("<missing>");
    }
    TfrmKestrelConfig& Open() { return OpenWindow(); }
    // Gives the vendor rows in grid order, a ticked one with "+" behind its code: a ticked BETA
    // reads "BETA+". A comparison with the list thus checks codes, ticks and order at once.
    QStringList ShownVendors() const
    {
        QStringList shown;
        const auto& vendors = Ui().Get<vk::TControlGrid>("grdVendors");
        for (int i = 0; i < vendors.PanelCount(); ++i) {
            // The cast is unchecked: it relies on this grid holding TVendorPanel rows and nothing
            // else.
            const auto* row = static_cast<TVendorPanel*>(vendors.GetPanel(i));
            shown << row->lblVendCode->text() + (row->cbSelected->isChecked() ? QStringLiteral("+") : QString());
        }
        return shown;
    }
    // The vendors are still being read when the click returns, so this waits until the window is
    // done. A test that wants to look at the window in between has to click the button itself.
    void ChooseLetter(const QString& ALetter)
    {
        ClickAndWait(*FWindow, &LetterButton(ALetter));
    }
    // Reaches the rows shown at the moment. A code that is not in the grid changes nothing and
    // reports nothing, so the right letter must have been chosen before.
    void TickVendor(const QString& ACode, bool ATicked)
    {
        const auto& vendors = Ui().Get<vk::TControlGrid>("grdVendors");
        for (int i = 0; i < vendors.PanelCount(); ++i) {
            auto* row = static_cast<TVendorPanel*>(vendors.GetPanel(i));
            if (row->lblVendCode->text() == ACode)
                row->cbSelected->setChecked(ATicked);
        }
    }
    // The letter button of the vendor filter with ALetter on it.
    QPushButton& LetterButton(const QString& ALetter) const
    {
        // Builds the object name, "A" giving "btnVendorFilterA". The byte array is a temporary
        // that lives until the end of this statement, so the name is valid for the whole call.
        return Ui().Button(QStringLiteral("btnVendorFilter%1").arg(ALetter).toLatin1().constData());
    }
    QString FilterChar() const { return Ui().Get<TVendorFilterTab>("VendorFilter").FilterChar(); }
    // Presses the real button, so a disabled one saves nothing and the window has to be idle. The
    // tests read the file right afterwards and so rely on the save being finished when the click
    // returns.
    void Save() { QTest::mouseClick(&Ui().Button("btnSave"), Qt::LeftButton); }
};

}  // namespace

// Opening and saving must give back the same file, line for line, whatever the window could or
// could not load. Values another process wrote while the window was open must survive too,
// although the window read the file before that.
TEST_F(ConfigWindow, SaveWithoutEditsChangesNothing)
{
    // Values that a careless save would alter: store 9.9 is not among the stores of the database,
    // and 600000 ms has to pass through a box that shows hours and minutes.
    const QVector<std::pair<QString, QString>> stored = {
        {QStringLiteral("clientids"), QStringLiteral("1.1=ABC;a@example.com|1.3=DEF;|9.9=GONE;")},
        {QStringLiteral("vendors"), QStringLiteral("ACME=TRUE")},
        {QStringLiteral("usevendorfilters"), QStringLiteral("True")},
        {QStringLiteral("scanscheduling"), QStringLiteral("0")},
        {QStringLiteral("scaninterval"), QStringLiteral("600000")},
        {QStringLiteral("mondaytime1"), QStringLiteral("12:00 AM")},
        {QStringLiteral("dbconnectdelay"), QStringLiteral("45")},
        {QStringLiteral("lastsuccessfulupload"), QStringLiteral("2026-01-02 03:04:05.000")},
    };
    struct Case {
        const char* name;
        bool databaseDown;
        // What the service writes while the window is open.
        QVector<std::pair<QString, QString>> serviceWrites;
    };
    const Case cases[] = {
        {"database reachable", false, {}},
        {"database down, client IDs stored", true, {}},
        {"the service recorded an upload meanwhile", false,
         {{QStringLiteral("lastsuccessfulupload"), QStringLiteral("2026-12-01 08:00:00.000")},
          {QStringLiteral("lastquery"), QStringLiteral("2026-12-01 07:59:00.000")}}},
        {"the service took up a run request meanwhile", false, {{QStringLiteral("runimmediate"), QStringLiteral("0")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each pass, since the pass before may have left the other path in place. A file
        // that does not exist stands for a database that is down.
        Database.SetEmbeddedFile(c.databaseDown ? FProgramDir + QStringLiteral("missing.db") : FDatabase);
        QVector<std::pair<QString, QString>> assignments = stored;
        // The case is recognised by the words "run request" in its name. If the name is changed
        // without them, no request is pending and the case no longer checks that a request taken
        // up stays at 0.
        if (QString::fromLatin1(c.name).contains(QLatin1String("run request")))
            assignments.push_back({QStringLiteral("runimmediate"), QStringLiteral("1")});
        WriteConfig(assignments);
        TRecordingMessenger messages;
        TfrmKestrelConfig& window = Open();
        EXPECT_EQ(window.StoresLoaded(), !c.databaseDown);
        const QStringList errors = messages.Texts(QStringLiteral("error"));
        ASSERT_EQ(errors.size(), c.databaseDown ? 1 : 0);
        if (c.databaseDown) {
            EXPECT_EQ(errors.first().section(QStringLiteral("\n\n"), 0, 0), DatabaseDown);
        }
        // 600000 ms are 10 minutes, shown as 0:10. This holds with the database down as well,
        // since the interval comes from the file.
        EXPECT_EQ(Ui().Get<QTimeEdit>("spnScanInterval").time(), QTime(0, 10));

        // The test plays the service: it sets the values and hands just their keys to
        // SaveConfigKeys, while the window is already open.
        if (!c.serviceWrites.isEmpty()) {
            Store.SetConfigValues(c.serviceWrites);
            QStringList keys;
            for (const auto& [key, value] : c.serviceWrites)
                keys << key;
            Store.SaveConfigKeys(keys);
        }
        // Read after the service's write, so the comparison below asks Save to keep the service's
        // values and not to put back those from the time the window opened.
        const QByteArray before = ConfigBytes();
        Save();
        // Compares the readable lines in their order, so a line that moved counts as a change too.
        EXPECT_EQ(QString::fromLatin1(ScrambleConfigBytes(ConfigBytes())).split(QStringLiteral("\r\n")),
                  QString::fromLatin1(ScrambleConfigBytes(before)).split(QStringLiteral("\r\n")));
        EXPECT_EQ(ConfigValue(QStringLiteral("scaninterval")), QStringLiteral("600000"));
        // Without a database there are no store rows to take the client IDs from. Save must then
        // leave the stored list alone, and the status line has to tell the administrator so.
        if (c.databaseDown) {
            const QString status = Ui().Text("lblStatus");
            EXPECT_TRUE(status.contains(QStringLiteral("client IDs were kept"))) << status.toStdString();
        }
        // Destroys the window while messages still exists, and makes room for the window of the
        // next case.
        FWindow.reset();
    }
}

// Types entries into one time box, ending each with Return, and checks that it either turns into
// the form "hh:mm AM/PM" or stays as typed with a message. Then Save is tried with a bad entry,
// with a mended one and with an emptied box.
TEST_F(ConfigWindow, TimeEntriesAreNormalisedOrRefusedWithTheBoxNamedOnSave)
{
    struct Case {
        const char* typed;
        const char* shown;    // the box's text afterwards
        const char* refused;  // the text the message shows, or nullptr
    };
    // Without AM or PM the entry is read on the 24-hour clock: "21:15" becomes "09:15 PM", "00:05"
    // becomes "12:05 AM" and "12:30" is half past noon. An hour above 12 together with a suffix is
    // refused, as in "14:05 pm". The message shows the entry partly put in form, "1:5" as "01:5"
    // and "09:75" as "09:75 AM", while the box keeps what was typed.
    const Case cases[] = {
        {"9:30", "09:30 AM", nullptr},
        {"9:30pm", "09:30 PM", nullptr},
        {"21:15", "09:15 PM", nullptr},
        {"00:05", "12:05 AM", nullptr},
        {"12:30", "12:30 PM", nullptr},
        {"12:30 pm", "12:30 PM", nullptr},
        {"12:00 am", "12:00 AM", nullptr},
        {"07:45   am", "07:45 AM", nullptr},
        {"", "", nullptr},
        {"14:05 pm", "14:05 pm", "14:05 PM"},
        {"14:05 am", "14:05 am", "14:05 AM"},
        {"24:00", "24:00", "24:00"},
        {"930", "930", "930"},
        {"1:5", "1:5", "01:5"},
        {"07:45 XM", "07:45 XM", "07:45 XM"},
        {"09:75", "09:75", "09:75 AM"},
    };
    // Mode 1 is the schedule by weekly times. In mode 0 their panel is hidden and the box could
    // not be used as an administrator would.
    WriteConfig({{QStringLiteral("scanscheduling"), QStringLiteral("1")}});
    TRecordingMessenger messages;
    TfrmKestrelConfig& window = Open();
    QLineEdit* box = &Ui().Box("edtMondayTime1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        messages.Shown.clear();
        // keyClicks types at the cursor and would otherwise add to the text the case before left
        // in the box.
        box->clear();
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        // Return ends the entry, which is the moment the box checks and rewrites its text.
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.shown));
        if (c.refused)
            EXPECT_EQ(messages.Texts(QStringLiteral("message")),
                      QStringList{QStringLiteral("Invalid date time entered: \"%1\"").arg(QLatin1String(c.refused))});
        else
            EXPECT_TRUE(messages.Shown.isEmpty());
    }

    // A refused entry stops Save, which names the box; nothing is written.
    const QByteArray before = ConfigBytes();
    // setText does not count as finishing an edit, so no message has appeared yet and Save is the
    // first to meet this entry.
    box->setText(QStringLiteral("25:00"));
    messages.Shown.clear();
    Save();
    EXPECT_EQ(ConfigBytes(), before);
    ASSERT_EQ(messages.Texts(QStringLiteral("message")).size(), 1);
    // The administrator may be on another tab, so the message has to name the box in words.
    EXPECT_TRUE(messages.Texts(QStringLiteral("message"))[0].contains(QStringLiteral("Monday, time 1")));
    // Mended, it is saved; an emptied box stores no time.
    box->setText(QStringLiteral("9:05 pm"));
    Ui().Box("edtSundayTime1").clear();
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("mondaytime1")), QStringLiteral("09:05 PM"));
    // Reset and loaded again, so that the value comes from the file. The emptied box must read
    // back as no time, which differs from midnight, a valid entry.
    Store.ResetConnectorSettings();
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_EQ(ConnectorSettings.WeeklyTimes[0][0], NoScheduleTime);
    // Close is never held back by a refused box.
    box->setText(QStringLiteral("99:99"));
    // Escape closes the window even though the box now holds a time that Save would refuse.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// A refused Save shows the bad box and leaves the mode the administrator
// chose; an invalid entry gets the focus back, so the next key lands in it.
TEST_F(ConfigWindow, ARefusedTimeKeepsTheChosenModeAndTheFocus)
{
    WriteConfig({{QStringLiteral("scanscheduling"), QStringLiteral("0")}});
    TRecordingMessenger messages;
    TfrmKestrelConfig& window = Open();
    // The bad time is typed while the interval mode still shows this box. Choosing the times then
    // hides it, so Save meets a refused entry the administrator cannot see.
    Ui().Type("edtSleepBegin", QStringLiteral("25:00"));
    Ui().Get<QRadioButton>("rbTimes").setChecked(true);
    EXPECT_TRUE(Ui().Box("edtSleepBegin").isHidden());
    Save();
    ASSERT_EQ(messages.Texts(QStringLiteral("message")).size(), 1);
    EXPECT_TRUE(messages.Texts(QStringLiteral("message"))[0].contains(QStringLiteral("the start of the sleep period")));
    // Save has to show the hidden box without switching the mode back: the times stay chosen and
    // their panel stays visible next to the box.
    EXPECT_TRUE(Ui().Get<QRadioButton>("rbTimes").isChecked());
    EXPECT_FALSE(Ui().Box("edtSleepBegin").isHidden());
    EXPECT_FALSE(Ui().Get<QWidget>("pnlScheduleTimes").isHidden());
    Ui().Type("edtSleepBegin", QStringLiteral("11:00 PM"));
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("scanscheduling")), QStringLiteral("1"));
    EXPECT_EQ(ConfigValue(QStringLiteral("sleepbegin")), QStringLiteral("11:00 PM"));
    // After a save that went through, the box is hidden again, as the chosen mode wants it.
    EXPECT_TRUE(Ui().Box("edtSleepBegin").isHidden());

    // Tab out of a box holding an invalid time: the message, then the focus is back in the box.
    window.activateWindow();
    // Focus moves between boxes only in an active window, and activateWindow() is no more than a
    // request to the window system. Without this line the Tab below might not take the focus from
    // the box.
    QApplication::setActiveWindow(&window);
    QLineEdit* box = &Ui().Box("edtTuesdayTime1");
    box->setFocus();
    messages.Shown.clear();
    QTest::keyClicks(box, QStringLiteral("24:00"));
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(messages.Texts(QStringLiteral("message")), QStringList{QStringLiteral("Invalid date time entered: \"24:00\"")});
    // Lets pending events run, so that a focus handed back after the Tab was dealt with has
    // arrived before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.focusWidget(), box);
    // One Backspace takes "24:00" to "24:0". This shows that the key lands in the box and that the
    // text is not selected, which would have emptied it.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), QStringLiteral("24:0"));
}

// Run Immediately asks for one run: a later Save does not ask again.
TEST_F(ConfigWindow, RunImmediatelyIsRequestedOnceByThePress)
{
    WriteConfig({});
    Open();
    QTest::mouseClick(&Ui().Button("btnRunImmediate"), Qt::LeftButton);
    EXPECT_EQ(ConfigValue(QStringLiteral("runimmediate")), QStringLiteral("1"));
    // The service takes the request up.
    ConnectorSettings.RunImmediate = false;
    // Plays the service, which sets the request back to 0 in the file while the window stays open.
    Store.SaveConfigKeys({QStringLiteral("runimmediate")});
    // Another field is changed so that Save has something to write. The 12 in the file proves that
    // it wrote, and the 0 next to it that the request was not renewed.
    Ui().Type("edtUPCPadLength", QStringLiteral("12"));
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("upcpadlength")), QStringLiteral("12"));
    EXPECT_EQ(ConfigValue(QStringLiteral("runimmediate")), QStringLiteral("0"));
}

TEST_F(ConfigWindow, TheScanIntervalIsKeptUnlessChangedAndShownWithItsMinutes)
{
    WriteConfig({{QStringLiteral("scanscheduling"), QStringLiteral("0")}, {QStringLiteral("scaninterval"), QStringLiteral("600000")}});
    Open();
    auto& interval = Ui().Get<QTimeEdit>("spnScanInterval");
    EXPECT_EQ(interval.time(), QTime(0, 10));
    EXPECT_FALSE(interval.isHidden());
    EXPECT_TRUE(Ui().Get<QWidget>("pnlScheduleTimes").isHidden());
    interval.setFocus();
    // The Up key steps the selected section, here the hours. Two steps take 0:10 to 2:10, which is
    // 130 minutes of 60000 ms, or 7800000; the 10 minutes must not get lost on the way.
    interval.setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClick(&interval, Qt::Key_Up);
    QTest::keyClick(&interval, Qt::Key_Up);
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("scaninterval")), QStringLiteral("7800000"));  // 2 h 10 min
}

TEST_F(ConfigWindow, TheLastUploadTurnsRedAfterTwoDays)
{
    // A fixed time for the window's clock, so the outcome does not depend on the day the test
    // runs.
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0));
    // One day and three days lie on either side of the limit of two; the limit itself is not
    // tried.
    for (const auto& [daysAgo, red] : {std::pair{1, false}, std::pair{3, true}}) {
        SCOPED_TRACE(daysAgo);
        Database.SetEmbeddedFile(FDatabase);
        // The setting is stored in UTC, while the label is expected in local time, so the text
        // below also checks the conversion.
        WriteConfig({{QStringLiteral("lastsuccessfulupload"),
                      DateTimeToUtcText(vk::DateTimeFromQt(now.addDays(-daysAgo)))}});
        TfrmKestrelConfig& window = Open();
        // The clock can be replaced only once the window exists, and by then the label has been
        // filled by the real clock. It is therefore filled a second time.
        window.Now = [now] { return now; };
        window.ShowLastSuccessfulUpload();
        EXPECT_EQ(Ui().Text("lblLastSuccessfulUpload"),
                  QStringLiteral("Last successful upload: ") + now.addDays(-daysAgo).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
        // Compares "is it red" with the expected answer, so one line covers both cases.
        EXPECT_EQ(Ui().Label("lblLastSuccessfulUpload").palette().color(QPalette::Window) == QColor(255, 0, 0), red);
        FWindow.reset();
    }
}

// With a journal of runs, the label takes its time from the last run that
// uploaded something, not from the setting.
TEST_F(ConfigWindow, TheLastUploadComesFromTheJournalWhenThereIsOne)
{
    // Five days old and so past the limit. If the label took this setting despite the journal,
    // both its text and its "stale" mark would give it away.
    const QDateTime setting = QDateTime::currentDateTime().addDays(-5);
    WriteConfig({{QStringLiteral("lastsuccessfulupload"), DateTimeToUtcText(vk::DateTimeFromQt(setting))}});
    TRunRecord sent;
    sent.Id = QStringLiteral("sent");
    sent.Start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    sent.End = sent.Start.addSecs(42);
    sent.Outcome = QLatin1String(RunOutcomeText::Completed);
    TClientRecord abc;
    abc.ClientID = QStringLiteral("ABC");
    abc.Channels = {{QStringLiteral("FTP"), true, 10, {}, {}}};
    sent.Clients = {abc};
    // A copy of the run that sent something, moved 600 seconds later and with its one channel
    // failed. It ends after the first run, so a label that took the last run instead of the last
    // upload would show the wrong time.
    TRunRecord refused = sent;  // later, and nothing went out
    refused.Id = QStringLiteral("refused");
    refused.Start = sent.Start.addSecs(600);
    refused.End = refused.Start.addSecs(5);
    refused.Clients[0].Channels[0].Ok = false;
    QDir().mkpath(FProgramDir + QStringLiteral("logs"));
    // The file is in place before the window opens. It is named by the UTC date and holds one line
    // per ended run, the older first.
    WriteBytes(QDir(TRunJournal::DefaultDirectory()).filePath(RunJournalFileName(QDateTime::currentDateTimeUtc().date())),
               JournalLine(EndedLineObject(sent)) + JournalLine(EndedLineObject(refused)));

    Open();
    // The journal is not yet read when Open() returns, so the test waits up to 20 seconds for the
    // history tab to know an upload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ui().Get<THistoryTab>("History").LastSuccessfulUpload().isValid(); }, 20000));
    EXPECT_EQ(Ui().Text("lblLastSuccessfulUpload"),
              QStringLiteral("Last successful upload: ") + sent.End.toLocalTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
    // The upload ended about an hour ago, well inside two days, although the setting is older.
    EXPECT_FALSE(Ui().Label("lblLastSuccessfulUpload").property("stale").toBool());
}

TEST_F(ConfigWindow, StoreRowsShowAndWriteBackTheClientIDs)
{
    // The entries are out of order and partly without an e-mail address. A row must be filled by
    // its subsidiary and store number, not by its place in the list.
    WriteConfig({{QStringLiteral("clientids"), QStringLiteral("1.1=ABC;a@example.com|1.3=12345;|1.2=777|2.1=OTHER;")}});
    Open();
    ASSERT_EQ(StoreGrid().PanelCount(), 4);  // the active stores
    struct Row {
        const char* sbs;
        const char* store;
        const char* clientID;
        const char* email;
    };
    for (const Row& r : {Row{"1", "1", "ABC", "a@example.com"}, Row{"1", "2", "777", ""}, Row{"1", "3", "12345", ""},
                         Row{"2", "1", "OTHER", ""}}) {
        TClientIDPanel* row = StoreRow(QLatin1String(r.sbs), QLatin1String(r.store));
        ASSERT_NE(row, nullptr) << r.sbs << "." << r.store;
        EXPECT_EQ(row->edtClientID->text(), QLatin1String(r.clientID));
        EXPECT_EQ(row->edtEmailAddr->text(), QLatin1String(r.email));
    }
    StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->clear();
    StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtEmailAddr->setText(QStringLiteral("  b@example.com "));
    Save();
    // Store 1.1 is gone because its client ID was emptied, though its e-mail address still stood
    // there. The spaces around the new address are cut off. The entries now follow the rows and
    // not the old file, and an entry without an address keeps its ';'.
    EXPECT_EQ(ConfigValue(QStringLiteral("clientids")), QStringLiteral("1.2=777;b@example.com|1.3=12345;|2.1=OTHER;"));

    // A reload keeps what was typed and not saved.
    StoreRow(QStringLiteral("1"), QStringLiteral("3"))->edtClientID->setText(QStringLiteral("TYPED"));
    // Store 1.3 holds an unsaved text and store 1.1 an emptied box. The reload must fall back to
    // the saved or earlier value for neither of them.
    FWindow->ReloadStores();
    WaitUntilIdle(*FWindow);
    EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("3"))->edtClientID->text(), QStringLiteral("TYPED"));
    EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->text(), QString());
    // Whatever session the start-up and the reload took has been given back.
    EXPECT_EQ(Database.SessionRefCount(), 0);
}

// Mappings of stores that Retail Pro does not list (closed, gone) are shown
// greyed and can be cleared; Save writes what the grid shows. A reconnect to
// a database without active stores leaves no stale row.
TEST_F(ConfigWindow, MappingsOfStoresRetailProDoesNotListAreShownAndCanBeCleared)
{
    // Stores 8.8 and 9.9 are not in the database, and 8.8 stands between two listed ones, so the
    // grid has to move it behind the active stores.
    WriteConfig({{QStringLiteral("clientids"), QStringLiteral("1.1=ABC;|8.8=CLOSED;c@example.com|1.3=DEF;|9.9=GONE;")}});
    TRecordingMessenger messages;
    TfrmKestrelConfig& window = Open();
    ASSERT_EQ(StoreGrid().PanelCount(), 6);  // the 4 active stores, then the 2 others
    for (const auto& [sbs, store, clientID, listed] : {std::tuple{"1", "1", "ABC", true}, std::tuple{"8", "8", "CLOSED", false},
                                                      std::tuple{"9", "9", "GONE", false}}) {
        TClientIDPanel* row = StoreRow(QLatin1String(sbs), QLatin1String(store));
        ASSERT_NE(row, nullptr) << sbs << "." << store;
        EXPECT_EQ(row->edtClientID->text(), QLatin1String(clientID));
        EXPECT_EQ(row->NotInRetailPro(), !listed);
        // On a greyed row the preview and the store number are off. The client ID box stays
        // usable, as emptying it is the way to remove such a mapping.
        EXPECT_EQ(row->btnPreview->isEnabled(), listed);
        EXPECT_EQ(row->lblStoreNo->isEnabled(), listed);
        EXPECT_TRUE(row->edtClientID->isEnabled());
    }
    EXPECT_EQ(StoreRow(QStringLiteral("8"), QStringLiteral("8"))->edtEmailAddr->text(), QStringLiteral("c@example.com"));
    EXPECT_EQ(StoreRow(QStringLiteral("8"), QStringLiteral("8"))->lblStoreName->text(), QStringLiteral("not in Retail Pro"));
    StoreRow(QStringLiteral("8"), QStringLiteral("8"))->edtClientID->clear();
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("clientids")), QStringLiteral("1.1=ABC;|1.3=DEF;|9.9=GONE;"));

    // Retail Pro closes every store: the old rows go, the mappings stay as rows of their own.
    sqlite3* db = nullptr;
    // Changes the database over a connection of its own while the window is open. It is closed
    // before the reload so that it keeps no lock on the file.
    ASSERT_EQ(sqlite3_open(FDatabase.toUtf8().constData(), &db), SQLITE_OK);
    Exec(db, QStringLiteral("update store set active=0;"));
    sqlite3_close(db);
    StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->setText(QStringLiteral("TYPED"));
    window.ReloadStores();
    WaitUntilIdle(window);
    EXPECT_EQ(messages.Texts(QStringLiteral("message")),
              QStringList{QStringLiteral("No stores defined in Retail Pro database -- please configure Retail Pro")});
    // The rows are 1.1, 1.3 and 9.9 from the saved list and 1.2 with the text just typed. Store
    // 8.8 went with the Save above.
    ASSERT_EQ(StoreGrid().PanelCount(), 4);
    for (int i = 0; i < StoreGrid().PanelCount(); ++i)
        EXPECT_TRUE(static_cast<TClientIDPanel*>(StoreGrid().GetPanel(i))->NotInRetailPro());
    EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->text(), QStringLiteral("TYPED"));
    // Store 1.2 was never saved, so emptying its row brings the list back to what the file already
    // held.
    StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->clear();
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("clientids")), QStringLiteral("1.1=ABC;|1.3=DEF;|9.9=GONE;"));
}

// A stored key names a store as the service reads it ("1.001" is store 1 of
// subsidiary 1): it fills that store's row, Save keeps it while the row is
// left alone, and one store never gets two entries.
TEST_F(ConfigWindow, ZeroPaddedStoreKeysFillTheRowsOfTheirStores)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* store11;  // the client ID shown on the row of store 1.1
        const char* store12;
        int notListed;        // greyed rows "not in Retail Pro"
        const char* edit;     // "sbs.store" of a row whose e-mail address is changed, or ""
        const char* saved;
    };
    // An untouched row keeps its key as stored, while a changed one is written with the plain key:
    // "01.002" becomes "1.2". Of two entries for one store the first counts, so "1.001=XYZ;" is
    // dropped after "1.1=ABC;", and "09.9=AGAIN;" after "9.09=GONE;", even when nothing was
    // edited.
    const Case cases[] = {
        {"padded keys, nothing changed", "1.001=ABC;|1.002=abc;", "ABC", "abc", 0, "", "1.001=ABC;|1.002=abc;"},
        {"padded keys, one row changed", "1.001=ABC;|01.002=abc", "ABC", "abc", 0, "1.2", "1.001=ABC;|1.2=abc;x@example.com"},
        {"two entries of one store", "1.1=ABC;|1.001=XYZ;|2.01=DEF;", "ABC", "", 0, "", "1.1=ABC;|2.01=DEF;"},
        {"padded keys of a store Retail Pro does not list", "9.09=GONE;|09.9=AGAIN;", "", "", 1, "", "9.09=GONE;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig({{QStringLiteral("clientids"), QLatin1String(c.stored)}});
        Open();
        int notListed = 0;
        for (int i = 0; i < StoreGrid().PanelCount(); ++i)
            notListed += int(static_cast<TClientIDPanel*>(StoreGrid().GetPanel(i))->NotInRetailPro());
        EXPECT_EQ(notListed, c.notListed);
        // Padded keys must not add rows of their own: there are the four active stores and at most
        // the one that is not listed.
        EXPECT_EQ(StoreGrid().PanelCount(), 4 + c.notListed);
        EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->text(), QLatin1String(c.store11));
        EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->text(), QLatin1String(c.store12));
        // An empty string means that no row is edited. Otherwise "1.2" is cut at the dot into
        // subsidiary 1 and store 2.
        if (*c.edit) {
            const QString key = QLatin1String(c.edit);
            StoreRow(key.section(QLatin1Char('.'), 0, 0), key.section(QLatin1Char('.'), 1))
                ->edtEmailAddr->setText(QStringLiteral("x@example.com"));
        }
        Save();
        EXPECT_EQ(ConfigValue(QStringLiteral("clientids")), QLatin1String(c.saved));
        FWindow.reset();
    }
}

// Goes through the entries Save refuses outright and the one it asks about. The file is compared
// with its first state after each refusal, so a partial write would be noticed.
TEST_F(ConfigWindow, ClientIDsThatWouldBreakTheListOrTheBatchAreStopped)
{
    WriteConfig({{QStringLiteral("clientids"), QStringLiteral("1.1=ABC;")}});
    TRecordingMessenger messages;
    Open();
    const QByteArray before = ConfigBytes();
    // In the stored list ';' parts the client ID from the address and '|' parts the entries.
    // Inside a value either sign would make the list read back differently, so Save has to stop
    // and name the store.
    for (const auto& [clientID, email] : {std::pair{"AB;C", ""}, std::pair{"AB|C", ""}, std::pair{"ABC", "a@x.com;b@x.com"}}) {
        SCOPED_TRACE(clientID);
        messages.Shown.clear();
        StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->setText(QLatin1String(clientID));
        StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtEmailAddr->setText(QLatin1String(email));
        Save();
        ASSERT_EQ(messages.Texts(QStringLiteral("message")).size(), 1);
        EXPECT_TRUE(messages.Texts(QStringLiteral("message"))[0].contains(QStringLiteral("store 1.1")));
        EXPECT_EQ(ConfigBytes(), before);
    }
    // Two client IDs of one batch file are refused: the receiver could not tell their batches apart.
    messages.Shown.clear();
    // The batch file's name leaves out the slash and ignores case, so "A/B" and "ab" both come to
    // "AB.csv" although the client IDs differ.
    StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->setText(QStringLiteral("A/B"));
    StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtEmailAddr->clear();
    StoreRow(QStringLiteral("1"), QStringLiteral("3"))->edtClientID->setText(QStringLiteral("ab"));
    Save();
    ASSERT_EQ(messages.Texts(QStringLiteral("message")).size(), 1);
    EXPECT_TRUE(messages.Texts(QStringLiteral("message"))[0].contains(
        QStringLiteral("Client IDs \"A/B\" and \"ab\" would both write the batch file \"AB.csv\"")));
    // This is a refusal and not a question: the operator gets no chance to save it anyway.
    EXPECT_TRUE(messages.Texts(QStringLiteral("question")).isEmpty());
    EXPECT_EQ(ConfigBytes(), before);
    // The focus goes to the second of the two rows in conflict.
    EXPECT_EQ(FWindow->focusWidget(), StoreRow(QStringLiteral("1"), QStringLiteral("3"))->edtClientID);
    StoreRow(QStringLiteral("1"), QStringLiteral("3"))->edtClientID->clear();
    // One client ID for stores of two subsidiaries is refused: one batch is read from one subsidiary.
    messages.Shown.clear();
    StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->setText(QStringLiteral("AB"));
    // The same client ID on stores 1.1 and 2.1. The message lists both, so the operator can find
    // the rows.
    StoreRow(QStringLiteral("2"), QStringLiteral("1"))->edtClientID->setText(QStringLiteral("AB"));
    Save();
    ASSERT_EQ(messages.Texts(QStringLiteral("message")).size(), 1);
    EXPECT_TRUE(messages.Texts(QStringLiteral("message"))[0].contains(
        QStringLiteral("Client ID \"AB\" is mapped to stores of more than one subsidiary (1.1, 2.1)")))
        << messages.Texts(QStringLiteral("message"))[0].toStdString();
    EXPECT_EQ(ConfigBytes(), before);
    StoreRow(QStringLiteral("2"), QStringLiteral("1"))->edtClientID->clear();
    // A client ID without a character for a file name is saved only when the operator insists.
    StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->setText(QStringLiteral("***"));
    StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtEmailAddr->clear();
    // The recorder now answers no to questions, and Save must give up without touching the file.
    // With yes, further below, the same entry is stored as it is.
    messages.Answer = false;
    Save();
    ASSERT_EQ(messages.Texts(QStringLiteral("question")).size(), 1);
    EXPECT_TRUE(messages.Texts(QStringLiteral("question"))[0].contains(QStringLiteral("\"***\"")));
    EXPECT_EQ(ConfigBytes(), before);
    messages.Answer = true;
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("clientids")), QStringLiteral("1.1=***;"));
}

// Follows the vendor selection as letters change: the ticks of the shown rows go into the vendor
// list when another letter is chosen, and into the file on Save. Vendors under other letters must
// keep their entries throughout.
TEST_F(ConfigWindow, VendorLettersMergeTheSelectionIntoTheVendorList)
{
    // The stored code is in lower case while the database has BETA, so the row is found ticked
    // only if case does not matter.
    WriteConfig({{QStringLiteral("usevendorfilters"), QStringLiteral("True")}, {QStringLiteral("vendors"), QStringLiteral("beta=True")}});
    TRecordingMessenger messages;
    TfrmKestrelConfig& window = Open();
    // The start-up shows its boxes while it works and returns the session.
    EXPECT_EQ(messages.Texts(QStringLiteral("wait")),
              (QStringList{QStringLiteral("Connecting to database, please wait..."), QStringLiteral("Loading stores, please wait..."),
                           QStringLiteral("Loading vendors, please wait...")}));
    EXPECT_EQ(Database.SessionRefCount(), 0);
    // The first stored vendor's letter is shown at start.
    EXPECT_EQ(FilterChar(), QStringLiteral("b"));
    EXPECT_EQ(ShownVendors(), QStringList{QStringLiteral("BETA+")});

    // While the vendors are read, the tabs and Save take no clicks (a letter
    // pressed then is ignored) and the progress window stays usable.
    QTest::mouseClick(&LetterButton(QStringLiteral("A")), Qt::LeftButton);
    const vk::TProgressWindow* progress = nullptr;
    // Searches the window's children by type. The search comes right after the click, while the
    // reading is still under way.
    for (const QObject* child : window.children())
        if (const auto* found = dynamic_cast<const vk::TProgressWindow*>(child))
            progress = found;
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible() && progress->isEnabled());
    EXPECT_FALSE(Ui().Get<QTabWidget>("pgcMain").isEnabled());
    EXPECT_FALSE(Ui().Button("btnSave").isEnabled());
    // Calls the handler directly, since a button on a disabled tab takes no click. Just the
    // window's own check can ignore the letter here; FilterChar() below must be "A" and not "Z".
    window.btnVendorFilterZeroClick(&LetterButton(QStringLiteral("Z")));
    WaitUntilIdle(window);
    EXPECT_TRUE(Ui().Get<QTabWidget>("pgcMain").isEnabled());
    EXPECT_EQ(FilterChar(), QStringLiteral("A"));
    EXPECT_EQ(ShownVendors(), (QStringList{QStringLiteral("ACME"), QStringLiteral("AXE")}));  // OLD is archived, GONE inactive
    TickVendor(QStringLiteral("ACME"), true);
    Save();
    // The new tick is merged in front of the entry for beta, which is kept in its stored spelling
    // although its row is not shown.
    EXPECT_EQ(ConfigValue(QStringLiteral("vendors")), QStringLiteral("ACME=TRUE|beta=True"));

    // Unticked and another letter chosen: False in the list, gone on Save.
    TickVendor(QStringLiteral("ACME"), false);
    ChooseLetter(QStringLiteral("Q"));
    EXPECT_EQ(messages.Texts(QStringLiteral("message")), QStringList{QStringLiteral("No vendors match the current filter")});
    EXPECT_TRUE(ShownVendors().isEmpty());
    // Leaving the letter A records the unticked ACME as False in memory. Save then leaves such
    // entries out of the file.
    EXPECT_EQ(ConnectorSettings.VendorList, (QStringList{QStringLiteral("ACME=False"), QStringLiteral("beta=True")}));
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("vendors")), QStringLiteral("beta=True"));

    ChooseLetter(QStringLiteral("B"));
    QTest::mouseClick(&Ui().Button("btnUnselectAllVendors"), Qt::LeftButton);
    EXPECT_EQ(ShownVendors(), QStringList{QStringLiteral("BETA")});
    QTest::mouseClick(&Ui().Button("btnSelectAllVendors"), Qt::LeftButton);
    EXPECT_EQ(ShownVendors(), QStringList{QStringLiteral("BETA+")});

    // With the filter unticked a letter only moves the highlight.
    Ui().Tick("cbUseVendorFilters", false);
    // No vendors are read now: the highlight moves to A while the grid keeps the BETA row from
    // before.
    ChooseLetter(QStringLiteral("A"));
    EXPECT_EQ(FilterChar(), QStringLiteral("A"));
    EXPECT_EQ(ShownVendors(), QStringList{QStringLiteral("BETA+")});
    EXPECT_EQ(Database.SessionRefCount(), 0);
}

// A failed query and an empty result must not look alike: the first is a database error with the
// driver's reason, the second a plain message. In both cases Save has to keep the stored mapping.
TEST_F(ConfigWindow, AStoreQueryThatFailsIsADatabaseErrorAndNoStoresIsTheirOwnMessage)
{
    struct Case {
        const char* name;
        const char* sql;
        QString message;
        QString kind;
        int rows;  // the stored mapping shown as a store Retail Pro does not list
    };
    // Without the table nothing can be said about the stores, so no row is shown. With the table
    // but no active store, the mapping 1.1 appears as one greyed row.
    const Case cases[] = {
        {"store table missing", "drop table store;", DatabaseDown, QStringLiteral("error"), 0},
        {"no active store", "update store set active=0;",
         QStringLiteral("No stores defined in Retail Pro database -- please configure Retail Pro"), QStringLiteral("message"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a database of its own, named after the case, so the shared fixture
        // stays whole and the cases do not affect each other.
        const QString path = FProgramDir + QLatin1String(c.name).toString().replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".db");
        MakeFixture(path, "9.30.120", true);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        Exec(db, QLatin1String(c.sql));
        sqlite3_close(db);
        Database.SetEmbeddedFile(path);
        WriteConfig({{QStringLiteral("clientids"), QStringLiteral("1.1=ABC;")}});
        TRecordingMessenger messages;
        Open();
        EXPECT_EQ(StoreGrid().PanelCount(), c.rows);
        const QStringList shown = messages.Texts(c.kind);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().section(QStringLiteral("\n\n"), 0, 0), c.message);
        if (c.kind == QLatin1String("error")) {
            EXPECT_TRUE(shown.first().contains(QStringLiteral("\n\nReason: ")) && shown.first().contains(QStringLiteral("no such table")))
                << shown.first().toStdString();
        }
        // In the first case there is no row to read the mapping from, in the second it comes from
        // the greyed row; the file must hold the same either way.
        Save();
        EXPECT_EQ(ConfigValue(QStringLiteral("clientids")), QStringLiteral("1.1=ABC;"));
        FWindow.reset();
    }
}

// A database the window cannot open is told with the line support knows,
// the driver's reason and what points the connector at the database.
TEST_F(ConfigWindow, ADatabaseThatCannotBeOpenedIsToldWithItsReasonAndWhereItIsSet)
{
    struct Case {
        const char* name;
        QByteArray bytes;  // the file's content; the file is not made when null
        const char* reason;
    };
    // The text file is 31 bytes repeated 200 times, 6200 in all and so longer than the 100-byte
    // header of an SQLite file. SQLite opens files lazily and finds such content out at the first
    // access, so this reason arises later than that of a missing file.
    const Case cases[] = {
        {"no such file", QByteArray(), "does not exist"},
        {"not an SQLite file", QByteArray("this is no database, only text\n").repeated(200), "file is not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = FProgramDir + QStringLiteral("missing/") + QLatin1String(c.name).toString().replace(QLatin1Char(' '), QLatin1Char('_')) +
                             QStringLiteral(".db");
        if (!c.bytes.isNull()) {
            ASSERT_TRUE(QDir().mkpath(FProgramDir + QStringLiteral("missing")));
            WriteBytes(path, c.bytes);
        }
        Database.SetEmbeddedFile(path);
        TRecordingMessenger messages;
        Open();
        const QStringList errors = messages.Texts(QStringLiteral("error"));
        ASSERT_EQ(errors.size(), 1);
        const QStringList parts = errors.first().split(QStringLiteral("\n\n"));
        // The paragraphs are the known line, the reason and the place where the path is set. The
        // count is asserted before the parts are read, as an index past the end would stop the
        // whole program.
        ASSERT_EQ(parts.size(), 3) << errors.first().toStdString();
        EXPECT_EQ(parts[0], DatabaseDown);
        EXPECT_TRUE(parts[1].startsWith(QStringLiteral("Reason: "))) << parts[1].toStdString();
        EXPECT_TRUE(parts[1].contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << parts[1].toStdString();
        // The full path is quoted together with the -database switch, so the reader sees which
        // setting led to the file.
        EXPECT_TRUE(parts[2].contains(QStringLiteral("-database: \"%1\"").arg(path))) << parts[2].toStdString();
        EXPECT_TRUE(parts[2].endsWith(QStringLiteral("See \"The Retail Pro database\" in the README."))) << parts[2].toStdString();
        EXPECT_EQ(StoreGrid().PanelCount(), 0);
        FWindow.reset();
    }
}

// The button saves the other boxes along with the request: the new pad length reaches the file
// without a press of Save.
TEST_F(ConfigWindow, RunImmediatelyRequestsARunAndSaves)
{
    WriteConfig({});
    Open();
    Ui().Type("edtUPCPadLength", QStringLiteral("13"));
    Ui().Box("edtDBConnectDelay").clear();
    QTest::mouseClick(&Ui().Button("btnRunImmediate"), Qt::LeftButton);
    EXPECT_EQ(Ui().Text("lblStatus"), QStringLiteral("\"Run Immediately\" set"));
    EXPECT_EQ(ConfigValue(QStringLiteral("runimmediate")), QStringLiteral("1"));
    EXPECT_EQ(ConfigValue(QStringLiteral("upcpadlength")), QStringLiteral("13"));
    // The emptied box does not store an empty value; the delay goes back to 120.
    EXPECT_EQ(ConfigValue(QStringLiteral("dbconnectdelay")), QStringLiteral("120"));
    EXPECT_TRUE(Ui().Button("btnRunImmediate").styleSheet().contains(QStringLiteral("#ff0000")));
}

// Tests reach the window's controls by the names it gives them: each name
// stands for one control (the rows of the grids repeat their column names and
// are reached through their grid), and a name that does not fit fails the test.
// What the administrator meets on the tabs: the end-point fields start at
// one x, an empty password box says so, the vendor letter the Filters tab
// opens on is marked, and the store grid never shows a row cut.
TEST_F(ConfigWindow, TheTabsLineUpAndShowWhatTheyHold)
{
    // Nine mappings of unlisted stores, 8.1 to 8.9, join the four active ones. These 13 rows are
    // more than the grid can show, which the check for cut rows needs.
    QStringList mappings;
    for (int store = 1; store <= 9; ++store)
        mappings << QStringLiteral("8.%1=CLOSED%1;").arg(store);
    WriteConfig({{QStringLiteral("clientids"), mappings.join(QLatin1Char('|'))},
                 {QStringLiteral("vendors"), QStringLiteral("V001=TRUE")},
                 {QStringLiteral("usevendorfilters"), QStringLiteral("True")},
                 {QStringLiteral("smtppassword"), QString()}});
    TRecordingMessenger messages;
    TfrmKestrelConfig& window = Open();
    auto& tabs = Ui().Get<QTabWidget>("pgcMain");

    tabs.setCurrentIndex(2);
    // A tab's layout is settled only after its events have run. Positions read earlier could be
    // those of a page not yet laid out.
    QCoreApplication::processEvents();
    // Measures from the window's left edge. The boxes may have different parents, whose own
    // coordinates could not be compared.
    const auto x = [this, &window](const char* AName) { return Ui().Get<QWidget>(AName).mapTo(&window, QPoint(0, 0)).x(); };
    EXPECT_EQ(x("edtFTPHost"), x("edtSMTPHost"));
    EXPECT_EQ(x("edtFTPUsername"), x("edtUploadFromAddr"));
    auto& smtpPassword = Ui().Get<QLineEdit>("edtSMTPPassword");
    EXPECT_TRUE(smtpPassword.text().isEmpty());
    EXPECT_FALSE(smtpPassword.placeholderText().isEmpty());

    tabs.setCurrentIndex(1);
    // The first stored vendor is V001, so the tab opens on V. Its button carries a style sheet and
    // that of another letter none.
    EXPECT_EQ(FilterChar(), QStringLiteral("V"));
    EXPECT_FALSE(LetterButton(QStringLiteral("V")).styleSheet().isEmpty());
    EXPECT_TRUE(LetterButton(QStringLiteral("W")).styleSheet().isEmpty());

    // The schedule shows other controls in each mode, which can leave the grid a different height,
    // so both are checked.
    for (const bool times : {true, false}) {
        SCOPED_TRACE(times ? "times" : "intervals");
        tabs.setCurrentIndex(0);
        Ui().Get<QRadioButton>(times ? "rbTimes" : "rbIntervals").setChecked(true);
        QCoreApplication::processEvents();
        TClientIDGrid& grid = StoreGrid();
        ASSERT_EQ(grid.PanelCount(), 13);
        const int shownHeight = grid.viewport()->height();
        // If the last of the 13 rows fitted as well, the loop below would prove nothing about a
        // cut row.
        EXPECT_GT(grid.GetPanel(12)->geometry().bottom(), shownHeight);  // the grid scrolls
        for (int i = 0; i < grid.PanelCount(); ++i) {
            const QRect row = grid.GetPanel(i)->geometry();
            // A row that begins inside the visible part must also end there; rows starting further
            // down are out of sight and do not count.
            if (row.top() < shownHeight) {
                EXPECT_LE(row.bottom(), shownHeight) << "row " << i << " is cut";
            }
        }
    }
}

TEST_F(ConfigWindow, EachNamedControlIsFoundByItsNameAlone)
{
    WriteConfig({});
    TfrmKestrelConfig& window = Open();
    QMap<QString, int> named;
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        const QString name = control->objectName();
        bool inGrid = false;
        // Walks up the parents and stops at the first control grid. Controls in grid rows are left
        // out because their names repeat from row to row.
        for (const QWidget* up = control->parentWidget(); up && !inGrid; up = up->parentWidget())
            inGrid = dynamic_cast<const vk::TControlGrid*>(up) != nullptr;
        // Names beginning with "qt_" belong to the inner parts of Qt's own widgets, such as the
        // line edit in a spin box, and may repeat.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !inGrid)
            ++named[name];
    }
    // Keeps the loop below from passing on an empty or nearly empty map.
    EXPECT_GT(named.size(), 90);
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    EXPECT_EQ(Ui().Get<QTabWidget>("pgcMain").count(), 5);
    // A name that exists but belongs to another kind of control throws like an unknown one, so a
    // mistyped lookup ends the test and yields no unusable reference.
    EXPECT_THROW(Ui().Button("lblStatus"), std::runtime_error);  // a label, not a button
    EXPECT_THROW(Ui().Box("edtNoSuchBox"), std::runtime_error);
}

TEST_F(ConfigWindow, ADamagedConfigurationOpensWithDefaultsAndSaveWritesASoundFile)
{
    // Scrambled as the program stores it, so the damage lies in the text itself: the first line is
    // whole, the second has a quote that is never closed.
    WriteBytes(ConfigFilePath(), ScrambleConfigBytes("clientids=1.1=ABC;\r\nscaninterval=\"unterminated"));
    Open();
    EXPECT_TRUE(Ui().Text("lblStatus").contains(QStringLiteral("damaged"))) << Ui().Text("lblStatus").toStdString();
    Save();
    Store.ResetConnectorSettings();
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_TRUE(Store.LastConfigDamage().isEmpty());
    // The entry from the whole line before the damage was kept and saved, so opening a damaged
    // file does not cost the store mapping.
    EXPECT_EQ(ConnectorSettings.ClientIDList, QStringList{QStringLiteral("1.1=ABC;")});
}

TEST_F(ConfigWindow, ASaveThatCannotWriteIsReportedAndLeavesTheFile)
{
    WriteConfig({{QStringLiteral("clientids"), QStringLiteral("1.1=ABC;")}});
    TRecordingMessenger messages;
    Open();
    const QByteArray before = ConfigBytes();
    StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->setText(QStringLiteral("NEW"));
    // The lambda joins the error texts and hands them out as its result, so the check does not
    // rely on messages after the call. An outcome without a value means the lambda brought back no
    // result, which is asserted first.
    const std::optional<QString> outcome = RunWithFileSizeLimit(16, [&] {
        Save();
        return messages.Texts(QStringLiteral("error")).join(QLatin1Char('\n'));
    });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->isEmpty());
    // The old content must still be there in full: a failed write may not leave a shortened file.
    EXPECT_EQ(ConfigBytes(), before);
}

// A character the file's one byte cannot hold stops Save, on whichever tab its box is.
TEST_F(ConfigWindow, TextTheFileCannotHoldStopsSaveAtItsBox)
{
    WriteConfig({{QStringLiteral("clientids"), QStringLiteral("1.1=ABC;")}, {QStringLiteral("ftppassword"), QStringLiteral("old")}});
    TRecordingMessenger messages;
    Open();
    const QByteArray before = ConfigBytes();
    // The euro sign U+20AC lies beyond Latin-1, which ends at U+00FF. The "é" used further down is
    // U+00E9 and fits as the one byte E9.
    Ui().Type("edtFTPPassword", QString::fromUtf8("p\u20acss"));
    Save();
    ASSERT_EQ(messages.Texts(QStringLiteral("message")).size(), 1);
    EXPECT_TRUE(messages.Texts(QStringLiteral("message"))[0].startsWith(QString::fromUtf8("Nothing was saved. \"\u20ac\" cannot be stored")));
    EXPECT_EQ(ConfigBytes(), before);
    // The refused box is on another tab than the one the window opens on, so Save has to bring
    // that tab to the front.
    EXPECT_TRUE(Ui().Get<QTabWidget>("pgcMain").currentWidget()->isAncestorOf(&Ui().Box("edtFTPPassword")));
    // Latin-1 is kept as it is.
    Ui().Type("edtFTPPassword", QString::fromUtf8("p\u00e9ss"));
    Save();
    EXPECT_EQ(ConfigValue(QStringLiteral("ftppassword")).toLatin1(), QByteArray("p\xe9ss"));
}

// ----- the program ------------------------------------------------------------------------------

class ConfiguratorProgram : public ProgramDirFixture {};

// Runs the built program three times: with switches and no display, with neither, and with its
// window on Qt's offscreen platform. Exit codes, output and the log file are all the test can see
// of it.
TEST_F(ConfiguratorProgram, TheCommandLineNeedsNoDisplayAndTheWindowOpensOnAnEmbeddedDatabase)
{
    const QString exe = FProgramDir + QStringLiteral("KestrelRPro9Configurator");
    // The copy runs from the test's directory, where its log is looked for afterwards, so the
    // files next to the built program are not touched.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), exe));
    const QString db = FProgramDir + QStringLiteral("rpro.db");
    MakeFixture(db, "9.30.120", true);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_REGISTRY_FILE"), FProgramDir + QStringLiteral("registry.ini"));
    // A leak report at exit would change the exit code, which the test compares. The setting has
    // no effect in a build without the address sanitizer.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    // With these three variables gone Qt finds no platform to connect to, even if the test itself
    // runs on a desktop or offscreen.
    QProcessEnvironment headless = env;
    headless.remove(QStringLiteral("QT_QPA_PLATFORM"));
    headless.remove(QStringLiteral("DISPLAY"));
    headless.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess show;
    show.setProcessEnvironment(headless);
    // The switches work in the order given: the value is set first and -show then prints it, all
    // without a window.
    show.start(exe, {QStringLiteral("-set=clientids=1.1=ABC;"), QStringLiteral("-set=loglevel=9"), QStringLiteral("-show")});
    ASSERT_TRUE(show.waitForFinished(30000));
    EXPECT_EQ(show.exitCode(), 0) << show.readAllStandardError().toStdString();
    EXPECT_TRUE(show.readAllStandardOutput().contains("clientids=1.1=ABC;"));
    // Without a display and without a switch, the window cannot open: say so.
    QProcess bare;
    bare.setProcessEnvironment(headless);
    bare.start(exe, {});
    ASSERT_TRUE(bare.waitForFinished(30000));
    // Qt aborts the process when it finds no usable platform. A normal exit with code 2 shows that
    // the program noticed the lack of a display beforehand and ended by itself.
    EXPECT_EQ(bare.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bare.exitCode(), 2);
    const QByteArray bareErrors = bare.readAllStandardError();
    EXPECT_TRUE(bareErrors.contains("there is no display")) << bareErrors.toStdString();

    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(exe, {QStringLiteral("-database=") + db, QStringLiteral("-loglevel=9")});
    ASSERT_TRUE(window.waitForStarted());
    auto log = [this] { return ReadText(LogFile(QStringLiteral("KestrelRPro9Configurator"))); };
    // The end of the window's start-up shows in the log alone, so the log is read again and again
    // for up to 20 seconds. The text must match to the space, including the padding before the
    // bar.
    const bool loaded = WaitFor([&] { return log().contains(QStringLiteral("TfrmKestrelConfigWMConfigInit                     | END")); }, 20000);
    // The result is kept and checked after the process has been told to end, so a start-up that
    // takes too long does not leave the program running behind the test.
    window.terminate();
    window.waitForFinished(10000);
    EXPECT_TRUE(loaded) << log().toStdString();
    // Reaching the end of the start-up is not enough, since an error on the way would also be
    // logged; the spaces keep the word from matching inside another.
    EXPECT_FALSE(log().contains(QStringLiteral(" ERROR ")));
}
