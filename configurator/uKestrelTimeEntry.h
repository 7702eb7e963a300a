#pragma once
// The schedule times the operator types into the configuration window's time
// boxes: how a typed text is checked and normalised to "hh:nn AM", and how a
// box shows and gives back a time of day.

#include <QString>

namespace kestrel {

struct TTimeEntry {
    bool Valid = false;
    // Valid: the normalised text ("" for no time). Refused: the text as far
    // as it was worked on, which the message shows.
    QString Text;
};

// Checks a typed time. Accepted: "9:30", "9:30pm", "21:15", "07:45   am", ...;
// a time without AM or PM is read on the 24-hour clock ("12:30" is noon,
// "00:05" five past midnight). Refused: "24:00", an hour of 13 or more with AM
// or PM, minutes above 59, anything that is no time.
TTimeEntry NormaliseTimeEntry(const QString& ATyped);
// "Invalid date time entered: "S"".
QString InvalidTimeMessage(const QString& AChecked);

// The text a time box shows for a time of day; empty for no time.
QString TimeBoxText(double AValue);
// The time of day of a box's text; NoScheduleTime when empty or no time.
double TimeBoxValue(const QString& AText);

}  // namespace kestrel
