#pragma once
// The schedule of the configuration window: intervals (the interval and a
// sleep period) or six run times for each day of the week, and the time boxes'
// rules as the administrator meets them (a box that cannot be read is marked
// and keeps what was typed).

#include "uKestrelConnectorSettings.h"

#include <QString>
#include <QWidget>

#include <array>

class QGridLayout;
class QGroupBox;
class QLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

namespace kestrel {

class TSchedulePanel : public QWidget {
    Q_OBJECT
public:
    explicit TSchedulePanel(QWidget* AParent = nullptr);

    // Puts AControls beside the mode's choice, above the right end of the boxes.
    void AddBeside(QLayout* AControls);

    // Shows the schedule of ASettings (the interval counts as not edited).
    void ShowSchedule(const TConnectorSettings& ASettings);
    // The schedule shown, into ASettings; the interval only when it was edited.
    void StoreSchedule(TConnectorSettings& ASettings) const;

    // Shows the boxes of the mode chosen.
    void rgSchedulingClick();
    // A time box left: its text in the usual form, or marked and given the
    // focus back with a message (not when AClosing: the window is closing).
    void ValidateTimeControl(QLineEdit* ASender, bool AClosing);

    // The first box that cannot be read, marked and shown whichever mode is
    // chosen, with the message for it; nullptr when every box reads.
    QLineEdit* RevealFirstInvalidBox(QString& AMessage);

signals:
    // The focus left the time box ABox (ValidateTimeControl judges it).
    void TimeBoxLeft(QLineEdit* ABox);

private:
    QWidget* BuildIntervals();
    QWidget* BuildWeeklyTimes();
    // Every time box: the sleep period, then the weekly times day by day.
    QList<QLineEdit*> TimeBoxes() const;
    void ShowTimeBox(QLineEdit* ABox, double AValue);
    double ReadTimeBox(QLineEdit* ABox) const;
    // The name of ABox in messages: "Monday, time 2", "the end of the sleep period".
    QString TimeBoxName(const QLineEdit* ABox) const;
    void SetTimeBoxValid(QLineEdit* ABox, bool AValid);
    void RevealTimeBox(QLineEdit* ABox);
    void SetIntervalsVisible(bool AVisible);

    QGroupBox* rgScheduling;
    QRadioButton* rbIntervals;
    QRadioButton* rbTimes;
    QLabel* lblScanInterval;
    QTimeEdit* spnScanInterval;  // hours and minutes of "scaninterval"
    QLabel* lblSleepRange1;
    QLabel* lblSleepRange2;
    QLineEdit* edtSleepBegin;
    QLineEdit* edtSleepEnd;
    QWidget* pnlScheduleTimes;
    std::array<std::array<QLineEdit*, SlotsPerDay>, DaysPerWeek> edtWeeklyTimes{};  // edtSundayTime1 ... edtSaturdayTime6

    QGridLayout* FGrid;
    bool FScanIntervalEdited = false;
};

}  // namespace kestrel
