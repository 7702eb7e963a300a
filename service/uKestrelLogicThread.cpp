#include "uKestrelLogicThread.h"

#include "dKestrelRPro9ConnectorLogic.h"
#include "uVkCrypto.h"

#include <future>

namespace kestrel {

TLogicThread::TLogicThread(TdlgConnectorLogic& ALogic) : FLogic(ALogic), FHome(QThread::currentThread())
{
    FThread.setObjectName(QStringLiteral("ConnectorLogic"));
    // QThread::wait returns before the thread's own clean-up has run: the
    // crypto library's state of the thread (uploads, support notices) is
    // freed on the thread itself, before it ends.
    QObject::connect(&FThread, &QThread::finished, &FThread, [] { vk::ReleaseThreadCryptoState(); }, Qt::DirectConnection);
    FLogic.moveToThread(&FThread);
    FThread.start();
}

TLogicThread::~TLogicThread() { Stop(); }

void TLogicThread::Stop()
{
    if (!FThread.isRunning())
        return;
    FLogic.Shutdown();
    // Waits for a run under way to end (Disable makes it end at its next check).
    std::promise<void> handedBack;
    QMetaObject::invokeMethod(
        &FLogic,
        [this, &handedBack] {
            FLogic.StopTimers();
            FLogic.moveToThread(FHome);
            handedBack.set_value();
        },
        Qt::QueuedConnection);
    handedBack.get_future().wait();
    FThread.quit();
    FThread.wait();
}

}  // namespace kestrel
