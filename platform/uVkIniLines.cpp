#include "uVkIniLines.h"

#include <QByteArrayView>
#include <QHash>

#include <optional>

namespace vk::platform {

namespace {

const QByteArray ByteOrderMark("\xEF\xBB\xBF");

enum class TLineKind { Other, Section, Value, Unreadable };

// One line of the file as the reader sees it.
struct TLine {
    TLineKind Kind = TLineKind::Other;
    bool Header = false;  // a "[" line, read or not: the lines below belong to its section
    QString Section;      // a section line's name; the section a value line stands in
    QString Key;
    QString Value;
    QString Reason;  // why an unreadable line is not read
};

// The file's text without its byte-order mark, split into lines, each keeping
// its "\r" (the file's own line ends).
struct TSplit {
    QByteArray Mark;
    QList<QByteArray> Lines;
    QByteArray Joined() const { return Mark + Lines.join('\n'); }
};

TSplit Split(const QByteArray& AText)
{
    TSplit split;
    QByteArrayView body(AText);
    if (AText.startsWith(ByteOrderMark)) {
        split.Mark = ByteOrderMark;
        body = body.sliced(ByteOrderMark.size());
    }
    split.Lines = body.toByteArray().split('\n');
    return split;
}

QString Decoded(QByteArrayView ABytes) { return ABytes.isValidUtf8() ? QString::fromUtf8(ABytes) : QString::fromLatin1(ABytes); }

int HexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::optional<QChar> SimpleEscape(QChar AChar)
{
    static const char16_t escapes[][2] = {{u'a', u'\a'}, {u'b', u'\b'}, {u'f', u'\f'}, {u'n', u'\n'},  {u'r', u'\r'}, {u't', u'\t'},
                                          {u'v', u'\v'}, {u'"', u'"'},  {u'?', u'?'},  {u'\'', u'\''}, {u'\\', u'\\'}};
    for (const auto& escape : escapes)
        if (AChar.unicode() == escape[0])
            return QChar(escape[1]);
    return std::nullopt;
}

// The quoted value that starts at AText[0] ("\""), into ALine; the rest of
// the line may only be blanks or a comment.
void ReadQuoted(const QString& AText, TLine& ALine)
{
    QString value;
    qsizetype i = 1;
    for (; i < AText.size() && AText[i] != QLatin1Char('"'); ++i) {
        if (AText[i] != QLatin1Char('\\') || i + 1 == AText.size()) {
            value += AText[i];
            continue;
        }
        const QChar next = AText[++i];
        if (const std::optional<QChar> plain = SimpleEscape(next)) {
            value += *plain;
        } else if (next == QLatin1Char('x') && i + 1 < AText.size() && HexDigit(AText[i + 1]) >= 0) {
            char16_t code = 0;
            while (i + 1 < AText.size() && HexDigit(AText[i + 1]) >= 0)
                code = char16_t(code * 16 + HexDigit(AText[++i]));
            value += QChar(code);
        } else {
            value += QLatin1Char('\\') + next;  // no escape: both stand as written
        }
    }
    if (i >= AText.size()) {
        ALine.Kind = TLineKind::Unreadable;
        ALine.Reason = QStringLiteral("the quote of the value is not closed");
        return;
    }
    const QString rest = AText.mid(i + 1).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')) && !rest.startsWith(QLatin1Char('#'))) {
        ALine.Kind = TLineKind::Unreadable;
        ALine.Reason = QStringLiteral("text follows the closing quote of the value");
        return;
    }
    ALine.Value = value;
}

TLine ReadLine(const QByteArray& ABytes, const QString& ASection)
{
    TLine line;
    line.Section = ASection;
    const QString text = Decoded(ABytes).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        const bool closed = text.endsWith(QLatin1Char(']'));
        line.Header = true;
        line.Kind = closed ? TLineKind::Section : TLineKind::Unreadable;
        line.Section = text.mid(1, text.size() - (closed ? 2 : 1)).trimmed();
        line.Reason = QStringLiteral("the section name has no closing \"]\"");
        return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    line.Key = text.left(eq).trimmed();
    if (eq < 0 || line.Key.isEmpty()) {
        line.Kind = TLineKind::Unreadable;
        line.Reason = QStringLiteral("the line is neither a section, a value (name=value) nor a comment");
        return line;
    }
    line.Kind = TLineKind::Value;
    const QString value = text.mid(eq + 1).trimmed();
    if (value.startsWith(QLatin1Char('"')))
        ReadQuoted(value, line);
    else
        line.Value = value;
    return line;
}

QList<TLine> ReadLines(const QList<QByteArray>& ALines)
{
    QList<TLine> lines;
    lines.reserve(ALines.size());
    QString section;
    for (const QByteArray& bytes : ALines) {
        lines << ReadLine(bytes, section);
        if (lines.back().Header)
            section = lines.back().Section;
    }
    return lines;
}

using TPlace = std::pair<QString, QString>;  // section and key

// The index of the line that counts for each section and key.
QHash<TPlace, qsizetype> CountingLines(const QList<TLine>& ALines)
{
    QHash<TPlace, qsizetype> counting;
    for (qsizetype i = 0; i < ALines.size(); ++i)
        if (ALines[i].Kind == TLineKind::Value)
            counting[{ALines[i].Section, ALines[i].Key}] = i;
    return counting;
}

// The index after the last line of ASection's last block that is not blank;
// nothing when the file has no such section.
std::optional<qsizetype> SectionEnd(const QList<QByteArray>& ABytes, const QList<TLine>& ALines, const QString& ASection)
{
    std::optional<qsizetype> end;
    bool inSection = false;
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        if (ALines[i].Header) {
            inSection = ALines[i].Section == ASection;
            if (inSection)
                end = i + 1;
        } else if (inSection && !ABytes[i].trimmed().isEmpty()) {
            end = i + 1;
        }
    }
    return end;
}

