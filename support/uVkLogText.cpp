#include "uVkLogText.h"

namespace vk {

namespace {

// Number of bytes of the first ACount UTF-8 characters of AText.
std::size_t Utf8PrefixBytes(std::string_view AText, int ACount, int& AChars)
{
    std::size_t pos = 0;
    AChars = 0;
    while (pos < AText.size() && AChars < ACount) {
        ++pos;
        while (pos < AText.size() && (static_cast<unsigned char>(AText[pos]) & 0xC0) == 0x80)
            ++pos;
        ++AChars;
    }
    return pos;
}

}  // namespace

void LogText::AppendTo(std::string& AOut) const
{
    if (FQString)
        AOut += FQString->toStdString();
    else
        AOut.append(FView);
}

void LogText::AppendPadded(std::string& AOut, int AWidth) const
{
    std::string converted;
    std::string_view text = FView;
    if (FQString) {
        converted = FQString->toStdString();
        text = converted;
    }
    int chars = 0;
    AOut.append(text.substr(0, Utf8PrefixBytes(text, AWidth, chars)));
    if (chars < AWidth)
        AOut.append(std::size_t(AWidth - chars), ' ');
}

QString LogText::ToQString() const
{
    return FQString ? *FQString : QString::fromUtf8(FView.data(), qsizetype(FView.size()));
}

}  // namespace vk
