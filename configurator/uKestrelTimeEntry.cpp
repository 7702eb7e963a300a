#include "uKestrelTimeEntry.h"

#include "uKestrelConfigStore.h"

namespace kestrel {

namespace {

bool IsDigit(const QString& AText, int APos) { return APos < AText.size() && AText.at(APos).isDigit(); }

// The hour of "hh:..." when both characters are digits, else -1.
int LeadingHour(const QString& AText)
{
    return IsDigit(AText, 0) && IsDigit(AText, 1) ? AText.left(2).toInt() : -1;
}

TTimeEntry Refused(const QString& AText) { return {false, AText}; }

}  // namespace

TTimeEntry NormaliseTimeEntry(const QString& ATyped)
{
    QString s = ATyped.trimmed().toUpper();
    if (s.isEmpty())
        return {true, QString()};
    if (s.size() > 1 && s.at(1) == QLatin1Char(':'))
        s.prepend(QLatin1Char('0'));
    if (s.size() < 3 || s.at(2) != QLatin1Char(':'))
        return Refused(s);
    while (s.size() >= 7 && s.at(5) == QLatin1Char(' ') && s.at(6) == QLatin1Char(' '))
        s.remove(5, 1);
    if (s.size() < 5 || s.size() > 8)
        return Refused(s);

    const int hour = LeadingHour(s);
    if (s.size() == 5) {
        // No designator: the 24-hour clock.
        if (hour < 0 || hour > 23)
            return Refused(s);
        if (hour > 12)
            s = QStringLiteral("%1%2 PM").arg(hour - 12, 2, 10, QLatin1Char('0')).arg(s.mid(2));
        else if (hour == 12)
            s += QStringLiteral(" PM");
        else if (hour == 0)
            s = QStringLiteral("12") + s.mid(2) + QStringLiteral(" AM");
        else
            s += QStringLiteral(" AM");
    } else if (hour > 12) {
        return Refused(s);  // "14:05 am" names no time
    }
    if (s.size() > 5 && s.at(5) != QLatin1Char(' '))
        s.insert(5, QLatin1Char(' '));

    const int hour12 = LeadingHour(s);
    const bool shaped = s.size() == 8 && hour12 >= 0 && IsDigit(s, 3) && IsDigit(s, 4) &&
                        (s.at(6) == QLatin1Char('A') || s.at(6) == QLatin1Char('P')) && s.at(7) == QLatin1Char('M');
    if (!shaped || s.mid(3, 2).toInt() > 59)
        return Refused(s);
    return {true, QStringLiteral("%1%2").arg(hour12 == 0 ? 12 : hour12, 2, 10, QLatin1Char('0')).arg(s.mid(2))};
}

QString InvalidTimeMessage(const QString& AChecked)
{
    return QStringLiteral("Invalid date time entered: \"%1\"").arg(AChecked);
}

QString TimeBoxText(double AValue)
{
    return AValue <= -0.05 ? QString() : FormatScheduleTime(AValue);
}

double TimeBoxValue(const QString& AText)
{
    double time = NoScheduleTime;
    const TTimeEntry entry = NormaliseTimeEntry(AText);
    if (!entry.Valid || entry.Text.isEmpty() || !TryParseTimeOfDay(entry.Text, time))
        return NoScheduleTime;
    return time;
}

}  // namespace kestrel
