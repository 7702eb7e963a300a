/*
 * Clears a run request in the configuration file once it is taken up, and uses FUnsaved to
 * remember a failed save so that ForgetTakenUp can hold back the same request and retry.
 */
#include "uKestrelRunRequests.h"

#include "uKestrelConfigStore.h"
#include "uKestrelSupportNotices.h"
#include "uVkLogging.h"

namespace kestrel {

void TRunRequests::Consume()
{
    try {
        FStore.SaveConfigKeys({QStringLiteral("runimmediate")});
        FUnsaved = false;
    } catch (const std::exception& e) {
        FUnsaved = true;
        FLastSave.start();
        vk::AppLogErr(QStringLiteral("The run request could not be cleared in the configuration file; the run starts anyway: ") +
                          vk::ExceptionMessage(e),
                      "Connector.SetTimerInterval");
        ReportSaveFailure(e, QStringLiteral("Connector.SetTimerInterval while saving the run request"));
    }
}

void TRunRequests::ForgetTakenUp()
{
    if (!FStore.Settings().RunImmediate || !FUnsaved)
        return;
    // Cleared before the time check, so the request stays held back even while the next save
    // attempt is not yet due.
    FStore.Settings().RunImmediate = false;
    if (FLastSave.isValid() && FLastSave.elapsed() < 60000)
        return;
    Consume();
}

void TRunRequests::ReportSaveFailure(const std::exception& AError, const QString& AMethod)
{
    if (FSaveFailureReports.Due())
        FNotices.SendSupportException(AError, AMethod);
}

}  // namespace kestrel
