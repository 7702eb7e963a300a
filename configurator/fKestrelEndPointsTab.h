#pragma once
// The "Kestrel End-Points" tab of the configuration window: the FTP or SFTP
// upload and the e-mail upload, each with its test button.

#include "uKestrelConnectorSettings.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestrel {

class TEndPointsTab : public QWidget {
    Q_OBJECT
public:
    explicit TEndPointsTab(QWidget* AParent = nullptr);

    // The end-points of ASettings, and back (texts trimmed).
    void ShowEndPoints(const TConnectorSettings& ASettings);
    void ReadEndPoints(TConnectorSettings& ASettings) const;

signals:
    void TestFtpClicked();    // "Test FTP"
    void TestEmailClicked();  // "Test Email"

private:
    QCheckBox* cbUseFTPToUploadFiles;
    QLineEdit* edtFTPHost;
    QCheckBox* cbSFTP;
    QLineEdit* edtFTPUsername;
    QLineEdit* edtFTPPassword;
    QToolButton* imgViewFTPPassword;
    QLineEdit* edtFTPDirectory;
    QPushButton* btnTestKestrelFTP;
    QCheckBox* cbUseEmailToUploadFiles;
    QLineEdit* edtSMTPHost;
    QCheckBox* cbUseTLS;
    QLineEdit* edtSMTPUsername;
    QLineEdit* edtSMTPPassword;
    QToolButton* imgViewSMTPPassword;
    QLineEdit* edtUploadFromAddr;
    QLineEdit* edtUploadFromName;
    QPushButton* btnTestKestrelEmail;
};

}  // namespace kestrel
