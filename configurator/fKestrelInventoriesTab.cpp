#include "fKestrelInventoriesTab.h"

#include "fKestrelClientIDGrid.h"
#include "fKestrelSchedulePanel.h"
#include "uKestrelFormWidgets.h"
#include "uKestrelGridPanels.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

TInventoriesTab::TInventoriesTab(const QString& AWebAddress, QWidget* AParent) : QWidget(AParent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BoldLabel(QStringLiteral("For each store to be scanned, enter the client ID provided to you by ") + AWebAddress));
    grdClientIDs = new TClientIDGrid;
    const int indent = grdClientIDs->frameWidth() + 1;
    QWidget* header = GridHeader(ClientIDColumns(),
                                 {{{QStringLiteral("lblSbsNo"), QStringLiteral("lblSbsName")}, QStringLiteral("Subsidiary")},
                                  {{QStringLiteral("lblStoreNo"), QStringLiteral("lblStoreName")}, QStringLiteral("Store")},
                                  {{QStringLiteral("edtClientID")}, QStringLiteral("Client ID")},
                                  {{QStringLiteral("edtEmailAddr")}, QStringLiteral("Email Address (optional)")}},
                                 indent);
    SubHeader(header, ClientIDColumns(),
              {{"lblSbsNo", QStringLiteral("Num")},
               {"lblSbsName", QStringLiteral("Name")},
               {"lblStoreNo", QStringLiteral("Num")},
               {"lblStoreCode", QStringLiteral("Code")},
               {"lblStoreName", QStringLiteral("Name")}},
              indent);
    // The two single headers stand on the lower line, beside "Num" and "Name".
    for (QLabel* label : header->findChildren<QLabel*>())
        if (label->text() == QLatin1String("Client ID") || label->text() == QLatin1String("Email Address (optional)"))
            label->move(label->x(), header->height() - label->height());
    layout->addWidget(header);
    layout->addWidget(grdClientIDs, 1);
    layout->addWidget(BoldLabel(QStringLiteral("Then set the schedule for scanning your inventory")));
    layout->addWidget(BuildScheduleSection());
}

QWidget* TInventoriesTab::BuildScheduleSection()
{
    FSchedule = Named(new TSchedulePanel, "Schedule");
    // Beside both: the last upload and the run buttons.
    auto* actions = new QVBoxLayout;
    lblLastSuccessfulUpload = Named(new QLabel, "lblLastSuccessfulUpload");
    lblLastSuccessfulUpload->setAutoFillBackground(true);
    lblLastSuccessfulUpload->setMargin(3);
    btnRunImmediate = Named(new QPushButton(QStringLiteral("Run Immediately")), "btnRunImmediate");
    btnRunImmediate->setToolTip(QStringLiteral("Click this to set a flag in the configuration that tells the service to "
                                               "perform an extract as soon as possible."));
    btnPushLast = Named(new QPushButton(QStringLiteral("Push Last")), "btnPushLast");
    btnPushLast->setToolTip(
        QStringLiteral("Push last set of batch files up to Kestrel.  This is useful for testing the FTP connection."));
    actions->addWidget(lblLastSuccessfulUpload);
    actions->addWidget(btnRunImmediate);
    actions->addWidget(btnPushLast);
    actions->addStretch(1);
    FSchedule->AddBeside(actions);
    connect(btnRunImmediate, &QPushButton::clicked, this, &TInventoriesTab::RunImmediateClicked);
    connect(btnPushLast, &QPushButton::clicked, this, &TInventoriesTab::PushLastClicked);
    return FSchedule;
}

void TInventoriesTab::ShowRunRequest(bool ARequested)
{
    SetButtonRed(btnRunImmediate, ARequested);
    btnRunImmediate->setFixedHeight(btnPushLast->sizeHint().height());
}

void TInventoriesTab::ShowLastSuccessfulUpload(vk::TDateTime ALast, const QDateTime& ANow)
{
    const vk::TDateTime last = ALast;
    QPalette palette = lblLastSuccessfulUpload->palette();
    palette.setColor(QPalette::Window, this->palette().color(QPalette::Window));
    bool stale = true;
    if (last <= 0) {
        lblLastSuccessfulUpload->setText(QStringLiteral("Last successful upload: never"));
    } else {
        const QDateTime when = vk::DateTimeToQt(last);
        lblLastSuccessfulUpload->setText(QStringLiteral("Last successful upload: ") +
                                         when.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
        stale = when.addDays(2) < ANow;
    }
    lblLastSuccessfulUpload->setProperty("stale", stale);
    if (stale)
        palette.setColor(QPalette::Window, QColor(255, 0, 0));
    lblLastSuccessfulUpload->setPalette(palette);
}

}  // namespace kestrel
