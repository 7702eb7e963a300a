#pragma once
// "Check Service": a small modal window that shows the state of the
// connector's service and offers the one action that fits it, starting a
// stopped service or stopping a running one. It asks systemd over the system
// D-Bus (uVkServiceControl); every call and wait runs on the event loop, so the
// window stays responsive, and its action button is disabled while one is under way.

#include "uVkServiceControl.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

namespace kestrel {

class TfrmCheckService : public QDialog {
public:
    // The tag of btnAction: the action it performs.
    enum TActionTag { ActionNone = 0, ActionStart = 1, ActionStop = 2 };

    explicit TfrmCheckService(QWidget* AOwner = nullptr);
    ~TfrmCheckService() override;

    // The name of the service shown and controlled.
    QString FServiceName;

    QLabel* imgService;
    QLabel* lblStatus;
    QPushButton* btnAction;
    QPushButton* btnRefresh;
    // Fires the next status check: 250 ms after a pending state was shown,
    // 1 second after an action ended.
    QTimer* tmRefresh;
    // The link to systemd (tests set its bounds).
    vk::TVkServiceControl* ServiceControl;

    // Stores the name and shows the window modally.
    void Execute(const QString& AServiceName);

    // Event handlers.
    void FormShow();
    void RunCheckService();
    void RefreshStatus();
    void btnRefreshClick();
    void btnActionClick();

    // Queries the service's state and shows it, scheduling a refresh for the
    // pending states.
    void CheckStatus();
    int ActionTag() const;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void ShowState(int AState);
    void SetAction(const QString& ACaption, TActionTag ATag);
    void ActionDone(const vk::TServiceActionOutcome& AOutcome);
    void Guarded(const char* AHandler, const std::function<void()>& AWork);

    int FCheckSerial = 0;  // the latest state check; older answers are not shown
};

}  // namespace kestrel
