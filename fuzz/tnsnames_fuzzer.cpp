// The tnsnames.ora reader. The first byte picks what the rest is:
//   even  the file itself; the aliases looked up are RPROODS and the first
//         line's text. A descriptor is empty or a parenthesised text without
//         line breaks; the reader never loops or raises on a readable file,
//         and an entry put at the very start of the file is found whatever
//         follows it.
//   odd   entries of a well-formed file, one a line, "name=text": the name
//         keeps its letters, digits, "_" and "."; the text its characters
//         other than parentheses, "#" and control characters, and goes into a
//         descriptor spread over lines, after a comment line. Every name is
//         found with its descriptor (line breaks removed); a name written
//         twice has its first descriptor.

#include "FuzzSupport.h"
#include "uVkOraUtils.h"

#include <QHash>

using namespace kestrel;

namespace {

QString Lookup(const QString& AAlias, const QString& AFile)
{
    QString descriptor = QStringLiteral("stale");
    const QString result = TNSConnectionString(AAlias, AFile, {}, descriptor, {});
    fuzz::Require(result == descriptor, "the result is the descriptor", result + QStringLiteral(" / ") + descriptor);
    fuzz::Require(result.isEmpty() || result.startsWith(QLatin1Char('(')), "a descriptor begins with (", result);
    fuzz::Require(!result.contains(QLatin1Char('\n')) && !result.contains(QLatin1Char('\r')),
                  "a descriptor has no line breaks", result);
    return result;
}

void ReadAnyFile(const QByteArray& AData, const QString& AFile)
{
    fuzz::WriteFile(AFile, AData);
    Lookup(QStringLiteral("RPROODS"), AFile);
    const QString firstLine = QString::fromLocal8Bit(AData.left(AData.indexOf('\n')));
    if (!firstLine.trimmed().isEmpty())
        Lookup(firstLine, AFile);

    fuzz::WriteFile(AFile, "FUZZALIAS = (DESCRIPTION = (SID = x))\n" + AData);
    const QString first = Lookup(QStringLiteral("fuzzalias"), AFile);
    fuzz::Require(first == QStringLiteral("(DESCRIPTION = (SID = x))"), "the first entry is found", first);
}

QString Kept(const QString& AText, bool (*AKeep)(QChar))
{
    QString kept;
    for (QChar c : AText)
        if (AKeep(c))
            kept += c;
    return kept;
}

bool IsNameCharacter(QChar AChar)
{
    return AChar.unicode() < 128 && (AChar.isLetterOrNumber() || AChar == QLatin1Char('_') || AChar == QLatin1Char('.'));
}

bool IsValueCharacter(QChar AChar)
{
    return AChar.unicode() >= 32 && AChar != QLatin1Char('(') && AChar != QLatin1Char(')') && AChar != QLatin1Char('#');
}

void ReadWellFormedFile(const QByteArray& AData, const QString& AFile)
{
    QString file;
    QHash<QString, QString> expected;  // upper-case name: descriptor as read
    for (const QString& line : QString::fromUtf8(AData).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = Kept(line.left(eq < 0 ? 0 : eq), IsNameCharacter);
        if (name.isEmpty())
            continue;
        const QString value = Kept(line.mid(eq + 1), IsValueCharacter);
        const QString descriptor = QStringLiteral("(DESCRIPTION =\n    (ADDRESS = %1)\n    (CONNECT_DATA = (SID = x))\n  )").arg(value);
        file += QStringLiteral("# entry %1\n%1 =\n  %2\n\n").arg(name, descriptor);
        if (!expected.contains(name.toUpper()))
            expected.insert(name.toUpper(), QString(descriptor).remove(QLatin1Char('\n')));
    }
    fuzz::WriteFile(AFile, file.toUtf8());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        fuzz::Require(Lookup(it.key().toLower(), AFile) == it.value(), "every entry of a well-formed file is found",
                      it.key() + QStringLiteral(" in:\n") + file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const QByteArray rest = fuzz::Bytes(AData + 1, ASize - 1);
    const QString file = fuzz::ScratchDir() + QStringLiteral("tnsnames.ora");
    if (AData[0] % 2 == 0)
        ReadAnyFile(rest, file);
    else
        ReadWellFormedFile(rest, file);
    return 0;
}
