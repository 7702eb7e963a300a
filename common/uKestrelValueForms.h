#pragma once
// The forms of the values of the configuration file: lists, flags, times of
// day and UTC times, as text and back.

#include "uVkDateTime.h"

#include <QString>
#include <QStringList>

namespace kestrel {

using vk::TDateTime;

// Reads the quoted text that begins at APos (on the opening AQuote), a doubled
// quote standing for one; APos ends after the closing quote. False when the
// text ends before the closing quote (AText then holds what was read).
bool ReadQuotedText(const QString& AText, qsizetype& APos, QChar AQuote, QString& AValue);

// Value forms.
QString EncodeList(const QStringList& AList);
QStringList DecodeList(const QString& AValue);
// A list text split into the entries that hold a control character outside
// quotes (the programs never write one there, so the entry is damaged: read
// as it stands, the byte would split it into other entries) and the text of
// the others, which is AValue itself when there are none.
struct TListTextEntries {
    QString Sound;
    QStringList Damaged;
};
TListTextEntries SplitOffDamagedEntries(const QString& AValue);
bool TextToBoolean(const QString& AText);
QString FormatScheduleTime(double AValue);
// Reads a time of day; returns ACurrent when the text is empty or no valid
// time; sets AChanged when the result differs from ACurrent.
double ParseScheduleTime(const QString& AText, double ACurrent, bool& AChanged);
// Reads a time of day; false when the text holds no valid time.
bool TryParseTimeOfDay(const QString& AText, double& ATime);
QString DateTimeToUtcText(TDateTime AValue);
TDateTime UtcTextToDateTime(const QString& AText);
// False when AText is not a whole "yyyy-mm-dd hh:nn:ss.zzz" text.
bool TryUtcTextToDateTime(const QString& AText, TDateTime& AValue);

}  // namespace kestrel
