#include "uVkLogging.h"

#include "VkPlatform.h"
#include "uVkExcept.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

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
            // logging never raises to its caller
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

void TLogOutput::CloseLog()
{
    std::lock_guard lock(FCS);
    DoCloseLog();
}

bool TLogOutput::FlushLog()
{
    std::lock_guard lock(FCS);
    if (FOpen && BuildFileName() == FFilename)
        return DoFlushLog();
    DoCloseLog();
    return DoOpenLog();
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

QString TLogOutput::OpenError() const
{
    std::lock_guard lock(FCS);
    return FOpenError;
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
    ofd = std::fopen(QFile::encodeName(FFilename).constData(), "ab");
    if (!ofd) {
        FOpenError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    FOpenError.clear();
    std::setvbuf(ofd, nullptr, _IOFBF, 64 * 1024);
    FOpen = true;
    return true;
}

void THandleLogOutput::DoCloseLog()
{
    if (!FOpen)
        return;
    std::fclose(ofd);
    ofd = nullptr;
    FOpen = false;
}

bool THandleLogOutput::DoFlushLog() { return std::fflush(ofd) == 0; }

bool THandleLogOutput::WriteMsg(std::string_view ALine)
{
    if (std::fwrite(ALine.data(), 1, ALine.size(), ofd) != ALine.size())
        return false;
    return std::fwrite("\r\n", 1, 2, ofd) == 2;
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
    if (FQueueSize.load(std::memory_order_relaxed) >= FQueueLimit.load(std::memory_order_relaxed)) {
        // Back-pressure: wait for the writer to make room, but never for ever,
        // and not at all while the log file cannot be written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(QueueFullWaitMs.load());
        ++FCallersWaiting;
        while (FQueueSize.load() >= FQueueLimit.load() && !FStopping && !FOutputFailing &&
               FRoom.wait_until(lock, deadline) != std::cv_status::timeout) {
        }
        --FCallersWaiting;
        if (FQueueSize.load() >= FQueueLimit.load()) {
            FDropped.fetch_add(1);
            return;
        }
    }
    FIncoming.push_back(std::move(AMsg));
    FQueueSize.fetch_add(1, std::memory_order_relaxed);
    const bool wake = FWriterWaiting;
    lock.unlock();
    if (wake)
        FWake.notify_one();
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

// Tells in the log how many lines could not be queued since the last report.
void TLogThread::NoteDroppedLines()
{
    const std::int64_t dropped = FDropped.load();
    if (dropped == FDroppedReported)
        return;
    std::string line;
    FormatTimePrefix(line);
    line += LogType::Warning;
    line += '|';
    LogText(std::string_view("TLogThread")).AppendPadded(line, LogAreaWidth.load());
    line += "| " + std::to_string(dropped - FDroppedReported) +
            " log lines were dropped because the log queue stayed full";
    if (FLogOutput.Write(line))
        FDroppedReported = dropped;
}

// Writes APending from ANext on; stops at the first line that fails, which
// stays pending. Lines leave the queue only once written.
void TLogThread::WritePending(std::vector<std::string>& APending, std::size_t& ANext)
{
    std::string line;
    while (ANext < APending.size()) {
        line.clear();
        FormatTimePrefix(line);
        line += APending[ANext];
        if (!FLogOutput.Write(line))
            return;
        std::string().swap(APending[ANext]);
        ++ANext;
        FQueueSize.fetch_sub(1, std::memory_order_relaxed);
        if (FCallersWaiting > 0)
            FRoom.notify_all();
        if (++FLinesSinceFlush > FFlushLimit.load(std::memory_order_relaxed)) {
            FLinesSinceFlush = 0;
            if (!FLogOutput.FlushLog())
                return;
        }
    }
}

void TLogThread::Execute()
{
    std::vector<std::string> pending;
    std::size_t next = 0;
    const auto retryDelay = [] { return std::chrono::milliseconds(OpenRetryDelayMs.load()); };
    for (;;) {
        {
            std::unique_lock lock(FCS);
            if (next == pending.size() && FIncoming.empty()) {
                if (FStopping)
                    break;
                FWriterWaiting = true;
                FWake.wait(lock, [this] { return FStopping || !FIncoming.empty(); });
                FWriterWaiting = false;
                if (FIncoming.empty())
                    break;  // woken to stop with nothing left to write
            }
            if (next == pending.size()) {
                pending.clear();
                next = 0;
                pending.swap(FIncoming);
            }
        }
        // One burst: open the file, write until the queue runs dry, close it.
        bool written = false;
        try {
            if (!FLogOutput.OpenLog()) {
                ReportOpenFailure();
            } else {
                FOutputFailing = false;
                FOpenFailureReported = false;
                NoteDroppedLines();
                for (;;) {
                    WritePending(pending, next);
                    if (next < pending.size())
                        break;  // an input/output error: retry later
                    std::lock_guard lock(FCS);
                    if (FIncoming.empty())
                        break;
                    pending.clear();
                    next = 0;
                    pending.swap(FIncoming);
                }
                written = next == pending.size();
            }
        } catch (const std::exception& e) {
            SetLastError(ExceptionClassName(e) + QStringLiteral(": ") + ExceptionMessage(e));
        }
        FLogOutput.CloseLog();
        FLinesSinceFlush = 0;

        if (!written) {
            FOutputFailing = true;
            FRoom.notify_all();
            if (FStopping)
                break;  // the file cannot be written; what is left is lost with the process
            std::unique_lock lock(FCS);
            FWake.wait_for(lock, retryDelay(), [this] { return FStopping.load(); });
            continue;
        }
        try {
            const auto now = std::chrono::steady_clock::now();
            if (!FPurgedOnce || now - FLastPurge > std::chrono::minutes(1))
                PurgeOldLogs();
        } catch (const std::exception& e) {
            SetLastError(ExceptionClassName(e) + QStringLiteral(": ") + ExceptionMessage(e));
        }
    }
    FQueueSize = 0;
}

void TLogThread::SetLastError(const QString& AText)
{
    std::lock_guard lock(FErrorLock);
    FLastError = AText;
}

// The log itself cannot say that it cannot be written: tell standard error
// (the service manager's journal) once per failing period.
void TLogThread::ReportOpenFailure()
{
    const QString text = QStringLiteral("Cannot open log file \"%1\": %2").arg(FLogOutput.FileName(), FLogOutput.OpenError());
    SetLastError(text);
    if (!FOpenFailureReported) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        FOpenFailureReported = true;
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
        // logging stays in whatever state it reached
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
        thread->Enqueue(std::move(text));
    } catch (...) {
        // logging never raises to its caller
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
        }
    }
}

}  // namespace vk
