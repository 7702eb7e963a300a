#pragma once
// The progress window of long tasks (loading vendors, packing files): a
// title, one or two status lines with their bars and, for a task that polls
// Abend, a Cancel button.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vk {

class TProgressWindow : public QDialog {
public:
    explicit TProgressWindow(QWidget* AOwner = nullptr);

    // Set to the operator's answer when Cancel is pressed (true: abort).
    bool Abend = false;
    QString AbendMessage;

    QFrame* Panel;
    QLabel* TaskTitle;
    QLabel* TaskStatus;
    QProgressBar* TaskProgress;
    QLabel* TaskStatus2;
    QProgressBar* TaskProgress2;
    QPushButton* btnCancel;
    QLabel* Picture;

    // A non-zero maximum also shows the bar.
    void SetMax(int M);
    void SetMax2(int M);
    // Advances a shown bar by one (wrapping to 1 at its maximum) and sets the
    // status line.
    void UpdateGauge(const QString& S);
    void UpdateGauge2(const QString& S);
    void IncPosition(int P);
    void IncPosition2(int P);
    void ResetTask(const QString& AStatus);
    void ResetTask2(const QString& AStatus);
    // Makes room for the second status line and bar, and shows them.
    void Enable2();

    // Cancel is offered only to a caller that reads Abend while it works.
    void SetCancellable(bool AValue);
    bool Cancellable() const { return FCancellable; }
    void btnCancelClick();

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void PlaceCancel();

    bool FCancellable = false;
};

}  // namespace vk
