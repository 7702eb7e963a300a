#pragma once
// Work a window hands to a thread of its own (a database read, a connection
// test, the push of the last batches), so that the window keeps painting
// while it runs. The window's inputs are disabled meanwhile: the work reads
// settings that its boxes and buttons would otherwise change under it (a
// progress window of its own stays usable). The outcome comes back on the
// window's thread. One piece of work runs at a time.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>

class QThread;

namespace kestrel {

// Work off the window's thread and what follows it on the window's thread.
struct TWorkSteps {
    std::function<void()> Work;                          // on a thread of its own
    std::function<void()> Done;                          // after Work succeeded
    std::function<void(const std::exception&)> Failed;  // after Work failed (logged); else an error box
    std::function<void()> Finally;                       // first, whatever the outcome
};

class TWindowWork : public QObject {
    Q_OBJECT
public:
    // AInputs: the parts of AWindow that take no input while work runs.
    TWindowWork(QWidget* AWindow, const QList<QWidget*>& AInputs);
    // Asks the work under way to stop (StopRequested) and waits for it.
    ~TWindowWork() override;
    TWindowWork(const TWindowWork&) = delete;
    TWindowWork& operator=(const TWindowWork&) = delete;

    // Runs AWork on a thread of its own, then ADone on the window's thread
    // with what AWork raised (null when nothing). False, and nothing runs,
    // while other work is under way.
    bool Start(std::function<void()> AWork, std::function<void(std::exception_ptr)> ADone);
    // Start with the steps of ASteps under the handler AMethod: a failure is
    // logged under it and shown in an error box over the window.
    void Run(const QString& AMethod, TWorkSteps ASteps);
    bool Busy() const { return FThread != nullptr; }
    // The window is closing: work that can end early should.
    bool StopRequested() const { return FStop; }
    // Runs AUpdate on the window's thread, unless the window is gone by then
    // (progress told from the work).
    void Post(std::function<void()> AUpdate);

signals:
    // The work ended and ADone ran.
    void Finished();

private:
    void Ended(std::exception_ptr AError, const std::function<void(std::exception_ptr)>& ADone);

    void EnableInputs(bool AEnabled);

    QPointer<QWidget> FWindow;
    QList<QPointer<QWidget>> FInputs;
    QThread* FThread = nullptr;
    std::atomic<bool> FStop{false};
};

}  // namespace kestrel
