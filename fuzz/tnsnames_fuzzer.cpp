// The tnsnames.ora reader. The input is the file; the alias looked up is
// RPROODS, then the first line's text. A descriptor is empty or a
// parenthesised text without line breaks; the reader never loops or raises on
// a readable file, and an entry at the very start of a file is found whatever
// follows it.

#include "FuzzSupport.h"
#include "uVkOraUtils.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray data = fuzz::Bytes(AData, ASize);
    const QString file = fuzz::ScratchDir() + QStringLiteral("tnsnames.ora");
    fuzz::WriteFile(file, data);
    Lookup(QStringLiteral("RPROODS"), file);
    const QString firstLine = QString::fromLocal8Bit(data.left(data.indexOf('\n')));
    if (!firstLine.trimmed().isEmpty())
        Lookup(firstLine, file);

    fuzz::WriteFile(file, "FUZZALIAS = (DESCRIPTION = (SID = x))\n" + data);
    const QString first = Lookup(QStringLiteral("fuzzalias"), file);
    fuzz::Require(first == QStringLiteral("(DESCRIPTION = (SID = x))"), "the first entry is found", first);
    return 0;
}
