#pragma once
// When the next run is due: a pure calculation (the time now and the
// settings in, the next run out), with no timer and no log.

#include "uKestrelConfigStore.h"

#include <QDateTime>
#include <QTimeZone>

namespace kestrel {

// The whole milliseconds the interval timer can hold.
inline constexpr qint64 MaxTimerIntervalMs = 0x7FFFFFFF;
// A shorter "scaninterval" would run back to back: the default applies.
inline constexpr int MinScanIntervalMs = 60000;
inline constexpr int DefaultScanIntervalMs = 600000;

struct TNextRun {
    QDateTime At;             // local time of the schedule's zone
    qint64 IntervalMs = 0;    // what the process timer is set to
    int UsedScanIntervalMs = 0;
    bool ScanIntervalReplaced = false;  // below one minute: the default applies
    bool AfterSleepPeriod = false;      // moved to the end of the sleep period
    double WeeklyTarget = 0;            // day number (1 = Sunday) + time of day; 0 when no weekly time is set
};

// The local date-time of a time of day on a date. A time that does not exist
// that day (the clocks jump forward over it) gives the first moment after it;
// a time that occurs twice gives its first occurrence.
QDateTime LocalAt(const QDate& ADate, double ATimeOfDay, const QTimeZone& AZone);

// By interval: "scaninterval" (or ADelayMs when longer) after ANow, moved to
// the end of the sleep period when it falls inside it.
TNextRun NextRunByInterval(const QDateTime& ANow, const QTimeZone& AZone, int AScanIntervalMs, double ASleepBegin,
                           double ASleepEnd, qint64 ADelayMs);

// By the weekly times: the first set slot after ANow, this week or the next;
// 24 hours on when no slot is set.
TNextRun NextRunWeekly(const QDateTime& ANow, const QTimeZone& AZone, const TWeeklyTimes& ATimes);

// The pause that lets a database server starting with the machine settle:
// what is left of the first 3 minutes after the system started, in whole
// seconds; 0 from then on.
int OracleSettleSeconds(quint64 AUptimeMs);

}  // namespace kestrel
