#pragma once
// The text argument of the log calls, and the type tags of a log line.

#include <QString>

#include <string>
#include <string_view>

namespace vk {

// A text argument of the log calls. It keeps a view of what the caller passed
// and converts (a QString to UTF-8) only when a line is really formed, so a
// call below the log level costs a comparison.
class LogText {
public:
    LogText() = default;
    LogText(const char* AText) : FView(AText ? AText : "") {}
    LogText(std::string_view AText) : FView(AText) {}
    LogText(const std::string& AText) : FView(AText) {}
    LogText(const QString& AText) : FQString(&AText) {}

    bool IsEmpty() const { return FQString ? FQString->isEmpty() : FView.empty(); }
    std::size_t SizeHint() const { return FQString ? std::size_t(FQString->size()) : FView.size(); }
    void AppendTo(std::string& AOut) const;
    // Appends at most AWidth characters, padded with spaces to exactly AWidth.
    void AppendPadded(std::string& AOut, int AWidth) const;
    QString ToQString() const;

private:
    std::string_view FView;
    const QString* FQString = nullptr;  // valid for the duration of the call
};

// The six type tags, nine characters each.
namespace LogType {
inline constexpr const char* Info = " INFO    ";
inline constexpr const char* Warning = " WARNING ";
inline constexpr const char* Error = " ERROR   ";
inline constexpr const char* Debug = " DEBUG   ";
inline constexpr const char* Enter = " >> ENTER";
inline constexpr const char* Exit = " << EXIT ";
}  // namespace LogType

}  // namespace vk