QByteArray LineEnd(const QList<QByteArray>& ALines)
{
    for (const QByteArray& line : ALines)
        if (line.endsWith('\r'))
            return QByteArrayLiteral("\r");
    return {};
}

}  // namespace

TIniContent ReadIni(const QByteArray& AText)
{
    const QList<TLine> lines = ReadLines(Split(AText).Lines);
    const QHash<TPlace, qsizetype> counting = CountingLines(lines);
    TIniContent content;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TLine& line = lines[i];
        if (line.Kind == TLineKind::Unreadable) {
            content.Problems.append({i + 1, line.Reason + QStringLiteral("; the line is ignored")});
            continue;
        }
        if (line.Kind != TLineKind::Value)
            continue;
        const qsizetype last = counting.value({line.Section, line.Key});
        if (last == i)
            content.Values.append({line.Section, line.Key, line.Value});
        else
            content.Problems.append({i + 1, QStringLiteral("\"%1\" of [%2] is given again on line %3, which counts; this line is ignored")
                                                .arg(line.Key, line.Section)
                                                .arg(last + 1)});
    }
    return content;
}

const TIniValue* FindIniValue(const TIniContent& AContent, const QString& ASection, const QString& AKey)
{
    for (const TIniValue& value : AContent.Values)
        if (value.Section == ASection && value.Key == AKey)
            return &value;
    return nullptr;
}

QString IniValueText(const QString& AValue)
{
    static const QString special = QStringLiteral(";,=\"\\#");
    bool quote = !AValue.isEmpty() && (AValue.front().isSpace() || AValue.back().isSpace() || AValue.front() == QLatin1Char('@'));
    for (QChar c : AValue)
        quote = quote || special.contains(c) || c.unicode() < 0x20;
    if (!quote)
        return AValue;
    // A line break never reaches the file as such: it would end the line.
    QString escaped = AValue;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QByteArray IniWithValue(const QByteArray& AText, const QString& ASection, const QString& AKey, const QString& AValue)
{
    TSplit split = Split(AText);
    const QList<TLine> lines = ReadLines(split.Lines);
    const QByteArray end = LineEnd(split.Lines);
    const QByteArray line = (AKey + QLatin1Char('=') + IniValueText(AValue)).toUtf8() + end;
    if (const qsizetype at = CountingLines(lines).value({ASection, AKey}, -1); at >= 0) {
        split.Lines[at] = line;
        return split.Joined();
    }
    if (const std::optional<qsizetype> sectionEnd = SectionEnd(split.Lines, lines, ASection)) {
        split.Lines.insert(*sectionEnd, line);
        return split.Joined();
    }
    QByteArray text = AText;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += end + '\n';
    return text + '[' + ASection.toUtf8() + ']' + end + '\n' + line + '\n';
}

QByteArray IniWithoutValue(const QByteArray& AText, const QString& ASection, const QString& AKey)
{
    TSplit split = Split(AText);
    const QList<TLine> lines = ReadLines(split.Lines);
    bool removed = false;
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].Kind == TLineKind::Value && lines[i].Section == ASection && lines[i].Key == AKey) {
            split.Lines.removeAt(i);
            removed = true;
        }
    return removed ? split.Joined() : AText;
}

}  // namespace vk::platform
