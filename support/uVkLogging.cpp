#include "uVkLogging.h"

#include "uVkJournalSink.h"
#include "uVkPlatform.h"
#include "uVkExcept.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>

namespace vk {

namespace {

// ----- process-wide state ---------------------------------------------------

std::mutex DirsLock;
QString GProgramDir;
bool GProgramDirSet = false;
QString GLogDir;
bool GLogDirSet = false;
QString GTraceLogDir;

std::atomic<LogClockFn> GClock{nullptr};

int GProcessLogLevel = 1;
bool GProcessLoggingEnabled = true;
std::mutex ProcessStateLock;

std::mutex LoggersLock;
std::vector<TVkLogger*> Loggers;

// The application logger and the facade's guard: EndAppLogging waits until no
// facade call is inside the logger before freeing it.
std::atomic<TVkLogger*> GAppLogger{nullptr};
std::atomic<int> GFacadeCalls{0};
// The application logger's level, mirrored so that a call above the level is
// turned away with one comparison; -1 while there is no application logger.
std::atomic<int> GAppLogLevel{-1};

std::chrono::system_clock::time_point ClockNow()
{
    LogClockFn clock = GClock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::system_clock::now();
}

std::tm LocalTime(std::chrono::system_clock::time_point ATime)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(ATime);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

int MillisecondOf(std::chrono::system_clock::time_point ATime)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ATime.time_since_epoch()).count();
    return int(((ms % 1000) + 1000) % 1000);
}

QString FormatYmd(const std::tm& ATime)
{
    return QStringLiteral("%1%2%3")
        .arg(ATime.tm_year + 1900, 4, 10, QLatin1Char('0'))
        .arg(ATime.tm_mon + 1, 2, 10, QLatin1Char('0'))
        .arg(ATime.tm_mday, 2, 10, QLatin1Char('0'));
}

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

template <typename Fn>
void WithAppLogger(Fn&& AFn)
{
    GFacadeCalls.fetch_add(1);
    if (TVkLogger* logger = GAppLogger.load()) {
        try {
            AFn(*logger);
        } catch (...) {
            // Logging never raises to its caller, and a failure of the logger
            // itself cannot go through the logger: it stays silent here.
        }
    }
    GFacadeCalls.fetch_sub(1);
}

bool LevelPasses(int ALevel) { return ALevel <= GAppLogLevel.load(std::memory_order_relaxed); }

// Ends remaining loggers when the program ends.
struct LoggingUnitEnd {
    ~LoggingUnitEnd()
    {
        EndAllLoggers();
        std::lock_guard lock(DirsLock);
        GLogDir.clear();
        GLogDirSet = true;
        GTraceLogDir.clear();
    }
} TheLoggingUnitEnd;

}  // namespace

std::atomic<bool> LogMachineInfo{false};
std::atomic<int> LogAreaWidth{50};
std::atomic<int> DefaultQueueLimit{100000};
std::atomic<int> DefaultFlushLimit{100};
std::atomic<int> LogFilesToKeep{30};
std::atomic<bool> AnnounceLogLevelChanges{false};
std::atomic<int> QueueFullWaitMs{5000};
std::atomic<int> OpenRetryDelayMs{1000};

void SetLogClock(LogClockFn AClock) { GClock.store(AClock); }

// ----- LogText ---------------------------------------------------------------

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

// ----- directories -----------------------------------------------------------

QString ProgramDir()
{
    std::lock_guard lock(DirsLock);
    if (!GProgramDirSet) {
        GProgramDir = platform::ProgramDirectory();
        GProgramDirSet = true;
    }
    return GProgramDir;
}

void SetProgramDir(const QString& ADir)
{
    std::lock_guard lock(DirsLock);
    GProgramDir = ADir;
    GProgramDirSet = true;
}

QString DefaultLogDir() { return QStringLiteral("logs") + platform::PathDelim(); }

