#include "configurator/ConfiguratorTestSupport.h"
#include "configurator/ModalDriver.h"
#include "TestSupport.h"

#include "dVkStatus.h"
#include "fVkGetString.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// ----- the progress window -----------------------------------------------------------

struct TBar {
    const char* Name;
    void (vk::TProgressWindow::*SetMax)(int);
    void (vk::TProgressWindow::*UpdateGauge)(const QString&);
    QProgressBar* vk::TProgressWindow::*Bar;
    QLabel* vk::TProgressWindow::*Status;
};

const TBar Bars[] = {
    {"first", &vk::TProgressWindow::SetMax, &vk::TProgressWindow::UpdateGauge, &vk::TProgressWindow::TaskProgress,
     &vk::TProgressWindow::TaskStatus},
    {"second", &vk::TProgressWindow::SetMax2, &vk::TProgressWindow::UpdateGauge2, &vk::TProgressWindow::TaskProgress2,
     &vk::TProgressWindow::TaskStatus2},
};

TEST(ProgressWindow, UpdateGaugeAdvancesOnlyAShownBarAndWrapsAtItsMaximum)
{
    struct Case {
        int Max;  // 0: SetMax is not called
        int Start;
        int Expected;
    };
    const Case cases[] = {{6, 6, 1}, {6, 2, 3}, {6, 0, 1}, {0, 0, 0}};
    for (const TBar& bar : Bars)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << bar.Name << " bar, max " << c.Max << ", position " << c.Start);
            vk::TProgressWindow window;
            QProgressBar* progress = window.*bar.Bar;
            EXPECT_TRUE(progress->isHidden());
            if (c.Max != 0) {
                (window.*bar.SetMax)(c.Max);
                progress->setValue(c.Start);
            }
            (window.*bar.UpdateGauge)(QStringLiteral("Reading vendors of A"));
            EXPECT_EQ(progress->isHidden(), c.Max == 0);
            EXPECT_EQ(progress->value(), c.Expected);
            EXPECT_EQ((window.*bar.Status)->text(), QStringLiteral("Reading vendors of A"));
        }
}

TEST(ProgressWindow, PositionsMoveAndResetWithinTheBar)
{
    vk::TProgressWindow window;
    window.SetMax(10);
    window.SetMax2(4);
    window.IncPosition(3);
    window.IncPosition2(3);
    EXPECT_EQ(window.TaskProgress->value(), 3);
    EXPECT_EQ(window.TaskProgress2->value(), 3);
    window.IncPosition(20);
    window.IncPosition2(20);
    EXPECT_EQ(window.TaskProgress->value(), 10);
    EXPECT_EQ(window.TaskProgress2->value(), 4);
    window.SetMax(0);  // a zero maximum keeps the bar as it is shown
    EXPECT_FALSE(window.TaskProgress->isHidden());
    window.ResetTask(QStringLiteral("Packing"));
    window.ResetTask2(QStringLiteral("KestrelRPro9.cfg"));
    EXPECT_EQ(window.TaskProgress->value(), 0);
    EXPECT_EQ(window.TaskProgress2->value(), 0);
    EXPECT_EQ(window.TaskStatus->text(), QStringLiteral("Packing"));
    EXPECT_EQ(window.TaskStatus2->text(), QStringLiteral("KestrelRPro9.cfg"));
}

TEST(ProgressWindow, Enable2GrowsTheWindowByOneLineAndBarAndShowsThem)
{
    vk::TProgressWindow window;
    window.setWindowTitle(QStringLiteral("NRV Software"));
    window.SetMax(5);
    window.SetCancellable(true);
    window.show();
    EXPECT_EQ(window.size(), QSize(589, 233));
    EXPECT_FALSE(window.TaskStatus2->isVisible());
    EXPECT_FALSE(window.TaskProgress2->isVisible());
    const int grow = window.TaskProgress->geometry().bottom() + 1 - window.TaskStatus->y() + 8;

    window.Enable2();
    EXPECT_EQ(window.size(), QSize(589, 233 + grow));
    EXPECT_TRUE(window.TaskStatus2->isVisible());
    EXPECT_TRUE(window.TaskProgress2->isVisible());
    // Nothing overlaps and everything stays inside the window.
    const QList<QWidget*> stacked = {window.TaskTitle, window.TaskStatus, window.TaskProgress, window.TaskStatus2,
                                     window.TaskProgress2, window.btnCancel};
    for (qsizetype i = 0; i < stacked.size(); ++i) {
        EXPECT_TRUE(window.rect().contains(stacked[i]->geometry())) << i;
        if (i > 0) {
            EXPECT_GT(stacked[i]->y(), stacked[i - 1]->geometry().bottom()) << i;
        }
    }
    EXPECT_FALSE(window.Picture->geometry().intersects(window.TaskTitle->geometry()));
}

TEST(ProgressWindow, CancelIsOfferedOnlyWhereAbendIsReadAndStoresTheAnswer)
{
    vk::TProgressWindow window;
    window.show();
    EXPECT_FALSE(window.btnCancel->isVisible());
    TRecordingMessenger messages;
    QTest::keyClick(&window, Qt::Key_Escape);  // nothing polls: nothing is asked, the window stays
    EXPECT_TRUE(messages.Shown.isEmpty());
    EXPECT_TRUE(window.isVisible());

    window.SetCancellable(true);
    EXPECT_TRUE(window.btnCancel->isVisible());
    for (const bool answer : {true, false}) {
        messages.Answer = answer;
        QTest::mouseClick(window.btnCancel, Qt::LeftButton);
        EXPECT_EQ(window.Abend, answer);
    }
    messages.Answer = true;
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.Abend);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(messages.Texts(QStringLiteral("question")), QStringList(3, QStringLiteral("Abort process?")));
}

