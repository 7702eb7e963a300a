/*
 * Turns configuration values into text and back: lists joined with a vertical bar, flags, clock
 * times and UTC date-times. ReadNumber and ReadDesignator each read one piece and move the
 * position past it only on success. ReadTimeOfDay builds on them and serves both the schedule
 * times and the UTC texts. Times are fractions of a day held in a double. Input that can't be read
 * gives a false result or a fallback value; the code here raises no exception of its own.
 */
#include "uKestrelValueForms.h"

#include "uVkPlatform.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace kestrel {

// ----- value forms ------------------------------------------------------------------------

QString EncodeList(const QStringList& AList)
{
    if (AList.isEmpty())
        return {};
    QStringList parts;
    for (const QString& entry : AList) {
        // A lone empty entry is written as two quotes, since a plain join would give the same
        // empty text as an empty list. Two empty entries need no quotes: they give a single bar.
        bool quote = entry.isEmpty() && AList.size() == 1;
        // Blanks, control characters, quotes and bars have a meaning in the list text, so an entry
        // holding one is quoted as a whole: the entries a, b c and d"e become a|"b c"|"d""e".
        for (QChar c : entry)
            if (c.unicode() <= 32 || c == QLatin1Char('"') || c == QLatin1Char('|'))
                quote = true;
        if (quote) {
            QString escaped = entry;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts << QLatin1Char('"') + escaped + QLatin1Char('"');
        } else {
            parts << entry;
        }
    }
    return parts.join(QLatin1Char('|'));
}

bool ReadQuotedText(const QString& AText, qsizetype& APos, QChar AQuote, QString& AValue)
{
    AValue.clear();
    const qsizetype n = AText.size();
    // APos starts on the opening quote, so the loop first steps over it. Without a closing quote
    // APos ends at the text's length and AValue holds the rest.
    for (++APos; APos < n; ++APos) {
        if (AText[APos] != AQuote) {
            AValue += AText[APos];
        } else if (APos + 1 < n && AText[APos + 1] == AQuote) {
            AValue += AQuote;
            ++APos;
        } else {
            ++APos;
            return true;
        }
    }
    return false;
}

QStringList DecodeList(const QString& AValue)
{
    QStringList list;
    if (!AValue.contains(QLatin1Char('=')))
        return list;
    const qsizetype n = AValue.size();
    qsizetype i = 0;
    // Every control character and the space separate entries, NUL included:
    // an entry never starts on one, so each turn of the loop moves forward.
    auto isBlank = [&](qsizetype at) { return at < n && AValue[at].unicode() <= 32; };
    while (isBlank(i))
        ++i;
    while (i < n) {
        QString entry;
        if (AValue[i] == QLatin1Char('"')) {
            ReadQuotedText(AValue, i, QLatin1Char('"'), entry);
        } else {
            const qsizetype start = i;
            while (i < n && AValue[i] != QLatin1Char('|') && AValue[i].unicode() > 32)
                ++i;
            entry = AValue.mid(start, i - start);
        }
        // The entry may be empty: in x=1||y the second turn starts on a bar and reads nothing, and
        // the step past that bar keeps the loop moving.
        list << entry;
        while (isBlank(i))
            ++i;
        if (i < n && AValue[i] == QLatin1Char('|')) {
            ++i;
            // A bar at the very end has an empty entry after it that the loop would not reach:
            // x=1| gives x=1 and an empty text.
            if (i == n)
                list << QString();
            while (isBlank(i))
                ++i;
        }
    }
    return list;
}

TListTextEntries SplitOffDamagedEntries(const QString& AValue)
{
    TListTextEntries entries;
    QStringList sound;
    qsizetype start = 0;
    bool quoted = false;
    bool damaged = false;
    // Runs one step past the last character, so that the end of the text closes the last entry as
    // a bar would.
    for (qsizetype i = 0; i <= AValue.size(); ++i) {
        if (i == AValue.size() || (!quoted && AValue[i] == QLatin1Char('|'))) {
            (damaged ? entries.Damaged : sound) << AValue.mid(start, i - start);
            start = i + 1;
            damaged = false;
            continue;
        }
        const char16_t c = AValue[i].unicode();
        if (c == u'"')
            quoted = !quoted;  // a doubled quote inside quotes toggles twice
        else if (!quoted && (c < 0x20 || c == 0x7F))
            damaged = true;
    }
    entries.Sound = entries.Damaged.isEmpty() ? AValue : sound.join(QLatin1Char('|'));
    return entries;
}

// Apart from the whole text -1, the first character decides, in either case: yes, True and 10 are
// true, no and 0 are false.
bool TextToBoolean(const QString& AText)
{
    const QString text = AText.trimmed().toUpper();
    if (text.isEmpty())
        return false;
    if (text == QLatin1String("-1"))
        return true;
    const QChar first = text.at(0);
    return first == QLatin1Char('1') || first == QLatin1Char('T') || first == QLatin1Char('Y');
}

