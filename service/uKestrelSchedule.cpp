#include "uKestrelSchedule.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

QDateTime LocalAt(const QDate& ADate, double ATimeOfDay, const QTimeZone& AZone)
{
    const int ms = int(std::llround(std::fmod(std::max(0.0, ATimeOfDay), 1.0) * 86400000.0)) % 86400000;
    const QTime wanted = QTime::fromMSecsSinceStartOfDay(ms);
    QDateTime result(ADate, wanted, AZone);
    if (!result.isValid() || result.time() != wanted) {
        // In a gap: the transition that skipped the wanted time is its first moment after.
        const QDateTime dayStart(ADate, QTime(0, 0), AZone);
        const QTimeZone::OffsetData transition =
            AZone.nextTransition(dayStart.isValid() ? dayStart : QDateTime(ADate.addDays(-1), QTime(12, 0), AZone));
        if (transition.atUtc.isValid())
            result = transition.atUtc.toTimeZone(AZone);
        return result;
    }
    // In a repeated hour the same wall-clock time comes twice: take the first.
    const int shift = AZone.offsetFromUtc(result.addSecs(-86400)) - AZone.offsetFromUtc(result);
    if (shift > 0) {
        const QDateTime earlier = result.addSecs(-shift);
        if (earlier.date() == ADate && earlier.time() == wanted)
            result = earlier;
    }
    return result;
}

namespace {

qint64 TimerInterval(const QDateTime& ANow, const QDateTime& ANext)
{
    return std::clamp<qint64>(ANow.msecsTo(ANext), 0, MaxTimerIntervalMs);
}

// The first set slot of day ADay (1 = Sunday) after the time of day AAfter;
// ASameDay: the slot must still lie ahead of now on the real clock, so that a
// time of a repeated hour that has passed once does not come again.
double FirstSlotOfDay(const TWeeklyTimes& ATimes, int ADay, double AAfter, bool ASameDay, const QDateTime& ANow,
                      const QTimeZone& AZone)
{
    for (const double s : ATimes[ADay - 1]) {
        if (s < 0)
            continue;
        const bool ahead = ASameDay ? LocalAt(ANow.date(), s, AZone).toSecsSinceEpoch() > ANow.toSecsSinceEpoch()
                                    : std::floor(AAfter * 86400.0) < std::floor(s * 86400.0 + 1e-6);
        if (ahead && std::floor(s * 86400.0 + 1e-6) > 0)
            return s;
    }
    return -1;
}

}  // namespace

TNextRun NextRunByInterval(const QDateTime& ANow, const QTimeZone& AZone, int AScanIntervalMs, double ASleepBegin,
                           double ASleepEnd, qint64 ADelayMs)
{
    TNextRun run;
    run.UsedScanIntervalMs = AScanIntervalMs;
    if (AScanIntervalMs < MinScanIntervalMs) {
        run.ScanIntervalReplaced = true;
        run.UsedScanIntervalMs = DefaultScanIntervalMs;
    }
    run.IntervalMs = run.UsedScanIntervalMs;
    run.At = ANow.addMSecs(std::max<qint64>(ADelayMs, run.UsedScanIntervalMs));
    const double timeOfDay = run.At.time().msecsSinceStartOfDay() / 86400000.0;
    if (timeOfDay > ASleepBegin && timeOfDay < ASleepEnd) {
        run.At = LocalAt(run.At.date(), ASleepEnd, AZone);
        run.IntervalMs = TimerInterval(ANow, run.At);
        run.AfterSleepPeriod = true;
    }
    return run;
}

TNextRun NextRunWeekly(const QDateTime& ANow, const QTimeZone& AZone, const TWeeklyTimes& ATimes)
{
    TNextRun run;
    const int today = ANow.date().dayOfWeek() % 7 + 1;  // 1 = Sunday ... 7 = Saturday
    const double now = ANow.time().msecsSinceStartOfDay() / 86400000.0;
    // Today after now, then the days after it, then from Sunday round to today.
    double slot = FirstSlotOfDay(ATimes, today, now, true, ANow, AZone);
    int dayNumber = today;
    for (int day = today + 1; slot < 0 && day <= 7; ++day) {
        dayNumber = day;
        slot = FirstSlotOfDay(ATimes, day, 0, false, ANow, AZone);
    }
    for (int day = 1; slot < 0 && day <= today; ++day) {
        dayNumber = 7 + day;
        slot = FirstSlotOfDay(ATimes, day, 0, false, ANow, AZone);
    }
    if (slot < 0) {
        run.At = ANow.addDays(1);
        run.IntervalMs = 86400000;
        return run;
    }
    run.WeeklyTarget = dayNumber + slot;
    // The run is due at a local date and time; the interval is measured on
    // the real clock, so a change of daylight time in between is counted.
    run.At = LocalAt(ANow.date().addDays(dayNumber - today), slot, AZone);
    run.IntervalMs = TimerInterval(ANow, run.At);
    return run;
}

int OracleSettleSeconds(quint64 AUptimeMs)
{
    constexpr quint64 settleMs = 180000;
    return AUptimeMs >= settleMs ? 0 : int((settleMs - AUptimeMs) / 1000);
}

}  // namespace kestrel
