#include "uVkLogOutput.h"

#include "uVkLogSettings.h"
#include "uVkPlatform.h"

#include <QDir>
#include <QFileInfo>

namespace vk {

TLogOutput::TLogOutput(QString AModuleName, bool AIncludeTime)
    : FModuleName(std::move(AModuleName)), FIncludeTime(AIncludeTime), FStartTime(LogClockNow())
{
}

QString TLogOutput::BuildFileName()
{
    const auto now = LogClockNow();
    const std::tm start = LogLocalTime(FStartTime);
    const std::tm today = LogLocalTime(now);
    if (start.tm_year != today.tm_year || start.tm_yday != today.tm_yday)
        FStartTime = now;
    const std::tm stamp = LogLocalTime(FStartTime);
    QString name = platform::IncludeTrailingPathDelimiter(LogDir()) + FModuleName + QLatin1Char('_') + LogFormatYmd(stamp);
    if (FIncludeTime)
        name += QStringLiteral("_%1%2%3%4")
                    .arg(stamp.tm_hour, 2, 10, QLatin1Char('0'))
                    .arg(stamp.tm_min, 2, 10, QLatin1Char('0'))
                    .arg(stamp.tm_sec, 2, 10, QLatin1Char('0'))
                    .arg(LogMillisecondOf(FStartTime), 3, 10, QLatin1Char('0'));
    return name + QStringLiteral(".log");
}

bool TLogOutput::OpenLog()
{
    std::lock_guard lock(FCS);
    return DoOpenLog();
}

bool TLogOutput::CloseLog()
{
    std::lock_guard lock(FCS);
    return DoCloseLog();
}

bool TLogOutput::FlushLog()
{
    std::lock_guard lock(FCS);
    if (!FOpen || !DoFlushLog())
        return false;
    if (BuildFileName() != FFilename) {
        DoCloseLog();
        DoOpenLog();
    }
    return true;
}

bool TLogOutput::Write(std::string_view ALine)
{
    std::lock_guard lock(FCS);
    return FOpen && WriteMsg(ALine);
}

QString TLogOutput::FileName() const
{
    std::lock_guard lock(FCS);
    return FFilename;
}

QString TLogOutput::ErrorText() const
{
    std::lock_guard lock(FCS);
    return FErrorText;
}

bool TLogOutput::IsOpen() const
{
    std::lock_guard lock(FCS);
    return FOpen;
}

THandleLogOutput::~THandleLogOutput()
{
    std::lock_guard lock(FCS);
    DoCloseLog();
}

bool THandleLogOutput::DoOpenLog()
{
    if (FOpen)
        return true;
    FFilename = BuildFileName();
    FFile.setFileName(FFilename);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        FErrorText = QStringLiteral("Cannot open log file \"%1\": %2").arg(FFilename, FFile.errorString());
        return false;
    }
    FErrorText.clear();
    FHeld.clear();
    FOpen = true;
    return true;
}

bool THandleLogOutput::DoCloseLog()
{
    if (!FOpen)
        return true;
    const bool flushed = DoFlushLog();
    FFile.close();
    FOpen = false;
    return flushed;
}

bool THandleLogOutput::DoFlushLog()
{
    if (FHeld.isEmpty())
        return true;
    const qint64 sizeBefore = FFile.size();
    for (qint64 done = 0; done < FHeld.size();) {
        const qint64 written = FFile.write(FHeld.constData() + done, FHeld.size() - done);
        if (written <= 0)
            return DiscardHeldLines(sizeBefore);
        done += written;
    }
    FHeld.clear();
    FErrorText.clear();
    return true;
}

// A write failed, maybe in the middle of a line: cut the file back to its
// length before the flush and forget the held lines (the writer keeps them).
bool THandleLogOutput::DiscardHeldLines(qint64 ASizeBefore)
{
    FErrorText = QStringLiteral("Cannot write log file \"%1\": %2").arg(FFilename, FFile.errorString());
    FFile.resize(ASizeBefore);
    FHeld.clear();
    return false;
}

bool THandleLogOutput::WriteMsg(std::string_view ALine)
{
    FHeld.append(ALine.data(), qsizetype(ALine.size()));
    FHeld.append("\r\n", 2);
    return true;
}

}  // namespace vk
