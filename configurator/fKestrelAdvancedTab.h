#pragma once
// The "Advanced" tab of the configuration window: logging and debug, the
// support flags, the database host and delays, the support FTP account, and
// the tests of the support services.

#include "uKestrelConnectorSettings.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kestrel {

class TAdvancedTab : public QWidget {
    Q_OBJECT
public:
    explicit TAdvancedTab(QWidget* AParent = nullptr);

    // The settings of the tab from ASettings (the logging level from the
    // logger), and back: a number box that does not read keeps the key's
    // fallback.
    void ShowAdvanced(const TConnectorSettings& ASettings);
    void ReadAdvanced(TConnectorSettings& ASettings) const;
    // The logging level chosen.
    int LoggingLevel() const;
    // The database host as typed (ReadAdvanced trims it).
    QString DatabaseHostText() const;

signals:
    void ReconnectClicked();
    void TestSupportFtpClicked();       // "Test connection" of the support account
    void TestSupportServicesClicked();  // "Test connection to NRV services"
    void TransmitConfigurationClicked();

private:
    QSpinBox* spnLoggingLevel;
    QCheckBox* cbDebug;
    QCheckBox* cbDebugSMTP;
    QCheckBox* cbCreateExtendedBatch;
    QLineEdit* edtDBHostname;
    QPushButton* btnReconnect;
    QLineEdit* edtDBConnectDelay;
    QLineEdit* edtUPCPadLength;
    QLineEdit* edtNRVFTPUsername;
    QLineEdit* edtNRVFTPPassword;
    QPushButton* btnTestNRVFTP;
    QCheckBox* cbRestartOnMissingData;
    QCheckBox* cbNotifyOnStartup;
    QCheckBox* cbNotifyOnSuccessfulUpload;
    QPushButton* btnTestNRVServices;
    QPushButton* btnTransmitConfigurationToSupport;
};

}  // namespace kestrel
