#pragma once
// Helpers of the configurator's window tests: a messenger that records every
// box instead of showing it, and the window opened on the small Retail Pro
// database.

#include "ProgramObjects.h"
#include "RProFixture.h"
#include "uKestrelStartUp.h"
#include "TestSupport.h"
#include "WindowDriver.h"
#include "fKestrel9Config.h"
#include "fKestrelInventoriesTab.h"
#include "fKestrelClientIDGrid.h"
#include "uKestrelGridPanels.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkControlGrid.h"
#include "uVkMessages.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace testsupport {

struct TShownMessage {
    QString Kind;  // "message", "error", "question" or "wait"
    QString Text;
};

// Records the boxes; questions get Answer. Put in place while it lives.
class TRecordingMessenger : public vk::TVkMessenger {
public:
    TRecordingMessenger() { vk::SetMessenger(this); }
    ~TRecordingMessenger() override { vk::SetMessenger(nullptr); }
    TRecordingMessenger(const TRecordingMessenger&) = delete;
    TRecordingMessenger& operator=(const TRecordingMessenger&) = delete;

    void ShowMessage(QWidget*, const QString& AText) override { Shown.push_back({QStringLiteral("message"), AText}); }
    void ShowError(QWidget*, const QString& AText) override { Shown.push_back({QStringLiteral("error"), AText}); }
    bool AskYesNo(QWidget*, const QString& AText) override
    {
        Shown.push_back({QStringLiteral("question"), AText});
        return Answer;
    }
    void WaitBoxShown(const QString& AText) override { Shown.push_back({QStringLiteral("wait"), AText}); }

    // The texts of one kind, in the order shown.
    QStringList Texts(const QString& AKind) const
    {
        QStringList texts;
        for (const TShownMessage& m : Shown)
            if (m.Kind == AKind)
                texts << m.Text;
        return texts;
    }

    QList<TShownMessage> Shown;
    bool Answer = true;
};

// Waits until the work the window handed off its thread (a connection test,
// Push Last) has ended and its outcome is shown.
inline void WaitUntilIdle(const kestrel::TfrmKestrelConfig& AWindow)
{
    EXPECT_TRUE(QTest::qWaitFor([&AWindow] { return !AWindow.Busy(); }, 120000)) << "the window's work did not end";
}

// Shows AWindow and waits for its start-up (the database reads) to end.
inline void ShowAndSettle(kestrel::TfrmKestrelConfig& AWindow)
{
    AWindow.show();
    WaitUntilIdle(AWindow);
}

// Clicks AButton of AWindow and waits for the work it starts.
inline void ClickAndWait(const kestrel::TfrmKestrelConfig& AWindow, QPushButton* AButton)
{
    QTest::mouseClick(AButton, Qt::LeftButton);
    WaitUntilIdle(AWindow);
}

// Clicks the button of AWindow named AButton and waits for the work it starts.
inline void ClickAndWait(const kestrel::TfrmKestrelConfig& AWindow, const char* AButton)
{
    ClickAndWait(AWindow, &TWindowDriver(AWindow).Button(AButton));
}

// A program directory whose embedded database is the small Retail Pro
// database, and the configuration window opened on it.
class ConfigWindowFixture : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        FDatabase = FProgramDir + QStringLiteral("rpro.db");
        MakeFixture(FDatabase, "9.30.120", true);
        Database.SetEmbeddedFile(FDatabase);
    }
    void TearDown() override
    {
        FWindow.reset();
        ProgramDirFixture::TearDown();
    }
    // Opens the window and lets its start-up run to the end.
    kestrel::TfrmKestrelConfig& OpenWindow()
    {
        FWindow = std::make_unique<kestrel::TfrmKestrelConfig>(Store, Database);
        ShowAndSettle(*FWindow);
        EXPECT_EQ(Database.SessionRefCount(), 0);
        return *FWindow;
    }
    // The controls of the window open.
    TWindowDriver Ui() const { return TWindowDriver(*FWindow); }
    kestrel::TClientIDGrid& StoreGrid() const { return Ui().Get<kestrel::TClientIDGrid>("grdClientIDs"); }
    // The row of the store ASbsNo.AStoreNo in the store grid.
    kestrel::TClientIDPanel* StoreRow(const QString& ASbsNo, const QString& AStoreNo)
    {
        for (int i = 0; i < StoreGrid().PanelCount(); ++i) {
            auto* row = static_cast<kestrel::TClientIDPanel*>(StoreGrid().GetPanel(i));
            if (row->lblSbsNo->text() == ASbsNo && row->lblStoreNo->text() == AStoreNo)
                return row;
        }
        ADD_FAILURE() << "no store row " << ASbsNo.toStdString() << "." << AStoreNo.toStdString();
        return nullptr;
    }

    QString FDatabase;
    std::unique_ptr<kestrel::TfrmKestrelConfig> FWindow;
};

}  // namespace testsupport
