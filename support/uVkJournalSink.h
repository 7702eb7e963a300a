#pragma once
// The WARNING and ERROR lines of the application log, also on a stream that
// systemd's journal reads (the service's standard error): each line starts
// with the syslog priority in angle brackets ("<4>" warning, "<3>" error), so
// that `journalctl -p err` finds the failures. The logger hands every line it
// writes to ForwardToJournal; nothing is forwarded until a sink is set.

#include <string>
#include <string_view>

namespace vk {

// The journal priority of a log type tag (LogType::Warning 4, LogType::Error 3);
// -1 for the types that stay in the log file only.
int JournalPriority(std::string_view ATypeTag);

// The journal text of a formed log line ("TYPE|area padded| message"): the
// priority prefix, the area and the message; every line of a message of
// several lines carries the prefix. Empty for the other types.
std::string JournalText(std::string_view ALogLine);

// Where forwarded lines go: a file descriptor (2 in service mode), or -1 for
// nowhere (the default).
void SetJournalSink(int AFileDescriptor);
int JournalSink();

// True when standard error is the stream systemd connected to the journal
// ($JOURNAL_STREAM holds its "device:inode").
bool StandardErrorIsJournal();

// Writes JournalText(ALogLine) to the sink, if any; never raises, never blocks
// the caller on a full sink for longer than the write itself.
void ForwardToJournal(std::string_view ALogLine) noexcept;

}  // namespace vk
