#include "uVkJournalSink.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace vk {

namespace {

std::atomic<int> SinkDescriptor{-1};

// The nine-character type tags of the log (uVkLogging.h), without their padding.
constexpr std::string_view WarningTag = " WARNING ";
constexpr std::string_view ErrorTag = " ERROR   ";

std::string_view Trimmed(std::string_view AText)
{
    while (!AText.empty() && AText.back() == ' ')
        AText.remove_suffix(1);
    while (!AText.empty() && AText.front() == ' ')
        AText.remove_prefix(1);
    return AText;
}

bool WriteAll(int AFileDescriptor, const std::string& AText)
{
    std::size_t done = 0;
    while (done < AText.size()) {
        const ssize_t written = ::write(AFileDescriptor, AText.data() + done, AText.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += std::size_t(written);
    }
    return true;
}

}  // namespace

int JournalPriority(std::string_view ATypeTag)
{
    if (ATypeTag == WarningTag)
        return 4;
    if (ATypeTag == ErrorTag)
        return 3;
    return -1;
}

std::string JournalText(std::string_view ALogLine)
{
    constexpr std::size_t tagWidth = WarningTag.size();
    if (ALogLine.size() <= tagWidth || ALogLine[tagWidth] != '|')
        return {};
    const int priority = JournalPriority(ALogLine.substr(0, tagWidth));
    if (priority < 0)
        return {};
    std::string_view rest = ALogLine.substr(tagWidth + 1);
    const std::size_t areaEnd = rest.find("| ");
    std::string_view area;
    if (areaEnd != std::string_view::npos) {
        area = Trimmed(rest.substr(0, areaEnd));
        rest.remove_prefix(areaEnd + 2);
    }
    const std::string prefix = '<' + std::to_string(priority) + '>';
    std::string text = prefix;
    if (!area.empty())
        text.append(area).append(": ");
    for (const char c : rest) {
        if (c == '\r')
            continue;
        text += c;
        if (c == '\n')
            text += prefix;
    }
    text += '\n';
    return text;
}

void SetJournalSink(int AFileDescriptor) { SinkDescriptor = AFileDescriptor; }

int JournalSink() { return SinkDescriptor.load(std::memory_order_relaxed); }

bool StandardErrorIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    struct stat status {};
    if (::fstat(STDERR_FILENO, &status) != 0)
        return false;
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) == stream;
}

void ForwardToJournal(std::string_view ALogLine) noexcept
{
    const int sink = JournalSink();
    if (sink < 0)
        return;
    try {
        const std::string text = JournalText(ALogLine);
        if (!text.empty())
            WriteAll(sink, text);
    } catch (...) {
        // A line the journal did not get is still in the log file.
    }
}

}  // namespace vk
