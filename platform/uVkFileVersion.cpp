#include "uVkFileVersion.h"

#include <QFile>

#include <regex>
#include <stdexcept>
#include <string_view>

namespace vk::platform {

namespace {

// Parses "a.b.c.d" followed by a NUL at the start of AText; empty if it does not.
QString VersionAt(std::string_view AText)
{
    const std::size_t end = AText.find('\0');
    if (end == std::string_view::npos || end == 0 || end > 47)
        return {};
    static const std::regex pattern(R"(\d{1,5}\.\d{1,5}\.\d{1,5}\.\d{1,5})");
    const std::string candidate(AText.substr(0, end));
    return std::regex_match(candidate, pattern) ? QString::fromLatin1(candidate.c_str()) : QString();
}

}  // namespace

QString ReadFileVersionText(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const qint64 size = file.size();
    if (size == 0)
        return {};
    const uchar* mapped = file.map(0, size);
    QByteArray contents;
    std::string_view image;
    if (mapped != nullptr) {
        image = std::string_view(reinterpret_cast<const char*>(mapped), std::size_t(size));
    } else {
        contents = file.readAll();
        image = std::string_view(contents.constData(), std::size_t(contents.size()));
    }
    // The reading program holds the prefix as a search text too; that copy is
    // not followed by a version, so every occurrence is checked.
    constexpr std::string_view prefix = KESTREL_FILE_VERSION_PREFIX;
    for (std::size_t pos = image.find(prefix); pos != std::string_view::npos; pos = image.find(prefix, pos + 1)) {
        const QString version = VersionAt(image.substr(pos + prefix.size()));
        if (!version.isEmpty())
            return version;
    }
    return {};
}

}  // namespace vk::platform
