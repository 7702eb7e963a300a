#pragma once
// The items the service would export for one Retail Pro store, in a
// read-only table.

#include "uKestrelConnectorSettings.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>

class QLabel;
class QTableView;

namespace vk {
class TVkQueryModel;
}

namespace kestrel {

class TKestrelDatabase;
class TWindowWork;

class TfrmPreview : public QDialog {
public:
    // AInputs: the parts of the owner that take no input while the query opens.
    explicit TfrmPreview(QWidget* AOwner = nullptr, const QList<QWidget*>& AInputs = {});
    ~TfrmPreview() override;

    QLabel* Label1;
    // The query's columns under readable names, and what the batch sends.
    QTableView* DBGrid1;
    // The query result behind the grid while the window is shown.
    vk::TVkQueryModel* DataSource1;

    // Opens the store's inventory query off the window's thread (a wait box
    // meanwhile), then shows its rows (modal, without an event loop of its
    // own) or tells the operator that the store has none. The session and
    // the result are released when the window closes; a failure is logged
    // and shown. OnFinished follows on every path.
    // ADatabase outlives the window; ASettings: the database host, the debug
    // setting and the support identifier.
    void Execute(TKestrelDatabase& ADatabase, int ASbsNo, int AStoreNo, const TConnectorSettings& ASettings = TConnectorSettings());
    // The query opens or the rows are shown.
    bool Busy() const { return FBusy; }
    std::function<void()> OnFinished;
    // Escape with no shift key held closes the window.
    void FormKeyUp(int AKey, Qt::KeyboardModifiers AShift);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;

private:
    struct TOpened;
    void ShowStore(int ASbsNo, int AStoreNo, const std::shared_ptr<TOpened>& AOpened);
    void Finish();
    void WidenToColumns();

    TWindowWork* FWork;
    bool FBusy = false;
};

}  // namespace kestrel
