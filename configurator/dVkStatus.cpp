/*
 * Shows the progress of a running task in a small modeless window: a title, one or two status
 * lines with bars, and a Cancel button. The constructor creates and places all of it, but hides
 * the bars, the second status line and the button until SetMax, SetMax2, Enable2 or SetCancellable
 * brings them out. Cancelling stops nothing by itself: the user's answer goes into Abend, which
 * the task has to read.
 */
#include "dVkStatus.h"

#include "uVkMessages.h"

#include <QApplication>
#include <QBrush>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace vk {

namespace {

constexpr int ClientWidth = 589;
constexpr int ClientHeight = 233;
constexpr int Margin = 16;
constexpr int PictureSize = 48;
constexpr int BarHeight = 20;

QLabel* NewLabel(QWidget* AParent)
{
    auto* label = new QLabel(AParent);
    // Lets the panel's gradient show through behind the text.
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    return label;
}

QProgressBar* NewBar(QWidget* AParent)
{
    auto* bar = new QProgressBar(AParent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    // An explicit hide keeps the bar out of sight when the window is shown, and StepBar goes by
    // it.
    bar->hide();
    return bar;
}

// Positions stay within the bar's range, as they do on a native bar; Qt
// would ignore them instead.
void SetPosition(QProgressBar* ABar, int APosition)
{
    ABar->setValue(qBound(ABar->minimum(), APosition, ABar->maximum()));
}

void SetBarMax(QProgressBar* ABar, int AMax)
{
    // setMaximum resets a bar whose value lies above the new maximum, so the value is kept and put
    // back within the range: 80 with a new maximum of 50 becomes 50.
    const int position = ABar->value();
    ABar->setMaximum(AMax);
    SetPosition(ABar, position);
    // A maximum of 0 leaves the bar hidden or shown, as it was.
    if (AMax != 0)
        ABar->show();
}

// True when the bar was advanced (it is shown).
bool StepBar(QProgressBar* ABar)
{
    // isHidden tells whether the bar itself was hidden, so steps count even while the window is
    // not on the screen yet.
    if (ABar->isHidden())
        return false;
    // A full bar starts over at 1, as this step counts already: with a maximum of 3 the positions
    // run 1, 2, 3, 1.
    SetPosition(ABar, ABar->value() >= ABar->maximum() ? 1 : ABar->value() + 1);
    return true;
}

}  // namespace

// Panel is the parent of the other widgets, so the class must declare it before them: members are
// initialised in the order of their declaration. The window flags give a title bar without a close
// button.
TProgressWindow::TProgressWindow(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      AbendMessage(QStringLiteral("Abort process?")),
      Panel(new QFrame(this)),
      TaskTitle(NewLabel(Panel)),
      TaskStatus(NewLabel(Panel)),
      TaskProgress(NewBar(Panel)),
      TaskStatus2(NewLabel(Panel)),
      TaskProgress2(NewBar(Panel)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), Panel)),
      Picture(NewLabel(Panel))
{
    setModal(false);
    setFixedSize(ClientWidth, ClientHeight);
    Panel->setFrameShape(QFrame::StyledPanel);
    QLinearGradient background(0, 0, 0, 1);
    // The gradient's coordinates run from 0 to 1 over the widget, so it still fits after Enable2
    // has made the window taller.
    background.setCoordinateMode(QGradient::ObjectMode);
    background.setColorAt(0, Qt::white);
    background.setColorAt(1, QColor(0xdb, 0xe4, 0xef));
    QPalette panel = Panel->palette();
    panel.setBrush(QPalette::Window, background);
    Panel->setPalette(panel);
    Panel->setAutoFillBackground(true);

    QFont bold = TaskTitle->font();
    bold.setBold(true);
    TaskTitle->setFont(bold);
    TaskTitle->setWordWrap(true);
    TaskTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The margins stand left, right and between text and picture: 589 - 48 - 48 leaves 493, so the
    // title ends at 509 and the picture starts at 525.
    const int textWidth = ClientWidth - 3 * Margin - PictureSize;
    TaskTitle->setGeometry(Margin, Margin, textWidth, 4 * QFontMetrics(bold).lineSpacing());
    Picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(PictureSize, PictureSize));
    Picture->setGeometry(ClientWidth - Margin - PictureSize, Margin, PictureSize, PictureSize);

    const int lineHeight = fontMetrics().lineSpacing() + 4;
    const int fullWidth = ClientWidth - 2 * Margin;
    TaskStatus->setGeometry(Margin, TaskTitle->geometry().bottom() + 9, fullWidth, lineHeight);
    TaskProgress->setGeometry(Margin, TaskStatus->geometry().bottom() + 5, fullWidth, BarHeight);
    // The second pair stands as far below the first as Enable2 grows the window.
    const int step = TaskProgress->geometry().bottom() + 1 - TaskStatus->y() + 8;
    // bottom() is the last row inside a rectangle, hence the 1 added in step. With a lineHeight of
    // 20 the step is 20 + 4 + 20 + 8 = 52.
    TaskStatus2->setGeometry(TaskStatus->geometry().translated(0, step));
    TaskProgress2->setGeometry(TaskProgress->geometry().translated(0, step));
    QPalette navy = TaskStatus2->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    TaskStatus2->setPalette(navy);
    TaskStatus2->hide();

    // Push buttons in a dialog are auto-default, so Enter could otherwise press Cancel.
    btnCancel->setAutoDefault(false);
    btnCancel->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    PlaceCancel();
}