QString LogDir()
{
    std::lock_guard lock(DirsLock);
    return GLogDirSet ? GLogDir : DefaultLogDir();
}

void SetLogDir(const QString& ADir)
{
    std::lock_guard lock(DirsLock);
    GLogDir = ADir;
    GLogDirSet = true;
}

QString TraceLogDir()
{
    std::lock_guard lock(DirsLock);
    return GTraceLogDir;
}

void SetTraceLogDir(const QString& ADir)
{
    std::lock_guard lock(DirsLock);
    GTraceLogDir = ADir;
}

// ----- switches --------------------------------------------------------------

bool FindSwitchValue(const QStringList& AArgs, const QString& AName, QString& AValue)
{
    for (const QString& arg : AArgs) {
        if (!arg.startsWith(QLatin1Char('-')) && !arg.startsWith(QLatin1Char('/')))
            continue;
        qsizetype sep = -1;
        for (qsizetype i = 1; i < arg.size(); ++i)
            if (arg[i] == QLatin1Char(':') || arg[i] == QLatin1Char('=')) {
                sep = i;
                break;
            }
        if (sep < 0 || sep >= arg.size() - 1)
            continue;
        if (arg.mid(1, sep - 1).compare(AName, Qt::CaseInsensitive) == 0) {
            AValue = arg.mid(sep + 1);
            return true;
        }
    }
    return false;
}

