#include "uVkQtMessages.h"

#include "uVkLogging.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace vk {

namespace {

std::atomic<QtMessageHandler> PreviousHandler{nullptr};

void LogQtMessage(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText)
{
    switch (AType) {
    case QtWarningMsg:
        AppLog(0, AText, LogType::Warning, "Qt");
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        AppLog(0, AText, LogType::Error, "Qt");
        break;
    case QtDebugMsg:
    case QtInfoMsg:
        break;
    }
    if (const QtMessageHandler previous = PreviousHandler.load())
        previous(AType, AContext, AText);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(AType, AContext, AText)));
}

}  // namespace

void RouteQtMessagesToAppLog()
{
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true))
        PreviousHandler.store(qInstallMessageHandler(&LogQtMessage));
}

}  // namespace vk
