#include "fKestrelAdvancedTab.h"

#include "uKestrelConfigKeys.h"
#include "uKestrelFormWidgets.h"
#include "uVkLogging.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kestrel {

TAdvancedTab::TAdvancedTab(QWidget* AParent) : QWidget(AParent)
{
    auto* layout = new QGridLayout(this);

    auto* logging = new QGroupBox(QStringLiteral("Logging"));
    auto* loggingForm = new QFormLayout(logging);
    spnLoggingLevel = Named(new QSpinBox, "spnLoggingLevel");
    spnLoggingLevel->setRange(0, 9);
    spnLoggingLevel->setToolTip(QStringLiteral("Controls the verbosity of the logging output"));
    cbDebug = Named(new QCheckBox, "cbDebug");
    cbDebugSMTP = Named(new QCheckBox, "cbDebugSMTP");
    cbCreateExtendedBatch = Named(new QCheckBox, "cbCreateExtendedBatch");
    loggingForm->addRow(QStringLiteral("Logging level (verbosity, 0-9):"), spnLoggingLevel);
    loggingForm->addRow(QStringLiteral("General debug:"), cbDebug);
    loggingForm->addRow(QStringLiteral("SMTP debug:"), cbDebugSMTP);
    loggingForm->addRow(QStringLiteral("Create extended batch:"), cbCreateExtendedBatch);
    layout->addWidget(logging, 0, 0);

    auto* flags = new QGroupBox(QStringLiteral("Support flags"));
    auto* flagsForm = new QFormLayout(flags);
    cbRestartOnMissingData = Named(new QCheckBox, "cbRestartOnMissingData");
    cbNotifyOnStartup = Named(new QCheckBox, "cbNotifyOnStartup");
    cbNotifyOnSuccessfulUpload = Named(new QCheckBox, "cbNotifyOnSuccessfulUpload");
    flagsForm->addRow(QStringLiteral("Restart service when database issues are detected:"), cbRestartOnMissingData);
    flagsForm->addRow(QStringLiteral("Send a notification to support when service restarts:"), cbNotifyOnStartup);
    flagsForm->addRow(QStringLiteral("Send a notification when upload completes:"), cbNotifyOnSuccessfulUpload);
    layout->addWidget(flags, 1, 0);

    auto* advanced = new QGroupBox(QStringLiteral("Advanced Settings: Don't alter these unless you know what you're doing."));
    auto* advancedForm = new QFormLayout(advanced);
    edtDBHostname = Named(Edit(QStringLiteral("The machine name of the server hosting the Oracle database -- not the TNS name alias")),
                          "edtDBHostname");
    btnReconnect = Named(new QPushButton(QStringLiteral("Reconnect")), "btnReconnect");
    edtDBConnectDelay = Named(DigitsEdit(QStringLiteral("When the service starts, this is the number of seconds that we allow "
                                                        "Oracle to settle before accessing the database.")),
                              "edtDBConnectDelay");
    edtUPCPadLength = Named(DigitsEdit(QStringLiteral("If specified, pads short UPCs out to the number of characters indicated")),
                            "edtUPCPadLength");
    edtNRVFTPUsername = Named(Edit(QStringLiteral("NRV Support FTP username")), "edtNRVFTPUsername");
    edtNRVFTPPassword = Named(PasswordEdit(QStringLiteral("Support FTP password issued to you by NRV Software")),
                              "edtNRVFTPPassword");
    btnTestNRVFTP = Named(new QPushButton(QStringLiteral("Test connection")), "btnTestNRVFTP");
    btnTestNRVFTP->setToolTip(QStringLiteral("Test connectivity to the NRV Support site"));
    advancedForm->addRow(QStringLiteral("Database host name:"), Row({edtDBHostname, btnReconnect}, false));
    advancedForm->addRow(QStringLiteral("Data connect delay:"), Row({edtDBConnectDelay, new QLabel(QStringLiteral("seconds"))}));
    advancedForm->addRow(QStringLiteral("Pad non-standard UPCs:"), Row({edtUPCPadLength}));
    advancedForm->addRow(BoldLabel(QStringLiteral("NRV Software server:")));
    advancedForm->addRow(QStringLiteral("Username:"), edtNRVFTPUsername);
    advancedForm->addRow(QStringLiteral("Password:"), edtNRVFTPPassword);
    ShowNoPasswordSet(edtNRVFTPPassword);
    advancedForm->addRow(QString(), Row({btnTestNRVFTP}));
    layout->addWidget(advanced, 0, 1, 2, 1);

    auto* tests = new QGroupBox(QStringLiteral("Tests"));
    auto* testsRow = new QHBoxLayout(tests);
    btnTestNRVServices = Named(new QPushButton(QStringLiteral("Test connection to NRV services")), "btnTestNRVServices");
    btnTransmitConfigurationToSupport = Named(new QPushButton(QStringLiteral("Transmit Configuration to Support")),
                                              "btnTransmitConfigurationToSupport");
    for (QPushButton* button : {btnTestNRVServices, btnTransmitConfigurationToSupport}) {
        button->setMinimumHeight(40);
        testsRow->addWidget(button);
    }
    layout->addWidget(tests, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(1, 1);
    connect(btnReconnect, &QPushButton::clicked, this, &TAdvancedTab::ReconnectClicked);
    connect(btnTestNRVFTP, &QPushButton::clicked, this, &TAdvancedTab::TestSupportFtpClicked);
    connect(btnTestNRVServices, &QPushButton::clicked, this, &TAdvancedTab::TestSupportServicesClicked);
    connect(btnTransmitConfigurationToSupport, &QPushButton::clicked, this, &TAdvancedTab::TransmitConfigurationClicked);
}

void TAdvancedTab::ShowAdvanced(const TConnectorSettings& ASettings)
{
    const TConnectorSettings& s = ASettings;
    spnLoggingLevel->setValue(vk::GetAppLogLevel());
    edtDBHostname->setText(s.DbHostName);
    edtDBConnectDelay->setText(QString::number(s.DbConnectDelay));
    cbDebug->setChecked(s.Debug);
    cbDebugSMTP->setChecked(s.DebugSmtp);
    cbCreateExtendedBatch->setChecked(s.CreateExtendedBatch);
    edtUPCPadLength->setText(QString::number(s.UpcPadLength));
    edtNRVFTPUsername->setText(s.NrvFtpUserName);
    edtNRVFTPPassword->setText(s.NrvFtpPassword);
    cbRestartOnMissingData->setChecked(s.RestartOnMissingData);
    cbNotifyOnStartup->setChecked(s.NotifyOnStartup);
}

int TAdvancedTab::LoggingLevel() const { return spnLoggingLevel->value(); }

QString TAdvancedTab::DatabaseHostText() const { return edtDBHostname->text(); }

void TAdvancedTab::ReadAdvanced(TConnectorSettings& ASettings) const
{
    TConnectorSettings& s = ASettings;
    auto integer = [](const QLineEdit* AEdit, const char* AKey) {
        bool ok = false;
        const int value = AEdit->text().trimmed().toInt(&ok);
        return ok ? value : FindConfigKey(QLatin1String(AKey))->Fallback;
    };
    s.DbHostName = edtDBHostname->text().trimmed();
    s.DbConnectDelay = integer(edtDBConnectDelay, "dbconnectdelay");
    s.Debug = cbDebug->isChecked();
    s.DebugSmtp = cbDebugSMTP->isChecked();
    s.CreateExtendedBatch = cbCreateExtendedBatch->isChecked();
    s.UpcPadLength = integer(edtUPCPadLength, "upcpadlength");
    s.NrvFtpUserName = edtNRVFTPUsername->text().trimmed();
    s.NrvFtpPassword = edtNRVFTPPassword->text().trimmed();
    s.RestartOnMissingData = cbRestartOnMissingData->isChecked();
    s.NotifyOnStartup = cbNotifyOnStartup->isChecked();
}

}  // namespace kestrel