bool FindCmdLineSwitch(const QStringList& AArgs, const QString& AName)
{
    for (const QString& arg : AArgs)
        if ((arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/'))) &&
            arg.mid(1).compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ReadLogSwitches(const QStringList& AArgs)
{
    QString value;
    if (FindSwitchValue(AArgs, QStringLiteral("loglevel"), value) && !value.trimmed().isEmpty()) {
        bool ok = false;
        int level = value.trimmed().toInt(&ok);
        if (!ok)
            level = GetAppLogLevel();
        SetAppLogLevel(level);
        SetAppLoggingEnabled(level != 0);
    }
    if (FindSwitchValue(AArgs, QStringLiteral("logmachine"), value) && !value.trimmed().isEmpty()) {
        const QChar first = value.trimmed().at(0);
        LogMachineInfo = first == QLatin1Char('1') || first == QLatin1Char('T') || first == QLatin1Char('Y');
        bool enabled;
        {
            std::lock_guard lock(ProcessStateLock);
            enabled = GProcessLoggingEnabled;
        }
        SetAppLoggingEnabled(enabled || LogMachineInfo);
    }
    if (FindSwitchValue(AArgs, QStringLiteral("tracelogdir"), value) && !value.trimmed().isEmpty())
        SetTraceLogDir(value.trimmed());
}

// ----- TLogOutput --------------------------------------------------------------

TLogOutput::TLogOutput(QString AModuleName, bool AIncludeTime)
    : FModuleName(std::move(AModuleName)), FIncludeTime(AIncludeTime), FStartTime(ClockNow())
{
}

QString TLogOutput::BuildFileName()
{
    const auto now = ClockNow();
    const std::tm start = LocalTime(FStartTime);
    const std::tm today = LocalTime(now);
    if (start.tm_year != today.tm_year || start.tm_yday != today.tm_yday)
        FStartTime = now;
    const std::tm stamp = LocalTime(FStartTime);
    QString name = platform::IncludeTrailingPathDelimiter(LogDir()) + FModuleName + QLatin1Char('_') + FormatYmd(stamp);
    if (FIncludeTime)
        name += QStringLiteral("_%1%2%3%4")
                    .arg(stamp.tm_hour, 2, 10, QLatin1Char('0'))
                    .arg(stamp.tm_min, 2, 10, QLatin1Char('0'))
                    .arg(stamp.tm_sec, 2, 10, QLatin1Char('0'))
                    .arg(MillisecondOf(FStartTime), 3, 10, QLatin1Char('0'));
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

// ----- TLogThread ----------------------------------------------------------------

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
    const auto now = ClockNow();
    const auto second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (second != FCachedSecond) {
        const std::tm t = LocalTime(now);
        std::snprintf(FCachedPrefix, sizeof FCachedPrefix, "%04d-%02d-%02d %02d:%02d:%02d.", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        FCachedSecond = second;
    }
    const int ms = MillisecondOf(now);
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

// ----- TVkLogger ------------------------------------------------------------------

TVkLogger::TVkLogger(const QString& AModuleName, bool AIncludeTime)
    : FModuleName(AModuleName),
      FIncludeTime(AIncludeTime),
      FQueueLimit(DefaultQueueLimit.load()),
      FFlushLimit(DefaultFlushLimit.load())
{
    {
        std::lock_guard lock(ProcessStateLock);
        FLogLevel = GProcessLogLevel;
        FLoggingEnabled = GProcessLoggingEnabled;
    }
    std::lock_guard lock(LoggersLock);
    Loggers.push_back(this);
}

TVkLogger::~TVkLogger()
{
    if (FLogThread || FLogOutput)
        EndLogging();
    std::lock_guard lock(LoggersLock);
    Loggers.erase(std::remove(Loggers.begin(), Loggers.end(), this), Loggers.end());
}

void TVkLogger::StartLogging()
{
    if (FLogOutput)
        return;
    try {
        {
            std::lock_guard lock(DirsLock);
            if (!GLogDirSet || GLogDir == DefaultLogDir()) {
                if (!GProgramDirSet) {
                    GProgramDir = platform::ProgramDirectory();
                    GProgramDirSet = true;
                }
                GLogDir = GProgramDir + DefaultLogDir();
                GLogDirSet = true;
            }
        }
        const QString trace = TraceLogDir();
        if (!trace.isEmpty()) {
            QFile file(platform::IncludeTrailingPathDelimiter(trace) + QStringLiteral("nrvlogger.log"));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write((QStringLiteral("LogDir = \"") + LogDir() + QStringLiteral("\"\r\n")).toLocal8Bit());
        }
        QDir().mkdir(LogDir());
        FLogOutput = std::make_unique<THandleLogOutput>(FModuleName, FIncludeTime);
        FLogThread = std::make_unique<TLogThread>(*FLogOutput, FModuleName);
        FLogThread->SetQueueLimit(FQueueLimit);
        FLogThread->SetFlushLimit(FFlushLimit);
        FLogThread->Start();
        WriteHeader();
    } catch (...) {
        // Logging stays in whatever state it reached: a logger that failed to
        // start cannot log that, and the programs run on without it.
    }
}

void TVkLogger::WriteHeader()
{
    auto line = [this](const QString& AText) { log(0, AText, LogType::Info, ""); };
    const QString rule(86, QLatin1Char('='));
    line({});
    line(rule);
    line(QStringLiteral("START OF LOG"));
    line(rule);
    line({});
    line(QStringLiteral("LogLevel = ") + QString::number(LogLevel()));
    line({});
    try {
        QStringList facts;
        const QString language = platform::SystemLanguageName();
        facts << QStringLiteral("Language : ") + (language.isEmpty() ? QStringLiteral("[could not be determined]") : language)
              << QStringLiteral("Locale   : ") + platform::SystemLocaleName()
              << QStringLiteral("Computer : ") + platform::ComputerName()
              << QStringLiteral("Domain   : ") + platform::DomainName();
        if (LogMachineInfo) {
            facts << QString();
            facts << platform::MachineInfoLines();
        }
        for (const QString& fact : facts)
            line(fact);
    } catch (...) {
        line(QStringLiteral("*** full system information could not be obtained ***"));
    }
    line({});
    line(platform::OsVersionText());
}

void TVkLogger::EndLogging()
{
    if (FLogThread) {
        FLogThread->Stop();  // writes what is still queued, then ends
        FLogThread.reset();
    }
    FLogOutput.reset();
    std::lock_guard lock(LoggersLock);
    Loggers.erase(std::remove(Loggers.begin(), Loggers.end(), this), Loggers.end());
}

void TVkLogger::PurgeLogFiles()
{
    if (FLogThread)
        FLogThread->PurgeOldLogs();
}

void TVkLogger::log(int ALevel, LogText AMsg, LogText AType, LogText AArea)
{
    if (ALevel > FLogLevel.load(std::memory_order_relaxed))
        return;
    TLogThread* thread = FLogThread.get();
    if (!FLogOutput || !thread || thread->Stopping())
        return;
    try {
        const int width = LogAreaWidth.load(std::memory_order_relaxed);
        std::string text;
        text.reserve(AType.SizeHint() + std::size_t(width) + 3 + AMsg.SizeHint());
        AType.AppendTo(text);
        text += '|';
        AArea.AppendPadded(text, width);
        text += "| ";
        AMsg.AppendTo(text);
        ForwardToJournal(text);
        thread->Enqueue(std::move(text));
    } catch (...) {
        // Logging never raises to its caller; a line the logger could not
        // form cannot be logged either.
    }
}

void TVkLogger::logenter(int ALevel, LogText AArea, LogText AProcID)
{
    if (ALevel > LogLevel())
        return;
    log(ALevel, AProcID.IsEmpty() ? QStringLiteral("BEGIN") : QStringLiteral("[%1] BEGIN").arg(AProcID.ToQString()),
        LogType::Enter, AArea);
}

void TVkLogger::logexit(int ALevel, LogText AArea, LogText AProcID)
{
    if (ALevel > LogLevel())
        return;
    log(ALevel, AProcID.IsEmpty() ? QStringLiteral("END") : QStringLiteral("[%1] END").arg(AProcID.ToQString()),
        LogType::Exit, AArea);
}

void TVkLogger::logvalue(int ALevel, LogText AValueName, LogText AValue, int ADots, LogText AType, LogText AArea)
{
    if (ALevel > LogLevel())
        return;
    QString text = AValueName.ToQString();
    if (text.size() < ADots)
        text += QString(ADots - text.size(), QLatin1Char('.'));
    log(ALevel, text + AValue.ToQString(), AType, AArea);
}

void TVkLogger::logvalue(int ALevel, LogText AValueName, std::int64_t AValue, int ADots, LogText AType, LogText AArea)
{
    logvalue(ALevel, AValueName, QString::number(AValue), ADots, AType, AArea);
}

void TVkLogger::logvalue(int ALevel, LogText AValueName, int AValue, int ADots, LogText AType, LogText AArea)
{
    logvalue(ALevel, AValueName, std::int64_t(AValue), ADots, AType, AArea);
}

void TVkLogger::logvalue(int ALevel, LogText AValueName, double AValue, int ADots, LogText AType, LogText AArea)
{
    logvalue(ALevel, AValueName, QString::number(AValue, 'f', 6), ADots, AType, AArea);
}

void TVkLogger::logvalue(int ALevel, LogText AValueName, bool AValue, int ADots, LogText AType, LogText AArea)
{
    logvalue(ALevel, AValueName, AValue ? QStringLiteral("True") : QStringLiteral("False"), ADots, AType, AArea);
}

void TVkLogger::logvalue(int ALevel, LogText AValueName, const QStringList* AValue, int ADots, LogText AType,
                         LogText AArea)
{
    if (ALevel > LogLevel())
        return;
    if (!AValue) {
        logvalue(ALevel, AValueName, QStringLiteral("NIL"), ADots, AType, AArea);
        return;
    }
    if (AValue->isEmpty()) {
        logvalue(ALevel, AValueName, QStringLiteral("[empty]"), ADots, AType, AArea);
        return;
    }
    const QString indent(std::max(0, ADots), QLatin1Char(' '));
    for (qsizetype i = 0; i < AValue->size(); ++i)
        log(ALevel, QStringLiteral("%1[%2] %3").arg(indent).arg(i).arg(AValue->at(i)), AType, AArea);
}

void TVkLogger::dbg(LogText AMsg, LogText AMethod)
{
    if (FLoggingEnabled.load(std::memory_order_relaxed))
        log(9, AMsg, LogType::Debug, AMethod);
}

void TVkLogger::exc(const std::exception& E, LogText AMethod, LogText AProcID)
{
    if (0 > LogLevel())
        return;
    QString text;
    if (!AProcID.IsEmpty())
        text = QStringLiteral("[%1] ").arg(AProcID.ToQString());
    text += ExceptionClassName(E);
    if (!AMethod.IsEmpty())
        text += QStringLiteral(" in ") + AMethod.ToQString() + QStringLiteral(": ") + ExceptionMessage(E);
    log(0, text, LogType::Error, "");
}

void TVkLogger::info(int ALevel, LogText AMsg, LogText AArea) { log(ALevel, AMsg, LogType::Info, AArea); }

void TVkLogger::warn(int ALevel, LogText AMsg, LogText AArea) { log(ALevel, AMsg, LogType::Warning, AArea); }

void TVkLogger::err(LogText AMsg, LogText AMethod) { log(0, AMsg, LogType::Error, AMethod); }

void TVkLogger::SetLogLevel(int AValue)
{
    FLogLevel = AValue;
    if (GAppLogger.load() == this)
        GAppLogLevel = AValue;
    if (AnnounceLogLevelChanges && AValue != 0)
        log(0, QStringLiteral("LogLevel set to ") + QString::number(AValue), LogType::Info, "");
}

void TVkLogger::SetQueueLimit(int AValue)
{
    FQueueLimit = AValue;
    if (FLogThread)
        FLogThread->SetQueueLimit(AValue);
}

void TVkLogger::SetFlushLimit(int AValue)
{
    FFlushLimit = AValue;
    if (FLogThread)
        FLogThread->SetFlushLimit(AValue);
}

int TVkLogger::QueueSize() const { return FLogThread ? FLogThread->QueueSize() : 0; }

QString TVkLogger::OutputPath() const { return FLogOutput ? FLogOutput->FileName() : QString(); }

QString TVkLogger::LastError() const { return FLogThread ? FLogThread->LastError() : QString(); }

// ----- facade -------------------------------------------------------------------------

TVkLogger* AppLogger() { return GAppLogger.load(); }

void AppLog(int ALevel, LogText AMsg, LogText AType, LogText AArea)
{
    if (LevelPasses(ALevel))
        WithAppLogger([&](TVkLogger& l) { l.log(ALevel, AMsg, AType, AArea); });
}

void AppLogEnter(int ALevel, LogText AArea, LogText AProcID)
{
    if (LevelPasses(ALevel))
        WithAppLogger([&](TVkLogger& l) { l.logenter(ALevel, AArea, AProcID); });
}

void AppLogExit(int ALevel, LogText AArea, LogText AProcID)
{
    if (LevelPasses(ALevel))
        WithAppLogger([&](TVkLogger& l) { l.logexit(ALevel, AArea, AProcID); });
}

void AppLogValue(int ALevel, LogText AValueName, LogText AValue, int ADots, LogText AType, LogText AArea)
{
    if (LevelPasses(ALevel))
        WithAppLogger([&](TVkLogger& l) { l.logvalue(ALevel, AValueName, AValue, ADots, AType, AArea); });
}

void AppLogDbg(LogText AMsg, LogText AMethod)
{
    if (LevelPasses(9))
        WithAppLogger([&](TVkLogger& l) { l.dbg(AMsg, AMethod); });
}

void AppLogExc(const std::exception& E, LogText AMethod, LogText AProcID)
{
    if (LevelPasses(0))
        WithAppLogger([&](TVkLogger& l) { l.exc(E, AMethod, AProcID); });
}

void AppLogInfo(int ALevel, LogText AMsg, LogText AArea)
{
    if (LevelPasses(ALevel))
        WithAppLogger([&](TVkLogger& l) { l.info(ALevel, AMsg, AArea); });
}

void AppLogErr(LogText AMsg, LogText AMethod)
{
    if (LevelPasses(0))
        WithAppLogger([&](TVkLogger& l) { l.err(AMsg, AMethod); });
}

namespace {
QString SwallowedText(LogText AArea, LogText AStep, const QString& AMessage)
{
    return AArea.ToQString() + QStringLiteral(" while ") + AStep.ToQString() + QStringLiteral(": ") + AMessage +
           QStringLiteral(" (ignored; the work goes on)");
}
}  // namespace

void LogSwallowed(LogText AArea, LogText AStep, const std::exception& AError)
{
    if (LevelPasses(0))
        WithAppLogger([&](TVkLogger& l) { l.log(0, SwallowedText(AArea, AStep, ExceptionMessage(AError)), LogType::Warning, AArea); });
}

void LogSwallowedUnknown(LogText AArea, LogText AStep)
{
    if (LevelPasses(0))
        WithAppLogger([&](TVkLogger& l) {
            l.log(0, SwallowedText(AArea, AStep, QStringLiteral("an error that is no standard exception")), LogType::Warning, AArea);
        });
}

void AppLogRaisedOn(const std::exception& E, LogText AMethod)
{
    if (LevelPasses(2))
        WithAppLogger([&](TVkLogger& l) {
            l.log(2, QStringLiteral("%1 in %2: %3 (raised to the caller)").arg(ExceptionClassName(E), AMethod.ToQString(), ExceptionMessage(E)),
                  LogType::Info, AMethod);
        });
}

void StartAppLogging(const QString& AModuleName, bool AIncludeTime)
{
    try {
        TVkLogger* logger = GAppLogger.load();
        if (!logger) {
            logger = new TVkLogger(AModuleName, AIncludeTime);
            GAppLogLevel = logger->LogLevel();
            GAppLogger = logger;
        }
        logger->StartLogging();
    } catch (...) {
        // Logging cannot report its own failure to start; the programs run on without a log.
    }
}

void EndAppLogging()
{
    try {
        TVkLogger* logger = GAppLogger.exchange(nullptr);
        GAppLogLevel = -1;
        if (!logger)
            return;
        while (GFacadeCalls.load() != 0)
            std::this_thread::yield();
        logger->EndLogging();
        delete logger;
    } catch (...) {
        // Logging cannot report its own failure to end (there is no logger any more).
    }
}

void SetAppLogLevel(int Value)
{
    {
        std::lock_guard lock(ProcessStateLock);
        GProcessLogLevel = Value;
    }
    WithAppLogger([&](TVkLogger& l) { l.SetLogLevel(Value); });
}

int GetAppLogLevel()
{
    int level = -1;
    WithAppLogger([&](TVkLogger& l) { level = l.LogLevel(); });
    return level;
}

void SetAppLoggingEnabled(bool Value)
{
    {
        std::lock_guard lock(ProcessStateLock);
        GProcessLoggingEnabled = Value;
    }
    WithAppLogger([&](TVkLogger& l) { l.SetLoggingEnabled(Value); });
}

void EndAllLoggers()
{
    EndAppLogging();
    for (;;) {
        TVkLogger* logger = nullptr;
        {
            std::lock_guard lock(LoggersLock);
            if (Loggers.empty())
                break;
            logger = Loggers.back();
            Loggers.pop_back();
        }
        try {
            delete logger;
        } catch (...) {
            // At program end: logging cannot report its own failure, and the next logger still ends.
        }
    }
}

}  // namespace vk
