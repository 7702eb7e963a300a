#pragma once
// The window's side of "Transmit Configuration to Support": the progress
// window of the package and the message box with its outcome.

#include "uKestrelSupportPackage.h"

#include <memory>

class QWidget;

namespace vk {
class TProgressWindow;
}

namespace kestrel {

// The progress window of the package ("NRV Software", "Exporting
// configuration", six steps), not yet shown.
std::unique_ptr<vk::TProgressWindow> NewSupportProgressWindow(QWidget* AOwner);

// The message box of the button with the outcome.
void ShowSupportPackageOutcome(QWidget* AOwner, const TSupportPackageOutcome& AOutcome);

}  // namespace kestrel
