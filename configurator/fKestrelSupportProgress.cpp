#include "fKestrelSupportProgress.h"

#include "dVkStatus.h"
#include "uVkMessages.h"

#include <QLabel>

namespace kestrel {

std::unique_ptr<vk::TProgressWindow> NewSupportProgressWindow(QWidget* AOwner)
{
    auto progress = std::make_unique<vk::TProgressWindow>(AOwner);
    progress->setWindowTitle(QStringLiteral("NRV Software"));
    progress->TaskTitle->setText(QStringLiteral("Exporting configuration"));
    progress->SetMax(6);
    return progress;
}

void ShowSupportPackageOutcome(QWidget* AOwner, const TSupportPackageOutcome& AOutcome)
{
    if (AOutcome.Sent)
        vk::ShowMessage(AOwner, AOutcome.Message);
    else
        vk::ShowError(AOwner, AOutcome.Message);
}

}  // namespace kestrel