void TProgressWindow::SetMax(int M) { SetBarMax(TaskProgress, M); }

void TProgressWindow::SetMax2(int M) { SetBarMax(TaskProgress2, M); }

void TProgressWindow::UpdateGauge(const QString& S)
{
    StepBar(TaskProgress);
    TaskStatus->setText(S);
}

void TProgressWindow::UpdateGauge2(const QString& S)
{
    StepBar(TaskProgress2);
    TaskStatus2->setText(S);
}

void TProgressWindow::IncPosition(int P)
{
    // Unlike StepBar, this stops at the ends of the range instead of starting over, and it moves a
    // hidden bar too.
    SetPosition(TaskProgress, TaskProgress->value() + P);
}

void TProgressWindow::IncPosition2(int P) { SetPosition(TaskProgress2, TaskProgress2->value() + P); }

void TProgressWindow::ResetTask(const QString& AStatus)
{
    TaskStatus->setText(AStatus);
    SetPosition(TaskProgress, 0);
}

void TProgressWindow::ResetTask2(const QString& AStatus)
{
    TaskStatus2->setText(AStatus);
    SetPosition(TaskProgress2, 0);
}

void TProgressWindow::Enable2()
{
    // The same distance as between the two pairs, so the room below the last bar stays as it was.
    // Call Enable2 once: each call adds the height again.
    const int grow = TaskProgress->geometry().bottom() + 1 - TaskStatus->y() + 8;
    setFixedSize(width(), height() + grow);
    TaskStatus2->show();
    TaskProgress2->show();
}

void TProgressWindow::SetCancellable(bool AValue)
{
    // Escape goes by the flag and the mouse by the button, so both must change together.
    FCancellable = AValue;
    btnCancel->setVisible(AValue);
}

void TProgressWindow::btnCancelClick()
{
    // Each answer replaces the one before. AbendMessage is read at the click, so a change to it
    // takes effect with the next question.
    RunHandler(this, "TProgressWindow.btnCancelClick", [this] { Abend = AskYesNo(this, AbendMessage); });
}

void TProgressWindow::resizeEvent(QResizeEvent* AEvent)
{
    QDialog::resizeEvent(AEvent);
    // When Enable2 changes the height, the panel has to be stretched and the button moved down
    // with the lower edge.
    PlaceCancel();
}

void TProgressWindow::keyPressEvent(QKeyEvent* AEvent)
{
    // Escape would hide the window while its task goes on; it asks like Cancel.
    if (AEvent->key() == Qt::Key_Escape) {
        if (FCancellable)
            btnCancelClick();
        // Accepted even when cancelling is off, so that QDialog does not get the key and close the
        // window.
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

void TProgressWindow::PlaceCancel()
{
    Panel->setGeometry(0, 0, width(), height());
    // The button is at least 88 by 28; at that size it stands at 485, 189 in a window of 589 by
    // 233.
    const QSize button = btnCancel->sizeHint().expandedTo(QSize(88, 28));
    btnCancel->setGeometry(width() - Margin - button.width(), height() - Margin - button.height(), button.width(),
                           button.height());
}

}  // namespace vk
