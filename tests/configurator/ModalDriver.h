#pragma once
// Plays the operator of a modal window: the step runs as soon as the window
// is shown inside its own event loop. A window still open when the time is up
// is rejected, so that a failing test ends instead of waiting for a person.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace testsupport {

class TModalDriver {
public:
    explicit TModalDriver(std::function<void(QWidget*)> AStep, int ATimeoutMs = 15000) : FStep(std::move(AStep))
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start(5);
        FWatchdog.setSingleShot(true);
        QObject::connect(&FWatchdog, &QTimer::timeout, [this] { GiveUp(); });
        FWatchdog.start(ATimeoutMs);
    }
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;

    bool Ran() const { return FRan; }
    bool TimedOut() const { return FTimedOut; }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        FPoll.stop();
        FRan = true;
        FStep(modal);
    }
    void GiveUp()
    {
        FPoll.stop();
        if (QWidget* modal = QApplication::activeModalWidget()) {
            FTimedOut = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    std::function<void(QWidget*)> FStep;
    QTimer FPoll;
    QTimer FWatchdog;
    bool FRan = false;
    bool FTimedOut = false;
};

}  // namespace testsupport
