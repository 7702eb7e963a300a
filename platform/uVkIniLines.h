#pragma once
// The registry file read and edited a line at a time. QSettings rewrites the
// whole file on every change (comments gone, keys sorted, an unquoted ";"
// taken for a comment and the rest of the value lost), and its reader lets a
// quote run on over the following lines; an administrator's file must keep
// every line the programs do not change, byte for byte, and a line that cannot
// be read must not hide the lines after it.
//
// The file's form (QSettings' INI form, as written by hand):
// - "[section]" lines; "key=value" lines; blank lines; comments, whose first
//   character other than a blank is ";" or "#".
// - A value stands as written after the "=", blanks at either end trimmed, ";"
//   included (an unquoted value has no escapes). A value in double quotes
//   (what the programs write when it holds one of ;,="\# or blanks at either
//   end) ends at the closing quote, with \\ \" \n \r \t (and QSettings' other
//   C escapes, \xHH) for the characters themselves; only blanks or a comment may
//   follow it.
// - A line is read as UTF-8, or as Latin-1 when it is no valid UTF-8. A
//   byte-order mark at the start of the file is skipped.
// - A line that is none of these (no "=", no key, a quote that is not closed,
//   text after the closing quote, a "[" without "]") is not read: it is a
//   problem of its line, and the next line is read as usual.
// - A key given more than once in a section (its section may stand more than
//   once): the last of its lines counts, for the reader and for a write alike;
//   each earlier one is a problem of its line.
// A write replaces the line that counts (or adds one) and removes nothing else:
// every other byte of the file stays as it was, byte-order mark included.

#include <QByteArray>
#include <QList>
#include <QString>

namespace vk::platform {

// The value of a key as read, from the line that counts.
struct TIniValue {
    QString Section;
    QString Key;
    QString Value;
};

// A line whose content the reader does not take, and why.
struct TIniProblem {
    qsizetype Line = 0;  // 1 for the file's first line
    QString Reason;
};

struct TIniContent {
    QList<TIniValue> Values;      // one per section and key, in the order of their lines
    QList<TIniProblem> Problems;  // in the order of their lines
};

TIniContent ReadIni(const QByteArray& AText);
// The value of AKey in ASection; nullptr when there is none.
const TIniValue* FindIniValue(const TIniContent& AContent, const QString& ASection, const QString& AKey);

// AText with the value of AKey in ASection set to AValue: the line that
// counts replaced, or a line added at the end of the section's last block (the
// section added at the end when there is none). Every other byte stays.
QByteArray IniWithValue(const QByteArray& AText, const QString& ASection, const QString& AKey, const QString& AValue);
// AText without any line of AKey in ASection (an earlier line of the key
// would otherwise count once the last one is gone).
QByteArray IniWithoutValue(const QByteArray& AText, const QString& ASection, const QString& AKey);
// AValue as the file writes it.
QString IniValueText(const QString& AValue);

}  // namespace vk::platform
