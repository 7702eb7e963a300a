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
#include <iterator>

namespace vk {

namespace {

// ----- process-wide state ---------------------------------------------------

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
        ForgetLogDirs();
    }
} TheLoggingUnitEnd;

}  // namespace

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
        PlaceDefaultLogDirUnderProgramDir();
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
