#include "fKestrel9Preview.h"

#include "uKestrelDataset.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelDatabase.h"
#include "uKestrelPreviewColumns.h"
#include "uKestrelSupportNotices.h"
#include "uKestrelWindowWork.h"
#include "uVkLogging.h"
#include "uVkMessages.h"
#include "uVkQueryModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrel {

namespace {

constexpr const char* ExecuteArea = "TfrmPreviewExecute";

}  // namespace

TfrmPreview::TfrmPreview(QWidget* AOwner, const QList<QWidget*>& AInputs)
    : QDialog(AOwner),
      Label1(new QLabel(QStringLiteral("The batch sends, per item, its UPC (the local UPC when the UPC is empty) and the quantity "
                                       "under \"Sent\": the available quantity, 0 when it is below 0. Items without a UPC are "
                                       "not sent."),
                        this)),
      DBGrid1(new QTableView(this)),
      DataSource1(new vk::TVkQueryModel(this))
{
    setWindowTitle(QStringLiteral("Preview of Exported Items"));
    resize(662, 588);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(DBGrid1, 1);
    Label1->setWordWrap(true);
    auto* columns = new TPreviewColumns(this);
    columns->setSourceModel(DataSource1);
    DBGrid1->setModel(columns);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setAlternatingRowColors(true);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The window sees the grid's keys first.
    DBGrid1->installEventFilter(this);
    connect(DataSource1, &vk::TVkQueryModel::FetchFailed, this,
            [this](const QString& AMessage) { vk::ShowError(this, AMessage); }, Qt::QueuedConnection);
    FWork = new TWindowWork(this, AInputs);
}

TfrmPreview::~TfrmPreview()
{
    delete FWork;  // an open under way ends first
    FWork = nullptr;
    DataSource1->Clear();  // before the session the result was read on
}

// The session and the query of a store, opened off the window's thread.
struct TfrmPreview::TOpened {
    std::unique_ptr<TSessionGuard> Session;
    std::unique_ptr<TKestrelDataset> Query;
};

void TfrmPreview::Execute(TKestrelDatabase& ADatabase, int ASbsNo, int AStoreNo, const TConnectorSettings& ASettings)
{
    vk::AppLogEnter(9, ExecuteArea);
    FBusy = true;
    auto wait = std::make_shared<vk::TVkWaitBox>(parentWidget(), QStringLiteral("Loading preview, please wait..."));
    auto opened = std::make_shared<TOpened>();
    FWork->Start(
        [opened, ASbsNo, AStoreNo, settings = ASettings, database = &ADatabase] {
            try {
                opened->Session = std::make_unique<TSessionGuard>(*database, settings.DbHostName);
            } catch (const std::exception& e) {
                TConnectorNotices(settings).ReportSessionFailure(e);
                throw;
            }
            opened->Query = OpenQueryOnInventory(opened->Session->Connection(), ASbsNo, AStoreNo, 0, QString(), settings.Debug);
        },
        [this, wait, opened, ASbsNo, AStoreNo](std::exception_ptr AError) {
            wait->hide();
            try {
                if (AError)
                    std::rethrow_exception(AError);
                ShowStore(ASbsNo, AStoreNo, opened);
            } catch (const std::exception& e) {
                vk::AppLogExc(e, ExecuteArea);
                opened->Query.reset();
                opened->Session.reset();
                vk::ShowError(parentWidget(), vk::ExceptionMessage(e));
                Finish();
            }
        });
}

void TfrmPreview::ShowStore(int ASbsNo, int AStoreNo, const std::shared_ptr<TOpened>& AOpened)
{
    setWindowTitle(QStringLiteral("Subsidiary %1   Store %2").arg(ASbsNo).arg(AStoreNo));
    if (AOpened->Query->Eof()) {
        AOpened->Query.reset();
        AOpened->Session->Release();
        vk::ShowMessage(parentWidget(), QStringLiteral("No inventory found for that store"));
        vk::AppLogExit(9, ExecuteArea);
        Finish();
        return;
    }
    DataSource1->SetQuery(std::move(AOpened->Query));
    // Columns as wide as the rows read so far need them (the first chunk only).
    DBGrid1->resizeColumnsToContents();
    WidenToColumns();
    // The result is unbound from the grid before the session it was read on is released.
    connect(this, &QDialog::finished, this, [this, AOpened] {
        DataSource1->Clear();
        try {
            AOpened->Session->Release();
        } catch (const std::exception& e) {
            vk::LogSwallowed(ExecuteArea, "releasing the database session", e);
        }
        vk::AppLogExit(9, ExecuteArea);
        Finish();
    }, Qt::SingleShotConnection);
    setModal(true);
    open();
}

// The window grows (within the screen) until every column, "Sent" the last, is in view.
void TfrmPreview::WidenToColumns()
{
    const QHeaderView* header = DBGrid1->horizontalHeader();
    const int columns = header->length() + DBGrid1->verticalHeader()->sizeHint().width() + DBGrid1->verticalScrollBar()->sizeHint().width() +
                        2 * DBGrid1->frameWidth();
    const QMargins margins = layout()->contentsMargins();
    const int needed = columns + margins.left() + margins.right();
    const QScreen* screen = (parentWidget() ? parentWidget()->screen() : this->screen());
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : needed;
    if (needed > width())
        resize(std::min(needed, most), height());
}

void TfrmPreview::Finish()
{
    FBusy = false;
    if (OnFinished)
        OnFinished();
}

void TfrmPreview::FormKeyUp(int AKey, Qt::KeyboardModifiers AShift)
{
    if (AKey == Qt::Key_Escape && (AShift & ~Qt::KeypadModifier) == Qt::NoModifier)
        close();
}

bool TfrmPreview::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == DBGrid1 && AEvent->type() == QEvent::KeyRelease) {
        keyReleaseEvent(static_cast<QKeyEvent*>(AEvent));
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

// Escape closes on its release (FormKeyUp), not on the press as a dialog would.
void TfrmPreview::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

void TfrmPreview::keyReleaseEvent(QKeyEvent* AEvent)
{
    if (AEvent->isAutoRepeat())
        return;
    vk::RunHandler(this, "TfrmPreview.FormKeyUp", [&] { FormKeyUp(AEvent->key(), AEvent->modifiers()); });
}

}  // namespace kestrel
