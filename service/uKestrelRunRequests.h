#pragma once
// The run requests of the configurator ("runimmediate" 1 in the configuration
// file) as the service takes them up: a request taken up is saved as such
// ("runimmediate" 0). When that save fails, the file still holds the request:
// it is not taken up a second time, and the save is tried again at most once
// a minute. A configuration file that cannot be written fails every save
// until someone mends it: support hears of it at most once an hour.

#include "uVkOncePer.h"

#include <QElapsedTimer>
#include <QString>

#include <stdexcept>

namespace kestrel {

class TConfigStore;
class TConnectorNotices;

class TRunRequests {
public:
    TRunRequests(TConfigStore& AStore, const TConnectorNotices& ANotices) : FStore(AStore), FNotices(ANotices) {}

    // Saves that the request was taken up; a failure is one ERROR and does
    // not stop the run.
    void Consume();
    // After a load: a request in the file that was taken up already is
    // cleared in memory, and its save tried again when due.
    void ForgetTakenUp();
    // A failed save of the configuration reported to support, at most once an hour.
    void ReportSaveFailure(const std::exception& AError, const QString& AMethod);

private:
    TConfigStore& FStore;
    const TConnectorNotices& FNotices;
    bool FUnsaved = false;  // a request was taken up but could not be saved as such
    QElapsedTimer FLastSave;
    vk::TOncePer FSaveFailureReports{vk::MsPerHour};
};

}  // namespace kestrel
