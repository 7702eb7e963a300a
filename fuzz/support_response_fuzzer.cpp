// The support service's answer as the notifier reads it. The first byte picks
// what the rest is:
//   0  the response body as received (hexadecimal cipher text, or anything)
//   1  the deciphered envelope text, enciphered here before it is read
//   2  a text for the envelope cipher, which must decipher to itself (less
//      the trailing spaces and NULs its padding cannot tell from the text)
// Reading never raises and leaves a response type the program knows.

#include "FuzzSupport.h"
#include "uVkAbstractResponse.h"
#include "uVkCrypto.h"

using namespace vk;

namespace {

QString WithoutTrailingPadding(QString AText)
{
    while (AText.endsWith(QLatin1Char(' ')) || AText.endsWith(QChar(0)))
        AText.chop(1);
    return AText;
}

void ReadResponse(const QString& ABody)
{
    TAbstractResponse response;
    response.AssignFromRequest(nullptr);
    response.SetAsString(ABody);
    const TResponseType type = response.ResponseType();
    fuzz::Require(type == TResponseType::rsInvalid || type == TResponseType::rsSuccess ||
                      type == TResponseType::rsFailure,
                  "the response type is one the program knows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const QByteArray rest = fuzz::Bytes(AData + 1, ASize - 1);
    TCrypt crypt(EnvelopeKey());
    switch (AData[0] % 3) {
    case 0:
        ReadResponse(QString::fromLatin1(rest));
        break;
    case 1:
        ReadResponse(crypt.EncStr(QString::fromUtf8(rest)));
        break;
    default: {
        const QString text = QString::fromUtf8(rest);
        const QString back = crypt.DecStr(crypt.EncStr(text));
        fuzz::Require(back == WithoutTrailingPadding(text), "a text deciphers to itself", back);
        break;
    }
    }
    return 0;
}
