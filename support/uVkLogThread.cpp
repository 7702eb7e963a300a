#include "uVkLogThread.h"

#include "uVkExcept.h"
#include "uVkLogSettings.h"
#include "uVkLogText.h"
#include "uVkPlatform.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>

namespace vk {

TLogThread::TLogThread(TLogOutput& AOutput, QString AModuleName)
    : FLogOutput(AOutput),
      FModuleName(std::move(AModuleName)),
      FQueueLimit(DefaultQueueLimit.load()),
      FFlushLimit(DefaultFlushLimit.load())
{
}

TLogThread::~TLogThread() { Stop(); }

void TLogThread::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TLogThread::Stop()
{
    {
        std::lock_guard lock(FCS);
        FStopping = true;
    }
    FWake.notify_all();
    FRoom.notify_all();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TLogThread::Enqueue(std::string AMsg)
{
    std::unique_lock lock(FCS);
    if (FQueueSize.load(std::memory_order_relaxed) >= FQueueLimit.load(std::memory_order_relaxed) &&
        !WaitForRoom(lock)) {
        NoteLostLine();
        return;
    }
    FIncoming.push_back({std::move(AMsg), 0});
    FQueueSize.fetch_add(1, std::memory_order_relaxed);
    const bool wake = FWriterWaiting;
    lock.unlock();
    if (wake)
        FWake.notify_one();
}

// Back-pressure: waits for the writer to make room, but never for ever, and
// not at all while the log file cannot be written. True when there is room.
bool TLogThread::WaitForRoom(std::unique_lock<std::mutex>& ALock)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(QueueFullWaitMs.load());
    ++FCallersWaiting;
    while (FQueueSize.load() >= FQueueLimit.load() && !FStopping && !FOutputFailing &&
           FRoom.wait_until(ALock, deadline) != std::cv_status::timeout) {
    }
    --FCallersWaiting;
    return FQueueSize.load() < FQueueLimit.load();
}

// Under FCS: counts a line that found no room, at the place it would have had.
void TLogThread::NoteLostLine()
{
    FDropped.fetch_add(1);
    if (FIncoming.empty() || FIncoming.back().Lost == 0)
        FIncoming.push_back({});
    ++FIncoming.back().Lost;
}

QString TLogThread::LastError() const
{
    std::lock_guard lock(FErrorLock);
    return FLastError;
}

void TLogThread::FormatTimePrefix(std::string& AOut)
{
    const auto now = LogClockNow();
    const auto second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (second != FCachedSecond) {
        const std::tm t = LogLocalTime(now);
        std::snprintf(FCachedPrefix, sizeof FCachedPrefix, "%04d-%02d-%02d %02d:%02d:%02d.", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        FCachedSecond = second;
    }
    const int ms = LogMillisecondOf(now);
    AOut.append(FCachedPrefix, 20);
    AOut.push_back(char('0' + ms / 100));
    AOut.push_back(char('0' + ms / 10 % 10));
    AOut.push_back(char('0' + ms % 10));
    AOut.append(" | ", 3);
}

void TLogThread::Execute()
{
    while (TakeQueuedEntries()) {
        if (WriteBurst()) {
            PurgeWhenDue();
            continue;
        }
        FOutputFailing = true;
        FRoom.notify_all();
        if (FStopping) {
            ReportLinesLostAtStop();
            break;
        }
        std::unique_lock lock(FCS);
        FWake.wait_for(lock, std::chrono::milliseconds(OpenRetryDelayMs.load()), [this] { return FStopping.load(); });
    }
    FQueueSize = 0;
}

// Waits until there is something to write and takes it; false when told to
// stop with nothing left.
bool TLogThread::TakeQueuedEntries()
{
    std::unique_lock lock(FCS);
    if (FNext == FPending.size() && FIncoming.empty()) {
        if (FStopping)
            return false;
        FWriterWaiting = true;
        FWake.wait(lock, [this] { return FStopping || !FIncoming.empty(); });
        FWriterWaiting = false;
        if (FIncoming.empty())
            return false;
    }
    TakeIncoming();
    return true;
}

// Under FCS: moves the incoming entries behind those the writer still holds.
void TLogThread::TakeIncoming()
{
    if (FFlushed == FPending.size()) {
        FPending.clear();
        FPending.swap(FIncoming);
    } else {
        FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(FFlushed));
        auto from = FIncoming.begin();
        // Lost lines noted on both sides of the hand-over make one count.
        if (from != FIncoming.end() && from->Lost > 0 && FPending.size() > FNext - FFlushed && FPending.back().Lost > 0)
            FPending.back().Lost += (from++)->Lost;
        std::move(from, FIncoming.end(), std::back_inserter(FPending));
        FIncoming.clear();
    }
    FNext -= FFlushed;
    FFlushed = 0;
}

// One burst: open the file, write until the queue runs dry, close it. True
// when the file took every line; what it did not take stays held.
bool TLogThread::WriteBurst()
{
    bool complete = false;
    QString failure;
    try {
        complete = FLogOutput.OpenLog() && WriteHeldEntries();
    } catch (const std::exception& e) {
        failure = ExceptionClassName(e) + QStringLiteral(": ") + ExceptionMessage(e);
    }
    const bool closed = FLogOutput.CloseLog();
    FLinesSinceFlush = 0;
    if (closed)
        CommitWritten();
    FNext = FFlushed;  // what was written but not flushed is written again
    if (closed && complete) {
        OutputWorks();
        return true;
    }
    if (failure.isEmpty())
        failure = FLogOutput.ErrorText();
    if (failure.isEmpty())
        failure = QStringLiteral("Cannot write log file \"%1\"").arg(FLogOutput.FileName());
    ReportOutputFailure(failure);
    return false;
}

// Writes the held entries and those queued meanwhile; false at the first
// entry the file does not take.
bool TLogThread::WriteHeldEntries()
{
    for (;;) {
        while (FNext < FPending.size()) {
            if (!WriteEntry(FPending[FNext]))
                return false;
            ++FNext;
            if (++FLinesSinceFlush > FFlushLimit.load(std::memory_order_relaxed) && !FlushWritten())
                return false;
        }
        std::lock_guard lock(FCS);
        if (FIncoming.empty())
            return true;
        TakeIncoming();
    }
}

bool TLogThread::WriteEntry(const TLogEntry& AEntry)
{
    FLine.clear();
    FormatTimePrefix(FLine);
    if (AEntry.Lost == 0) {
        FLine += AEntry.Text;
    } else {
        FLine += LogType::Warning;
        FLine += '|';
        LogText(std::string_view("TLogThread")).AppendPadded(FLine, LogAreaWidth.load());
        FLine += "| " + std::to_string(AEntry.Lost) + " log lines were lost";
    }
    return FLogOutput.Write(FLine);
}

bool TLogThread::FlushWritten()
{
    FLinesSinceFlush = 0;
    if (!FLogOutput.FlushLog()) {
        FNext = FFlushed;  // the output discarded them: they are written again
        return false;
    }
    CommitWritten();
    OutputWorks();
    return true;
}

// The entries written since the last flush are on file: their lines leave the queue.
void TLogThread::CommitWritten()
{
    int lines = 0;
    for (std::size_t i = FFlushed; i < FNext; ++i) {
        lines += FPending[i].Lost == 0 ? 1 : 0;
        std::string().swap(FPending[i].Text);
    }
    FFlushed = FNext;
    if (lines == 0)
        return;
    FQueueSize.fetch_sub(lines, std::memory_order_relaxed);
    if (FCallersWaiting > 0) {
        { std::lock_guard lock(FCS); }  // a caller is either waiting already or sees the new size
        FRoom.notify_all();
    }
}

// The file takes lines (again): callers may wait for room, and a new failure will be told.
void TLogThread::OutputWorks()
{
    FOutputFailing = false;
    FFailureReported = false;
}

void TLogThread::SetLastError(const QString& AText)
{
    std::lock_guard lock(FErrorLock);
    FLastError = AText;
}

// The log itself cannot say that it cannot be written: tell standard error
// (the service manager's journal) once per failing period.
void TLogThread::ReportOutputFailure(const QString& AText)
{
    ++FFailedBursts;
    SetLastError(AText);
    if (FFailureReported)
        return;
    std::fprintf(stderr, "%s\n", AText.toLocal8Bit().constData());
    std::fflush(stderr);
    FFailureReported = true;
}

// Told to stop while the file cannot be written: what is still queued is lost
// with the process; standard error says how much.
void TLogThread::ReportLinesLostAtStop()
{
    std::int64_t lost = 0;
    {
        std::lock_guard lock(FCS);
        TakeIncoming();
        for (std::size_t i = FFlushed; i < FPending.size(); ++i)
            lost += FPending[i].Lost == 0 ? 1 : FPending[i].Lost;
    }
    if (lost == 0)
        return;
    std::fprintf(stderr, "%lld log lines were lost: \"%s\" could not be written\n", static_cast<long long>(lost),
                 FLogOutput.FileName().toLocal8Bit().constData());
    std::fflush(stderr);
}

void TLogThread::PurgeWhenDue()
{
    try {
        const auto now = std::chrono::steady_clock::now();
        if (!FPurgedOnce || now - FLastPurge > std::chrono::minutes(1))
            PurgeOldLogs();
    } catch (const std::exception& e) {
        SetLastError(ExceptionClassName(e) + QStringLiteral(": ") + ExceptionMessage(e));
    }
}

void TLogThread::PurgeOldLogs()
{
    std::lock_guard purgeLock(FPurgeLock);
    namespace fs = std::filesystem;
    const fs::path dir = QFile::encodeName(LogDir()).toStdString();
    const std::string prefix = FModuleName.toStdString() + "_";
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(ec) || name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 4 ||
            name.compare(name.size() - 4, 4, ".log") != 0 || name.front() == '.')
            continue;
        const QDateTime modified = QFileInfo(QString::fromStdString(it->path().string())).lastModified();
        files.emplace_back(modified.toString(QStringLiteral("yyyyMMdd")).toStdString() + "=" + name, it->path());
    }
    const std::size_t keep = std::size_t(std::max(0, LogFilesToKeep.load()));
    if (files.size() > keep + 2) {
        std::sort(files.begin(), files.end());
        for (std::size_t i = 0; i < files.size() - keep; ++i)
            fs::remove(files[i].second, ec);  // a file in use or gone does not stop the purge
    }
    FLastPurge = std::chrono::steady_clock::now();
    FPurgedOnce = true;
}

}  // namespace vk
