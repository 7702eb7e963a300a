#include "fKestrelCheckService.h"

#include "uKestrelServiceCommand.h"
#include "uKestrelConfigCommandLine.h"
#include "uKestrelConfigStore.h"
#include "uVkLogging.h"
#include "uVkMessages.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrel {

namespace {

constexpr const char* ClassName = "TfrmCheckService";
constexpr const char* TagProperty = "Tag";
constexpr int PendingRefreshMs = 250;
constexpr int AfterActionRefreshMs = 1000;

QString Area(const char* AHandler) { return QLatin1String(ClassName) + QLatin1Char('.') + QLatin1String(AHandler); }

bool IsPending(int AState)
{
    return AState == vk::ServiceStartPending || AState == vk::ServiceStopPending || AState == vk::ServiceContinuePending ||
           AState == vk::ServicePausePending;
}

}  // namespace

TfrmCheckService::TfrmCheckService(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      imgService(new QLabel(this)),
      lblStatus(new QLabel(QStringLiteral("Requesting service status from Windows..."), this)),
      btnAction(new QPushButton(QStringLiteral("Action"), this)),
      btnRefresh(new QPushButton(QStringLiteral("Refresh"), this)),
      tmRefresh(new QTimer(this)),
      ServiceControl(new vk::TVkServiceControl(QString(), this))
{
    setObjectName(QLatin1String(ClassName));
    setWindowTitle(QStringLiteral("Check Service"));
    setModal(true);

    imgService->setObjectName(QStringLiteral("imgService"));
    // The style's largest picture of a computer, brought to 48 pixels.
    const QIcon computer = style()->standardIcon(QStyle::SP_ComputerIcon);
    QSize largest(48, 48);
    for (const QSize& size : computer.availableSizes())
        if (size.width() > largest.width())
            largest = size;
    imgService->setPixmap(computer.pixmap(largest).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    imgService->setAlignment(Qt::AlignCenter);
    imgService->setFixedWidth(64);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    lblStatus->setWordWrap(true);
    btnAction->setObjectName(QStringLiteral("btnAction"));
    btnAction->setProperty(TagProperty, int(ActionNone));
    btnAction->hide();
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    for (QPushButton* button : {btnAction, btnRefresh}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(90);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAction);
    buttons->addWidget(btnRefresh);
    auto* column = new QVBoxLayout;
    column->addWidget(lblStatus, 1);
    column->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(imgService);
    layout->addLayout(column, 1);
    setFixedSize(574, 104);

    tmRefresh->setSingleShot(true);
    connect(tmRefresh, &QTimer::timeout, this, [this] { Guarded("RefreshStatus", [this] { RefreshStatus(); }); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { Guarded("btnRefreshClick", [this] { btnRefreshClick(); }); });
    connect(btnAction, &QPushButton::clicked, this, [this] { Guarded("btnActionClick", [this] { btnActionClick(); }); });
}

TfrmCheckService::~TfrmCheckService() = default;

void TfrmCheckService::Guarded(const char* AHandler, const std::function<void()>& AWork)
{
    vk::RunHandler(this, Area(AHandler).toLatin1().constData(), AWork);
}

void TfrmCheckService::Execute(const QString& AServiceName)
{
    FServiceName = AServiceName;
    ServiceControl->SetServiceName(AServiceName);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TfrmCheckService::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FormShow();
}

// The first check runs once the window is on screen.
void TfrmCheckService::FormShow()
{
    QTimer::singleShot(0, this, [this] { Guarded("RunCheckService", [this] { RunCheckService(); }); });
}

// The first check; until its answer the window shows that it asks and offers
// no action (the button appears with the state).
void TfrmCheckService::RunCheckService() { CheckStatus(); }

void TfrmCheckService::RefreshStatus() { CheckStatus(); }

void TfrmCheckService::btnRefreshClick() { CheckStatus(); }

int TfrmCheckService::ActionTag() const { return btnAction->property(TagProperty).toInt(); }

// The answer comes on the event loop: the window never waits for the system
// bus. Only the answer of the latest check is shown.
void TfrmCheckService::CheckStatus()
{
    const int check = ++FCheckSerial;
    ServiceControl->QueryStateAsync([this, check](vk::TServiceState AState) {
        Guarded("CheckStatus", [this, check, AState] {
            if (check != FCheckSerial)
                return;
            if (AState == vk::ServiceStateUnknown)
                vk::AppLog(1, QStringLiteral("The state of the service %1 is unknown: %2").arg(FServiceName, ServiceControl->LastError()),
                           vk::LogType::Warning, Area("CheckStatus"));
            ShowState(AState);
        });
    });
}

void TfrmCheckService::ShowState(int AState)
{
    lblStatus->setText(ServiceStatusLine(FServiceName, AState));
    if (AState == vk::ServiceStopped) {
        SetAction(QStringLiteral("Start"), ActionStart);
    } else if (AState == vk::ServiceRunning) {
        SetAction(QStringLiteral("Stop"), ActionStop);
    } else if (IsPending(AState)) {
        btnAction->hide();
        tmRefresh->start(PendingRefreshMs);
    } else if (AState == vk::ServicePaused) {
        btnAction->hide();
    } else {
        // No bus, no systemd, no such unit: nothing to act on.
        btnAction->hide();
        btnAction->setProperty(TagProperty, int(ActionNone));
    }
    btnAction->setEnabled(!ServiceControl->Busy());
}

void TfrmCheckService::SetAction(const QString& ACaption, TActionTag ATag)
{
    btnAction->setText(ACaption);
    btnAction->setProperty(TagProperty, int(ATag));
    btnAction->show();
}

void TfrmCheckService::btnActionClick()
{
    const int tag = ActionTag();
    if ((tag != ActionStart && tag != ActionStop) || ServiceControl->Busy())
        return;
    const bool start = tag == ActionStart;
    btnAction->setEnabled(false);
    tmRefresh->stop();
    lblStatus->setText(start ? QStringLiteral("Starting...") : QStringLiteral("Stopping..."));
    vk::AppLog(1, (start ? QStringLiteral("Starting the service ") : QStringLiteral("Stopping the service ")) + FServiceName,
               vk::LogType::Info, Area("btnActionClick"));
    auto done = [this](const vk::TServiceActionOutcome& AOutcome) {
        Guarded("ActionDone", [this, AOutcome] { ActionDone(AOutcome); });
    };
    if (start)
        ServiceControl->StartAndWait(done);
    else
        ServiceControl->StopAndWait(done);
}

// The button stays disabled until the check a second later shows the new state.
void TfrmCheckService::ActionDone(const vk::TServiceActionOutcome& AOutcome)
{
    tmRefresh->start(AfterActionRefreshMs);
    if (AOutcome.Error.isEmpty())
        return;
    vk::AppLog(0, AOutcome.Error, vk::LogType::Error, Area("ActionDone"));
    vk::ShowError(this, AOutcome.Error);
}

}  // namespace kestrel
