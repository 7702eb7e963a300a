#include "uVkIniLines.h"

#include <QStringList>

namespace vk::platform {

namespace {

bool IsSectionLine(const QString& ALine) { return ALine.trimmed().startsWith(QLatin1Char('[')); }

// The index of AKey's line in ASection, or -1; ASectionEnd is the index after
// the section's last line (-1 when the file has no such section).
qsizetype FindKeyLine(const QStringList& ALines, const QString& ASection, const QString& AKey, qsizetype& ASectionEnd)
{
    ASectionEnd = -1;
    const QString header = QLatin1Char('[') + ASection + QLatin1Char(']');
    bool inSection = false;
    qsizetype found = -1;
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        const QString line = ALines[i].trimmed();
        if (IsSectionLine(line)) {
            if (inSection)
                return found;
            inSection = line == header;
            if (inSection)
                ASectionEnd = i + 1;
            continue;
        }
        if (!inSection || line.isEmpty())
            continue;
        ASectionEnd = i + 1;  // after the last line of the section that is not blank
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (found < 0 && eq > 0 && line.left(eq).trimmed() == AKey)
            found = i;
    }
    return found;
}

// The text split into lines, each keeping its "\r" (the file's own line ends).
QStringList Lines(const QString& AText) { return AText.split(QLatin1Char('\n')); }

QString LineEnd(const QStringList& ALines)
{
    for (const QString& line : ALines)
        if (line.endsWith(QLatin1Char('\r')))
            return QStringLiteral("\r");
    return {};
}

}  // namespace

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

QString IniWithValue(const QString& AText, const QString& ASection, const QString& AKey, const QString& AValue)
{
    QStringList lines = Lines(AText);
    const QString end = LineEnd(lines);
    const QString line = AKey + QLatin1Char('=') + IniValueText(AValue) + end;
    qsizetype sectionEnd = -1;
    const qsizetype at = FindKeyLine(lines, ASection, AKey, sectionEnd);
    if (at >= 0) {
        lines[at] = line;
        return lines.join(QLatin1Char('\n'));
    }
    if (sectionEnd >= 0) {
        lines.insert(sectionEnd, line);
        return lines.join(QLatin1Char('\n'));
    }
    QString text = AText;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += end + QLatin1Char('\n');
    return text + QLatin1Char('[') + ASection + QLatin1Char(']') + end + QLatin1Char('\n') + line + QLatin1Char('\n');
}

QString IniWithoutValue(const QString& AText, const QString& ASection, const QString& AKey)
{
    QStringList lines = Lines(AText);
    qsizetype sectionEnd = -1;
    const qsizetype at = FindKeyLine(lines, ASection, AKey, sectionEnd);
    if (at < 0)
        return AText;
    lines.removeAt(at);
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> IniUnquotedValue(const QString& AText, const QString& ASection, const QString& AKey)
{
    const QStringList lines = Lines(AText);
    qsizetype sectionEnd = -1;
    const qsizetype at = FindKeyLine(lines, ASection, AKey, sectionEnd);
    if (at < 0)
        return std::nullopt;
    const QString line = lines[at];
    const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.startsWith(QLatin1Char('"')))
        return std::nullopt;
    return value;
}

}  // namespace vk::platform