// ----- the prompt ---------------------------------------------------------------------

struct TPromptRun {
    bool Result = false;
    QString Answer;
    QString Prompt;
    QString Shown;  // the edit's text as displayed
    bool Ran = false;
};

// Runs PromptForString while AOperator plays the operator on the open form.
TPromptRun Prompt(const QString& APrompt, const QString& AInitial, std::uint8_t ALen, bool APassword, bool AUseInitial,
                  const std::function<void(vk::TGetStringForm*)>& AOperator)
{
    TPromptRun run;
    run.Answer = AInitial;
    TModalDriver driver([&](QWidget* AModal) {
        auto* form = dynamic_cast<vk::TGetStringForm*>(AModal);
        if (!form)
            return;
        run.Prompt = form->PromptLabel->text();
        AOperator(form);
        run.Shown = form->Edit1->displayText();
    });
    run.Result = vk::PromptForString(APrompt, run.Answer, ALen, APassword, AUseInitial);
    run.Ran = driver.Ran() && !driver.TimedOut();
    return run;
}

void Type(vk::TGetStringForm* AForm, const QString& AText) { QTest::keyClicks(AForm->Edit1, AText); }

TEST(PromptForString, ThePromptEndsInOneColonAndTheFormIsLaidOutAfterIt)
{
    struct Case {
        QString Prompt;
        QString Shown;
        std::uint8_t Len;
    };
    const Case cases[] = {{QStringLiteral("Send test email to"), QStringLiteral("Send test email to:"), 50},
                          {QStringLiteral("Address:"), QStringLiteral("Address:"), 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Prompt.toStdString());
        QRect label, edit, ok, cancel;
        int width = 0, x = 0, labelWidth = 0;
        QString title;
        const TPromptRun run = Prompt(c.Prompt, QString(), c.Len, false, false, [&](vk::TGetStringForm* AForm) {
            label = AForm->PromptLabel->geometry();
            labelWidth = AForm->PromptLabel->fontMetrics().horizontalAdvance(AForm->PromptLabel->text());
            x = AForm->Edit1->fontMetrics().horizontalAdvance(QLatin1Char('X'));
            edit = AForm->Edit1->geometry();
            ok = AForm->OkButton->geometry();
            cancel = AForm->CancelButton->geometry();
            width = AForm->width();
            title = AForm->windowTitle();
            QTest::mouseClick(AForm->CancelButton, Qt::LeftButton);
        });
        ASSERT_TRUE(run.Ran);
        EXPECT_EQ(run.Prompt, c.Shown);
        EXPECT_EQ(title, QStringLiteral("Input Required"));
        EXPECT_EQ(edit.left(), label.left() + labelWidth + 10);
        EXPECT_EQ(edit.width(), x * (c.Len + 3));
        EXPECT_EQ(ok.left(), edit.right() + 1 + 20);
        EXPECT_EQ(cancel.left(), ok.right() + 1 + 8);
        EXPECT_EQ(width, cancel.right() + 1 + 40);
    }
}

TEST(PromptForString, OkGivesTheTypedTextWithinTheLengthAndCancelLeavesTheAnswer)
{
    enum class Close { Enter, OkButton, CancelButton, Escape };
    struct Case {
        const char* Name;
        std::uint8_t Len;
        bool UseInitial;
        Close How;
        bool Result;
        QString Answer;
    };
    const Case cases[] = {
        {"Enter, limited to 5", 5, false, Close::Enter, true, QStringLiteral("alice")},
        {"Ok button, no limit", 0, false, Close::OkButton, true, QStringLiteral("alice@example.com")},
        {"initial answer kept and typed on", 30, true, Close::Enter, true, QStringLiteral("old@x.orgalice@example.com")},
        {"Cancel button", 30, false, Close::CancelButton, false, QStringLiteral("old@x.org")},
        {"Escape", 30, true, Close::Escape, false, QStringLiteral("old@x.org")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPromptRun run = Prompt(QStringLiteral("Send test email to"), QStringLiteral("old@x.org"), c.Len, false,
                                      c.UseInitial, [&](vk::TGetStringForm* AForm) {
                                          Type(AForm, QStringLiteral("alice@example.com"));
                                          switch (c.How) {
                                          case Close::Enter: QTest::keyClick(AForm->Edit1, Qt::Key_Return); break;
                                          case Close::OkButton: QTest::mouseClick(AForm->OkButton, Qt::LeftButton); break;
                                          case Close::CancelButton:
                                              QTest::mouseClick(AForm->CancelButton, Qt::LeftButton);
                                              break;
                                          case Close::Escape: QTest::keyClick(AForm->Edit1, Qt::Key_Escape); break;
                                          }
                                      });
        ASSERT_TRUE(run.Ran);
        EXPECT_EQ(run.Result, c.Result);
        EXPECT_EQ(run.Answer, c.Answer);
    }
}

TEST(PromptForString, APasswordIsMaskedWithStars)
{
    const TPromptRun run = Prompt(QStringLiteral("Password"), QString(), 20, true, false, [](vk::TGetStringForm* AForm) {
        Type(AForm, QStringLiteral("s3cret"));
        QTest::keyClick(AForm->Edit1, Qt::Key_Return);
    });
    ASSERT_TRUE(run.Ran);
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(run.Answer, QStringLiteral("s3cret"));
    EXPECT_EQ(run.Shown, QStringLiteral("******"));
}

}  // namespace
