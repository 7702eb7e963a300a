#pragma once
// Local date-times as the connector stores them: a double counting days since
// 30 December 1899, the fraction being the time of day.

#include <QDateTime>

namespace vk {

using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;

TDateTime Now();
TDateTime DateTimeFromQt(const QDateTime& AValue);
// The local QDateTime for a value; values before the epoch count backwards.
QDateTime DateTimeToQt(TDateTime AValue);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0,
                         int AMSec = 0);
// Time of day (fraction of a day) for hours, minutes, seconds and milliseconds.
double EncodeTime(int AHour, int AMinute, int ASecond = 0, int AMSec = 0);

}  // namespace vk
