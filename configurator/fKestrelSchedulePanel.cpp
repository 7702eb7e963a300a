#include "fKestrelSchedulePanel.h"

#include "uKestrelFormWidgets.h"
#include "uKestrelTimeEntry.h"
#include "uVkMessages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>

namespace kestrel {

namespace {

constexpr int MsPerMinute = 60000;
const char* const DayNames[DaysPerWeek] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

TSchedulePanel::TSchedulePanel(QWidget* AParent) : QWidget(AParent)
{
    FGrid = new QGridLayout(this);
    FGrid->setContentsMargins(0, 0, 0, 0);
    rgScheduling = Named(new QGroupBox(QStringLiteral("Scheduling")), "rgScheduling");
    rgScheduling->setToolTip(
        QStringLiteral("Select whether the connector should run at intervals or specific times during the week."));
    rbIntervals = Named(new QRadioButton(QStringLiteral("Intervals")), "rbIntervals");
    rbTimes = Named(new QRadioButton(QStringLiteral("Times")), "rbTimes");
    auto* radios = new QHBoxLayout(rgScheduling);
    radios->addWidget(rbIntervals);
    radios->addWidget(rbTimes);
    FGrid->addWidget(rgScheduling, 0, 0);
    FGrid->addWidget(BuildIntervals(), 1, 0, 1, 2);
    FGrid->addWidget(BuildWeeklyTimes(), 2, 0, 1, 2);
    FGrid->setColumnStretch(0, 1);
    connect(rbIntervals, &QRadioButton::toggled, this, [this] { rgSchedulingClick(); });
    connect(spnScanInterval, &QTimeEdit::userTimeChanged, this, [this] { FScanIntervalEdited = true; });
    for (QLineEdit* box : TimeBoxes())
        connect(box, &QLineEdit::editingFinished, this, [this, box] { emit TimeBoxLeft(box); });
}

void TSchedulePanel::AddBeside(QLayout* AControls) { FGrid->addLayout(AControls, 0, 1, Qt::AlignTop | Qt::AlignRight); }

// Interval mode: the interval and the sleep period.
QWidget* TSchedulePanel::BuildIntervals()
{
    auto* intervals = new QWidget;
    auto* intervalGrid = new QGridLayout(intervals);
    intervalGrid->setContentsMargins(0, 0, 0, 0);
    lblScanInterval = Named(new QLabel(QStringLiteral("Interval, in hours:")), "lblScanInterval");
    spnScanInterval = Named(new QTimeEdit, "spnScanInterval");
    spnScanInterval->setDisplayFormat(QStringLiteral("H:mm"));
    spnScanInterval->setMinimumTime(QTime(0, 1));
    spnScanInterval->setMaximumTime(QTime(9, 59));
    spnScanInterval->setToolTip(QStringLiteral("Hours and minutes between two runs"));
    const QString sleepHint = QStringLiteral(
        "Enter the time period during which the connector should not run, such as during scheduled backups.  Enter the "
        "time as HH:MM am/pm");
    lblSleepRange1 = Named(new QLabel(QStringLiteral("Sleep between:")), "lblSleepRange1");
    lblSleepRange2 = Named(new QLabel(QStringLiteral("and")), "lblSleepRange2");
    edtSleepBegin = Named(Edit(sleepHint), "edtSleepBegin");
    edtSleepEnd = Named(Edit(sleepHint), "edtSleepEnd");
    for (QLineEdit* box : {edtSleepBegin, edtSleepEnd})
        box->setFixedWidth(90);
    intervalGrid->addWidget(lblScanInterval, 0, 0);
    intervalGrid->addWidget(spnScanInterval, 0, 1);
    intervalGrid->addWidget(lblSleepRange1, 1, 0);
    intervalGrid->addWidget(Row({edtSleepBegin, lblSleepRange2, edtSleepEnd}), 1, 1);
    intervalGrid->setColumnStretch(2, 1);
    return intervals;
}

// Times mode: six run times a day.
QWidget* TSchedulePanel::BuildWeeklyTimes()
{
    pnlScheduleTimes = Named(new QWidget, "pnlScheduleTimes");
    auto* days = new QGridLayout(pnlScheduleTimes);
    days->setContentsMargins(0, 0, 0, 0);
    days->setVerticalSpacing(2);
    for (int day = 0; day < DaysPerWeek; ++day) {
        auto* head = new QLabel(QString::fromLatin1(DayNames[day]));
        head->setAlignment(Qt::AlignCenter);
        days->addWidget(head, 0, day);
        for (int slot = 0; slot < SlotsPerDay; ++slot) {
            QLineEdit* box = Edit(QStringLiteral("Enter the time as HH:MM am/pm"));
            box->setObjectName(QStringLiteral("edt%1Time%2").arg(QLatin1String(DayNames[day])).arg(slot + 1));
            box->setFixedWidth(96);
            edtWeeklyTimes[day][slot] = box;
            days->addWidget(box, slot + 1, day);
        }
    }
    return pnlScheduleTimes;
}

QList<QLineEdit*> TSchedulePanel::TimeBoxes() const
{
    QList<QLineEdit*> boxes{edtSleepBegin, edtSleepEnd};
    for (const auto& day : edtWeeklyTimes)
        for (QLineEdit* box : day)
            boxes << box;
    return boxes;
}

void TSchedulePanel::ShowSchedule(const TConnectorSettings& ASettings)
{
    {
        const QSignalBlocker blocker(spnScanInterval);
        const int minutes = ASettings.ScanInterval / MsPerMinute;
        spnScanInterval->setTime(QTime(0, 0).addSecs(std::clamp(minutes, 1, 9 * 60 + 59) * 60));
        FScanIntervalEdited = false;
    }
    (ASettings.ScanScheduling == 0 ? rbIntervals : rbTimes)->setChecked(true);
    rgSchedulingClick();
    ShowTimeBox(edtSleepBegin, ASettings.SleepBegin);
    ShowTimeBox(edtSleepEnd, ASettings.SleepEnd);
    for (int day = 0; day < DaysPerWeek; ++day)
        for (int slot = 0; slot < SlotsPerDay; ++slot)
            ShowTimeBox(edtWeeklyTimes[day][slot], ASettings.WeeklyTimes[day][slot]);
}

void TSchedulePanel::StoreSchedule(TConnectorSettings& ASettings) const
{
    ASettings.ScanScheduling = rbIntervals->isChecked() ? 0 : 1;
    if (FScanIntervalEdited)
        ASettings.ScanInterval = QTime(0, 0).secsTo(spnScanInterval->time()) / 60 * MsPerMinute;
    ASettings.SleepBegin = ReadTimeBox(edtSleepBegin);
    ASettings.SleepEnd = ReadTimeBox(edtSleepEnd);
    for (int day = 0; day < DaysPerWeek; ++day)
        for (int slot = 0; slot < SlotsPerDay; ++slot)
            ASettings.WeeklyTimes[day][slot] = ReadTimeBox(edtWeeklyTimes[day][slot]);
}

void TSchedulePanel::SetIntervalsVisible(bool AVisible)
{
    for (QWidget* control : std::initializer_list<QWidget*>{lblScanInterval, spnScanInterval, lblSleepRange1, lblSleepRange2,
                                                            edtSleepBegin, edtSleepEnd})
        control->setVisible(AVisible);
    spnScanInterval->parentWidget()->setVisible(AVisible);
}

void TSchedulePanel::rgSchedulingClick()
{
    const bool times = !rbIntervals->isChecked();
    pnlScheduleTimes->setVisible(times);
    SetIntervalsVisible(!times);
}

void TSchedulePanel::RevealTimeBox(QLineEdit* ABox)
{
    if (ABox == edtSleepBegin || ABox == edtSleepEnd)
        SetIntervalsVisible(true);
    else
        pnlScheduleTimes->setVisible(true);
}

void TSchedulePanel::ShowTimeBox(QLineEdit* ABox, double AValue)
{
    ABox->setText(TimeBoxText(AValue));
    SetTimeBoxValid(ABox, true);
}

double TSchedulePanel::ReadTimeBox(QLineEdit* ABox) const { return TimeBoxValue(ABox->text()); }

void TSchedulePanel::SetTimeBoxValid(QLineEdit* ABox, bool AValid)
{
    ABox->setProperty("invalidTime", !AValid);
    ABox->setStyleSheet(AValid ? QString() : QStringLiteral("QLineEdit { background-color: #ffd0d0; }"));
}

void TSchedulePanel::ValidateTimeControl(QLineEdit* ASender, bool AClosing)
{
    const TTimeEntry entry = NormaliseTimeEntry(ASender->text());
    SetTimeBoxValid(ASender, entry.Valid);
    if (!entry.Valid) {
        // The box keeps what was typed and is marked, and gets the focus back
        // so that the next key lands in it; Close still closes, and Save
        // refuses until the box is mended.
        if (AClosing)
            return;
        vk::ShowMessage(window(), InvalidTimeMessage(entry.Text));
        // After the focus change under way has ended.
        QTimer::singleShot(0, ASender, [ASender] { ASender->setFocus(); });
        return;
    }
    ASender->setText(entry.Text);
}

QLineEdit* TSchedulePanel::RevealFirstInvalidBox(QString& AMessage)
{
    for (QLineEdit* box : TimeBoxes()) {
        const TTimeEntry entry = NormaliseTimeEntry(box->text());
        if (entry.Valid)
            continue;
        SetTimeBoxValid(box, false);
        // The box is shown where it is, whichever mode is chosen: the choice
        // stays the administrator's.
        RevealTimeBox(box);
        AMessage = QStringLiteral("%1 for %2.").arg(InvalidTimeMessage(entry.Text), TimeBoxName(box));
        return box;
    }
    return nullptr;
}

QString TSchedulePanel::TimeBoxName(const QLineEdit* ABox) const
{
    if (ABox == edtSleepBegin)
        return QStringLiteral("the start of the sleep period");
    if (ABox == edtSleepEnd)
        return QStringLiteral("the end of the sleep period");
    for (int day = 0; day < DaysPerWeek; ++day)
        for (int slot = 0; slot < SlotsPerDay; ++slot)
            if (edtWeeklyTimes[day][slot] == ABox)
                return QStringLiteral("%1, time %2").arg(QLatin1String(DayNames[day])).arg(slot + 1);
    return ABox->objectName();
}

}  // namespace kestrel
