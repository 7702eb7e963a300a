// The list form of the configuration file ("clientids", "vendors"). The first
// byte chooses how the rest becomes text: UTF-8, or raw UTF-16 code units (NUL,
// control characters and lone surrogates included). A list the decoder reads
// encodes to a text that decodes to the same list; so does a list of the
// input's lines, as long as one entry holds "=" (a text without any is no list).

#include "FuzzSupport.h"
#include "uKestrelConfigStore.h"

using namespace kestrel;

namespace {

QString TextOf(const QByteArray& AData)
{
    if (AData.isEmpty() || (AData[0] & 1) == 0)
        return QString::fromUtf8(AData.mid(1));
    const QByteArray units = AData.mid(1, (AData.size() - 1) / 2 * 2);
    return QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2);
}

void RequireRoundTrip(const QStringList& AList, const char* AProperty)
{
    const QString encoded = EncodeList(AList);
    const QStringList decoded = DecodeList(encoded);
    fuzz::Require(decoded == AList, AProperty,
                  QStringLiteral("[%1] encoded as <%2> decodes to [%3]")
                      .arg(AList.join(QStringLiteral("><")), encoded, decoded.join(QStringLiteral("><"))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QString text = TextOf(fuzz::Bytes(AData, ASize));
    RequireRoundTrip(DecodeList(text), "a decoded list encodes to a text of the same list");

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.contains(QLatin1Char('='))) {
            RequireRoundTrip(lines, "an encoded list decodes to itself");
            break;
        }
    return 0;
}
