#include "fConsoleWindow.h"

#include "dKestrelRPro9ConnectorLogic.h"
#include "uVkLogging.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrel {

TConsoleWindow::TConsoleWindow(TdlgConnectorLogic& ALogic, QWidget* AParent) : QWidget(AParent), FLogic(ALogic)
{
    setWindowTitle(QStringLiteral("Kestrel V9"));
    setFixedSize(597, 300);
    setStyleSheet(QStringLiteral("QWidget { background: #1d3557; color: #f1faee; } QLabel#title { font-size: 28px; font-weight: bold; }"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Kestrel for Retail Pro 9"), this);
    title->setObjectName(QStringLiteral("title"));
    lblVersion = new QLabel(FLogic.VersionCaption(), this);
    lblBuild = new QLabel(FLogic.BuildCaption(), this);
    lblStatus = new QLabel(FLogic.Title(), this);
    lblStatus->setWordWrap(true);
    layout->addWidget(title);
    layout->addStretch();
    layout->addWidget(lblVersion);
    layout->addWidget(lblBuild);
    layout->addWidget(lblStatus);
    connect(&FLogic, &TdlgConnectorLogic::TitleChanged, lblStatus, &QLabel::setText);
}

QString TConsoleWindow::VersionText() const { return lblVersion->text(); }
QString TConsoleWindow::BuildText() const { return lblBuild->text(); }
QString TConsoleWindow::StatusText() const { return lblStatus->text(); }

void TConsoleWindow::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (!FLogic.Enabled() && !FInitializing)
        QTimer::singleShot(0, this, [this] { Initialize(); });
}

// The logic is enabled on its own thread; the box shows until it is done.
void TConsoleWindow::Initialize()
{
    if (FLogic.Enabled() || FInitializing)
        return;
    FInitializing = true;
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), QStringLiteral("Initializing..."), QMessageBox::NoButton, this);
    box->setModal(false);
    box->setStandardButtons(QMessageBox::NoButton);
    box->show();
    connect(&FLogic, &TdlgConnectorLogic::EnableFinished, box, [this, box](const QString& AError) {
        if (!AError.isEmpty())
            vk::AppLogErr(QStringLiteral("The connector logic could not be enabled: ") + AError, "TConsoleWindow.Initialize");
        box->deleteLater();
        FInitializing = false;
    });
    TdlgConnectorLogic* logic = &FLogic;
    QMetaObject::invokeMethod(logic, [logic] { logic->EnableAfter(0); });
}

void TConsoleWindow::closeEvent(QCloseEvent* AEvent)
{
    FLogic.Disable();
    QWidget::closeEvent(AEvent);
}

}  // namespace kestrel
