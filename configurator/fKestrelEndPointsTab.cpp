#include "fKestrelEndPointsTab.h"

#include "uKestrelFormWidgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrel {

TEndPointsTab::TEndPointsTab(QWidget* AParent) : QWidget(AParent)
{
    auto* layout = new QVBoxLayout(this);

    auto* ftp = new QGroupBox(QStringLiteral("FTP / SFTP"));
    auto* ftpForm = new QFormLayout(ftp);
    cbUseFTPToUploadFiles = Named(new QCheckBox(QStringLiteral("Use FTP to upload files")), "cbUseFTPToUploadFiles");
    edtFTPHost = Named(Edit(QStringLiteral("Kestrel FTP server host name")), "edtFTPHost");
    cbSFTP = Named(new QCheckBox(QStringLiteral("SFTP")), "cbSFTP");
    edtFTPUsername = Named(Edit(QStringLiteral("Kestrel FTP username")), "edtFTPUsername");
    edtFTPPassword = Named(PasswordEdit(QStringLiteral("Kestrel FTP password")), "edtFTPPassword");
    imgViewFTPPassword = Named(EyeButton(edtFTPPassword), "imgViewFTPPassword");
    edtFTPDirectory = Named(PasswordEdit(QStringLiteral("Directory on Kestrel's FTP server")), "edtFTPDirectory");
    btnTestKestrelFTP = Named(new QPushButton(QStringLiteral("Test FTP")), "btnTestKestrelFTP");
    btnTestKestrelFTP->setToolTip(QStringLiteral("Tests connectivity to the Kestrel upload site with the settings shown."));
    ftpForm->addRow(cbUseFTPToUploadFiles);
    ftpForm->addRow(QStringLiteral("Kestrel FTP server:"), Row({edtFTPHost, cbSFTP}, false));
    ftpForm->addRow(QStringLiteral("Username:"), edtFTPUsername);
    ftpForm->addRow(QStringLiteral("Password:"), Row({edtFTPPassword, imgViewFTPPassword}, false));
    ftpForm->addRow(QStringLiteral("Directory:"), edtFTPDirectory);
    ftpForm->addRow(QString(), Row({btnTestKestrelFTP}));
    layout->addWidget(ftp);

    auto* mail = new QGroupBox(QStringLiteral("Email"));
    auto* mailForm = new QFormLayout(mail);
    cbUseEmailToUploadFiles = Named(new QCheckBox(QStringLiteral("Use Email to upload files")), "cbUseEmailToUploadFiles");
    edtSMTPHost = Named(Edit(), "edtSMTPHost");
    // Mail is always encrypted: the box chooses how the connection turns to TLS.
    cbUseTLS = Named(new QCheckBox(QStringLiteral("STARTTLS on 587 (else TLS on 465)")), "cbUseTLS");
    cbUseTLS->setToolTip(QStringLiteral("Ticked: STARTTLS, on port 587 unless the server names its port.\n"
                                        "Unticked: TLS from the first byte on port 465; on another port named with the server, STARTTLS.\n"
                                        "Either way the mail goes over TLS only, never in plain text."));
    edtSMTPUsername = Named(Edit(), "edtSMTPUsername");
    edtSMTPPassword = Named(PasswordEdit(), "edtSMTPPassword");
    imgViewSMTPPassword = Named(EyeButton(edtSMTPPassword), "imgViewSMTPPassword");
    edtUploadFromAddr = Named(Edit(), "edtUploadFromAddr");
    edtUploadFromName = Named(Edit(), "edtUploadFromName");
    btnTestKestrelEmail = Named(new QPushButton(QStringLiteral("Test Email")), "btnTestKestrelEmail");
    mailForm->addRow(cbUseEmailToUploadFiles);
    mailForm->addRow(QStringLiteral("Retailer's SMTP server:"), Row({edtSMTPHost, cbUseTLS}, false));
    mailForm->addRow(QStringLiteral("Username:"), edtSMTPUsername);
    mailForm->addRow(QStringLiteral("Password:"), Row({edtSMTPPassword, imgViewSMTPPassword}, false));
    mailForm->addRow(QStringLiteral("Sent from email address:"), edtUploadFromAddr);
    mailForm->addRow(QStringLiteral("Sent from name:"), edtUploadFromName);
    mailForm->addRow(QString(), Row({btnTestKestrelEmail}));
    layout->addWidget(mail);
    AlignFormLabels({ftpForm, mailForm});
    ShowNoPasswordSet(edtFTPPassword);
    ShowNoPasswordSet(edtSMTPPassword);

    auto* note = new QLabel(QStringLiteral(
        "Note that if \"Use Email to upload files\" is checked, the connector does not send notifications if FTP uploads fail."));
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
    connect(btnTestKestrelFTP, &QPushButton::clicked, this, &TEndPointsTab::TestFtpClicked);
    connect(btnTestKestrelEmail, &QPushButton::clicked, this, &TEndPointsTab::TestEmailClicked);
}

void TEndPointsTab::ShowEndPoints(const TConnectorSettings& ASettings)
{
    const TConnectorSettings& s = ASettings;
    cbUseFTPToUploadFiles->setChecked(s.UseFtpToUploadFiles);
    edtFTPHost->setText(s.FtpHost);
    edtFTPUsername->setText(s.FtpUserName);
    edtFTPPassword->setText(s.FtpPassword);
    edtFTPDirectory->setText(s.FtpDirectory);
    cbSFTP->setChecked(s.UseSftp);
    cbUseEmailToUploadFiles->setChecked(s.UseEmailToUploadFiles);
    edtSMTPHost->setText(s.SmtpHost);
    edtSMTPUsername->setText(s.SmtpUserName);
    edtSMTPPassword->setText(s.SmtpPassword);
    cbUseTLS->setChecked(s.SmtpUseTls);
    edtUploadFromAddr->setText(s.UploadFromAddr);
    edtUploadFromName->setText(s.UploadFromName);
}

void TEndPointsTab::ReadEndPoints(TConnectorSettings& ASettings) const
{
    TConnectorSettings& s = ASettings;
    s.UseFtpToUploadFiles = cbUseFTPToUploadFiles->isChecked();
    s.FtpHost = edtFTPHost->text().trimmed();
    s.FtpUserName = edtFTPUsername->text().trimmed();
    s.FtpPassword = edtFTPPassword->text().trimmed();
    s.FtpDirectory = edtFTPDirectory->text().trimmed();
    s.UseSftp = cbSFTP->isChecked();
    s.UseEmailToUploadFiles = cbUseEmailToUploadFiles->isChecked();
    s.SmtpHost = edtSMTPHost->text().trimmed();
    s.SmtpUserName = edtSMTPUsername->text().trimmed();
    s.SmtpPassword = edtSMTPPassword->text().trimmed();
    s.SmtpUseTls = cbUseTLS->isChecked();
    s.UploadFromAddr = edtUploadFromAddr->text().trimmed();
    s.UploadFromName = edtUploadFromName->text().trimmed();
}

}  // namespace kestrel
