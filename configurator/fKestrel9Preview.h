#pragma once
// The items the service would export for one Retail Pro store, in a
// read-only table.

#include <QDialog>

class QLabel;
class QTableView;

namespace vk {
class TVkQueryModel;
}

namespace kestrel {

class TfrmPreview : public QDialog {
public:
    explicit TfrmPreview(QWidget* AOwner = nullptr);
    ~TfrmPreview() override;

    QLabel* Label1;
    QTableView* DBGrid1;
    // The query result behind the grid while the window is shown.
    vk::TVkQueryModel* DataSource1;

    // Runs the store's inventory query and shows its rows modally, or tells
    // the operator that the store has none. The session and the result are
    // released on every path; a failure is logged and passed on.
    void Execute(int ASbsNo, int AStoreNo);
    // Escape with no shift key held closes the window.
    void FormKeyUp(int AKey, Qt::KeyboardModifiers AShift);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;

private:
    void ShowStore(int ASbsNo, int AStoreNo);
};

}  // namespace kestrel
