#include "fKestrel9Preview.h"

#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkLogging.h"
#include "uVkMessages.h"
#include "uVkQueryModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace kestrel {

namespace {

constexpr const char* ExecuteArea = "TfrmPreviewExecute";

// Unbinds the result from the grid when the window is done with it, before
// the session it was read on is released.
class TResultBinding {
public:
    explicit TResultBinding(vk::TVkQueryModel* AModel) : FModel(AModel) {}
    ~TResultBinding() { FModel->Clear(); }
    TResultBinding(const TResultBinding&) = delete;
    TResultBinding& operator=(const TResultBinding&) = delete;

private:
    vk::TVkQueryModel* FModel;
};

}  // namespace

TfrmPreview::TfrmPreview(QWidget* AOwner)
    : QDialog(AOwner),
      Label1(new QLabel(QStringLiteral("*Of the columns shown, the UPC and AvailQty are transmitted."), this)),
      DBGrid1(new QTableView(this)),
      DataSource1(new vk::TVkQueryModel(this))
{
    setWindowTitle(QStringLiteral("Preview of Exported Items"));
    resize(662, 588);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(DBGrid1, 1);
    DBGrid1->setModel(DataSource1);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setAlternatingRowColors(true);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The window sees the grid's keys first.
    DBGrid1->installEventFilter(this);
    connect(DataSource1, &vk::TVkQueryModel::FetchFailed, this,
            [this](const QString& AMessage) { vk::ShowError(this, AMessage); }, Qt::QueuedConnection);
}

TfrmPreview::~TfrmPreview() = default;

void TfrmPreview::Execute(int ASbsNo, int AStoreNo)
{
    vk::AppLogEnter(9, ExecuteArea);
    try {
        ShowStore(ASbsNo, AStoreNo);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, ExecuteArea);
        throw;
    }
    vk::AppLogExit(9, ExecuteArea);
}

void TfrmPreview::ShowStore(int ASbsNo, int AStoreNo)
{
    auto wait = std::make_unique<vk::TVkWaitBox>(parentWidget(), QStringLiteral("Loading preview, please wait..."));
    TSessionGuard session(TSessionFailure::TellSupport);
    auto query = OpenQueryOnInventory(DbSession, ASbsNo, AStoreNo, 0, QString());
    wait->hide();
    setWindowTitle(QStringLiteral("Subsidiary %1   Store %2").arg(ASbsNo).arg(AStoreNo));
    if (query->Eof()) {
        vk::ShowMessage(parentWidget(), QStringLiteral("No inventory found for that store"));
        return;
    }
    TResultBinding binding(DataSource1);
    DataSource1->SetQuery(std::move(query));
    // Columns as wide as the rows read so far need them (the first chunk only).
    DBGrid1->resizeColumnsToContents();
    exec();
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
