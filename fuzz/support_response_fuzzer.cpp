// The support service's answer as the notifier reads it. The first byte picks
// what the rest is:
//   0  the response body as received (hexadecimal cipher text, or anything)
//   1  the deciphered envelope text, enciphered here before it is read
//   2  a text for the envelope cipher, which must decipher to itself (less
//      the trailing spaces and NULs its padding cannot tell from the text)
//   3  UTF-16 code units of values for a log request, whose envelope must
//      read back with those values (characters XML cannot carry replaced)
// Reading never raises and leaves a response type the program knows.

#include "FuzzSupport.h"
#include "uVkAbstractRequest.h"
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

QString Utf16Text(const QByteArray& AData)
{
    return QString(reinterpret_cast<const QChar*>(AData.constData()), AData.size() / 2);
}

bool IsBlanks(const QString& AText)
{
    for (QChar c : AText)
        if (!c.isSpace())
            return false;
    return true;
}

// A request carrying parts of AText reads back from its own envelope.
void RequireRequestReadsBack(const QString& AText)
{
    TLogRequest request;
    request.SetClientID(AText.left(8));
    request.LogMessage = AText;
    request.Area = AText.mid(8, 16);
    TLogRequest back;
    fuzz::Require(back.SetAsString(request.GetAsString()), "a request envelope reads back", request.BuildXml());
    // Qt's XML reader gives a text of nothing but blanks (Unicode white space,
    // not only XML's) as no text.
    const auto same = [](const QString& ASent, const QString& ARead) {
        const QString expected = XmlCharacters(ASent);
        return expected == ARead || (ARead.isEmpty() && IsBlanks(expected));
    };
    fuzz::Require(same(request.ClientID(), back.ClientID()), "the client ID reads back", back.ClientID());
    fuzz::Require(same(request.LogMessage, back.LogMessage), "the message reads back", back.LogMessage);
    fuzz::Require(same(request.Area, back.Area), "the area reads back", back.Area);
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
    switch (AData[0] % 4) {
    case 0:
        ReadResponse(QString::fromLatin1(rest));
        break;
    case 1:
        ReadResponse(crypt.EncStr(QString::fromUtf8(rest)));
        break;
    case 3:
        RequireRequestReadsBack(Utf16Text(rest));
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
