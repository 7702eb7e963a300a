#include "uVkDateTime.h"

#include <cmath>

namespace vk {

namespace {
const QDate Epoch(1899, 12, 30);
}

TDateTime Now() { return DateTimeFromQt(QDateTime::currentDateTime()); }

TDateTime DateTimeFromQt(const QDateTime& AValue)
{
    const qint64 days = Epoch.daysTo(AValue.date());
    return double(days) + double(AValue.time().msecsSinceStartOfDay()) / MSecsPerDay;
}

QDateTime DateTimeToQt(TDateTime AValue)
{
    const auto msecs = static_cast<qint64>(std::llround(AValue * MSecsPerDay));
    const qint64 msPerDay = static_cast<qint64>(MSecsPerDay);
    qint64 days = msecs / msPerDay;
    qint64 rest = msecs % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    return QDateTime(Epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMSec)
{
    return double(Epoch.daysTo(QDate(AYear, AMonth, ADay))) + EncodeTime(AHour, AMinute, ASecond, AMSec);
}

double EncodeTime(int AHour, int AMinute, int ASecond, int AMSec)
{
    return (((AHour * 60.0 + AMinute) * 60.0 + ASecond) * 1000.0 + AMSec) / MSecsPerDay;
}

}  // namespace vk
