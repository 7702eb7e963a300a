#include "uKestrelWindowWork.h"

#include "uVkLogging.h"
#include "uVkMessages.h"

#include "uVkCrypto.h"

#include <QApplication>
#include <QThread>

#include <memory>

namespace kestrel {

TWindowWork::TWindowWork(QWidget* AWindow, const QList<QWidget*>& AInputs) : QObject(AWindow), FWindow(AWindow)
{
    for (QWidget* input : AInputs)
        FInputs << input;
}

TWindowWork::~TWindowWork()
{
    if (!FThread)
        return;
    FStop = true;
    FThread->wait();
    delete FThread;
    QApplication::restoreOverrideCursor();
}

bool TWindowWork::Start(std::function<void()> AWork, std::function<void(std::exception_ptr)> ADone)
{
    if (FThread)
        return false;
    FStop = false;
    auto error = std::make_shared<std::exception_ptr>();
    FThread = QThread::create([AWork = std::move(AWork), error] {
        try {
            AWork();
        } catch (...) {
            *error = std::current_exception();
        }
        vk::ReleaseThreadCryptoState();  // the transfers' TLS state of this thread
    });
    // Queued: the thread has ended (and may be waited for) when Ended runs.
    connect(
        FThread, &QThread::finished, this, [this, error, ADone = std::move(ADone)] { Ended(*error, ADone); }, Qt::QueuedConnection);
    EnableInputs(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FThread->start();
    return true;
}

void TWindowWork::Ended(std::exception_ptr AError, const std::function<void(std::exception_ptr)>& ADone)
{
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    QApplication::restoreOverrideCursor();
    EnableInputs(true);
    ADone(AError);
    emit Finished();
}

void TWindowWork::EnableInputs(bool AEnabled)
{
    for (const QPointer<QWidget>& input : FInputs)
        if (input)
            input->setEnabled(AEnabled);
}

void TWindowWork::Post(std::function<void()> AUpdate)
{
    QMetaObject::invokeMethod(
        this, [this, AUpdate = std::move(AUpdate)] {
            if (FWindow)
                AUpdate();
        },
        Qt::QueuedConnection);
}

void TWindowWork::Run(const QString& AMethod, TWorkSteps ASteps)
{
    auto steps = std::make_shared<TWorkSteps>(std::move(ASteps));
    auto work = std::move(steps->Work);
    Start(std::move(work), [this, AMethod, steps](std::exception_ptr AError) {
        if (steps->Finally)
            steps->Finally();
        if (AError && steps->Failed) {
            try {
                std::rethrow_exception(AError);
            } catch (const std::exception& e) {
                vk::AppLogExc(e, AMethod);
                steps->Failed(e);
                return;
            } catch (...) {
            }
        }
        vk::RunHandler(FWindow, AMethod.toLatin1().constData(), [&] {
            if (AError)
                std::rethrow_exception(AError);
            if (steps->Done)
                steps->Done();
        });
    });
}

}  // namespace kestrel