QString FormatScheduleTime(double AValue)
{
    // A negative value above -0.5 still gives a time: -0.25 has the fraction 0.75 and shows as
    // 06:00 PM.
    if (AValue <= -0.5)
        return {};
    const double fraction = AValue - std::floor(AValue);
    // Just before midnight the rounding can reach a full day of 86400000 ms; the remainder makes
    // that 0, shown as 12:00 AM. Seconds are cut, not rounded: 13:05:59 shows as 01:05 PM.
    const auto ms = static_cast<qint64>(std::llround(fraction * vk::MSecsPerDay)) % 86400000;
    const int hour = int(ms / 3600000);
    const int minute = int(ms / 60000 % 60);
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

namespace {

// Reads an optional "AM"/"PM" at APos (after blanks); -1 none, 0 AM, 1 PM.
int ReadDesignator(const QString& AText, qsizetype& APos)
{
    // Works on a copy, so that skipped blanks are given back when no designator follows and the
    // caller can still see them as unread text.
    qsizetype p = APos;
    while (p < AText.size() && AText[p] == QLatin1Char(' '))
        ++p;
    const QString two = AText.mid(p, 2).toUpper();
    if (two == QLatin1String("AM") || two == QLatin1String("PM")) {
        APos = p + 2;
        return two == QLatin1String("PM") ? 1 : 0;
    }
    return -1;
}

bool ReadNumber(const QString& AText, qsizetype& APos, int AMaxDigits, int& AValue)
{
    qsizetype p = APos;
    AValue = 0;
    // The digit limit also keeps the value far from overflow. Further digits stay unread: 123 with
    // a limit of 2 gives 12 and leaves the 3.
    while (p < AText.size() && p - APos < AMaxDigits && AText[p].isDigit())
        AValue = AValue * 10 + AText[p++].digitValue();
    if (p == APos)
        return false;
    APos = p;
    return true;
}

// Reads "h[:n[:s[.z]]]" with an optional designator before or after; APos
// ends after the last part read.
bool ReadTimeOfDay(const QString& AText, qsizetype& APos, double& ATime)
{
    qsizetype p = APos;
    int designator = ReadDesignator(AText, p);
    while (p < AText.size() && AText[p] == QLatin1Char(' '))
        ++p;
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!ReadNumber(AText, p, 2, hour))
        return false;
    // Takes a separator only together with a number after it; in "10:" the colon stays unread.
    auto part = [&](QChar ASep, int ADigits, int& AValue) {
        qsizetype q = p;
        if (q < AText.size() && AText[q] == ASep) {
            ++q;
            if (ReadNumber(AText, q, ADigits, AValue)) {
                p = q;
                return true;
            }
        }
        return false;
    };
    // Stops at the first part that is missing, so seconds need minutes and milliseconds need
    // seconds. The digits after the dot count milliseconds: .5 is 5 and .500 is 500.
    if (part(QLatin1Char(':'), 2, minute) && part(QLatin1Char(':'), 2, second))
        part(QLatin1Char('.'), 3, msec);
    if (designator < 0)
        designator = ReadDesignator(AText, p);
    if (designator >= 0) {
        if (hour < 1 || hour > 12)
            return false;
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        hour = hour % 12 + (designator == 1 ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59 || msec > 999)
        return false;
    ATime = vk::EncodeTime(hour, minute, second, msec);
    APos = p;
    return true;
}

}  // namespace

bool TryParseTimeOfDay(const QString& AText, double& ATime)
{
    qsizetype pos = 0;
    // The end position is not looked at, so text after a valid time is let through: "8:30 xyz"
    // reads as 8:30.
    return ReadTimeOfDay(AText.trimmed(), pos, ATime);
}

double ParseScheduleTime(const QString& AText, double ACurrent, bool& AChanged)
{
    if (AText.isEmpty())
        return ACurrent;
    double value = ACurrent;
    if (!TryParseTimeOfDay(AText, value))
        value = ACurrent;
    // The flag is set but not cleared here, so one flag can gather the changes of several calls;
    // the caller must start it at false.
    if (value != ACurrent)
        AChanged = true;
    return value;
}

QString DateTimeToUtcText(TDateTime AValue)
{
    // The bias is what must be added to local time to get UTC: with 300 minutes, 08:00 is written
    // as 13:00.
    const TDateTime utc = AValue + vk::platform::TimeZoneBiasMinutes() / 1440.0;
    return vk::DateTimeToQt(utc).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool TryUtcTextToDateTime(const QString& AText, TDateTime& AValue)
{
    static const QRegularExpression datePart(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) "));
    const QRegularExpressionMatch m = datePart.match(AText);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The match includes the blank after the day, so the time begins right at its end.
    qsizetype pos = m.capturedLength();
    double time = 0;
    // The order matters: pos can be compared with the text's length only after ReadTimeOfDay has
    // moved it. A day such as 2023-02-29 fails as an invalid date. AValue is left alone on
    // failure.
    if (!date.isValid() || !ReadTimeOfDay(AText, pos, time) || pos != AText.size())
        return false;
    AValue = vk::EncodeDateTime(date.year(), date.month(), date.day()) + time -
             vk::platform::TimeZoneBiasMinutes() / 1440.0;
    return true;
}

TDateTime UtcTextToDateTime(const QString& AText)
{
    TDateTime value = 0;
    return TryUtcTextToDateTime(AText, value) ? value : 0;
}

}  // namespace kestrel
