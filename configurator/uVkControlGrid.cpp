#include "uVkControlGrid.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace vk {

TControlPanel::TControlPanel(QWidget* AParent) : QFrame(AParent)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
}

void TControlPanel::GridWasResized(int AGridClientWidth) { resize(AGridClientWidth, height()); }

TControlGrid::TControlGrid(QWidget* AOwner) : QScrollArea(AOwner), FContent(new QWidget)
{
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FContent->resize(0, 0);
    setWidget(FContent);
}

TControlGrid::~TControlGrid()
{
    FDestroying = true;
    Clear();
}

int TControlGrid::ClientWidth() const { return viewport()->width(); }

TControlPanel* TControlGrid::AddPanel(TControlPanel* P)
{
    P->setParent(FContent);
    int top = 1;
    if (!FPanels.isEmpty())
        top = FPanels.last()->geometry().bottom() + 1 + 2;
    if (FResizePanels) {
        if (!FPanels.isEmpty() && FUniformPanelDimensions) {
            P->setGeometry(0, top, FPanels.first()->width(), FPanels.first()->height());
        } else {
            int bottom = 0;
            for (const QWidget* child : P->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                bottom = std::max(bottom, child->geometry().bottom() + 1 + 1);
            P->setGeometry(0, top, ClientWidth(), 2 + bottom);
        }
    } else {
        P->move(0, top);
    }
    P->installEventFilter(this);
    for (QWidget* child : P->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus)
            child->installEventFilter(this);
    P->SetTag(int(FPanels.size()));
    FPanels.push_back(P);
    SetPanelColour(P, false);
    P->show();
    if (FUpdating == 0)
        FitContent();
    return P;
}

void TControlGrid::RemovePanel(TControlPanel* P)
{
    if (P == FCurrentPanel) {
        FCurrentPanel = nullptr;
        FSelected = -1;
    }
    const qsizetype index = FPanels.indexOf(P);
    if (index >= 0)
        Remove(int(index));
}

void TControlGrid::Remove(int AIndex)
{
    TControlPanel* panel = FPanels.takeAt(AIndex);
    if (panel == FCurrentPanel) {
        FCurrentPanel = nullptr;
        FSelected = -1;
    } else if (FSelected > AIndex) {
        --FSelected;
    }
    if (!FDestroying)
        delete panel;
    for (int i = AIndex; i < FPanels.size(); ++i) {
        TControlPanel* row = FPanels[i];
        row->move(row->x(), row->y() - (row->height() + 1));
    }
    if (!FDestroying && FUpdating == 0)
        FitContent();
}

void TControlGrid::Clear()
{
    // Many rows at once: nothing repaints until the last one is gone.
    FContent->setUpdatesEnabled(false);
    while (!FPanels.isEmpty())
        Remove(int(FPanels.size()) - 1);
    FContent->setUpdatesEnabled(true);
}

void TControlGrid::resizeEvent(QResizeEvent* AEvent)
{
    QScrollArea::resizeEvent(AEvent);
    if (FResizePanels)
        for (TControlPanel* panel : FPanels)
            panel->GridWasResized(ClientWidth());
    FitContent();
}

bool TControlGrid::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    const bool panelClicked = AEvent->type() == QEvent::MouseButtonPress && dynamic_cast<TControlPanel*>(AWatched);
    if (AEvent->type() == QEvent::FocusIn || panelClicked)
        if (auto* control = qobject_cast<QWidget*>(AWatched))
            Highlight(control);
    return QScrollArea::eventFilter(AWatched, AEvent);
}

void TControlGrid::Highlight(QWidget* AControl)
{
    auto* panel = dynamic_cast<TControlPanel*>(AControl);
    if (!panel)
        panel = dynamic_cast<TControlPanel*>(AControl->parentWidget());
    if (!panel || panel == FCurrentPanel)
        return;
    if (FCurrentPanel)
        SetPanelColour(FCurrentPanel, false);
    FCurrentPanel = panel;
    SetPanelColour(panel, true);
    FSelected = int(FPanels.lastIndexOf(panel));
}

void TControlGrid::SetPanelColour(TControlPanel* APanel, bool AHighlighted)
{
    QPalette palette = APanel->palette();
    palette.setColor(QPalette::Window, AHighlighted ? QColor(Qt::cyan) : this->palette().color(QPalette::Base));
    APanel->setPalette(palette);
}

void TControlGrid::BeginUpdate()
{
    if (FUpdating++ == 0)
        FContent->hide();
}

void TControlGrid::EndUpdate()
{
    if (FUpdating == 0 || --FUpdating > 0)
        return;
    FitContent();
    FContent->show();
}

// The content is as wide as the grid and as tall as its rows; the view
// shows whole rows of equal height only (the rest of its height stays blank),
// and a scroll step is one row, so that no row is ever shown cut.
void TControlGrid::FitContent()
{
    int bottom = 0;
    int margin = 0;
    if (!FPanels.isEmpty()) {
        bottom = FPanels.last()->geometry().bottom() + 2;
        const int pitch = FPanels.first()->height() + 2;
        const int available = contentsRect().height();
        if (FUniformPanelDimensions && pitch > 2 && available > pitch)
            margin = (available - 1) % pitch;
        verticalScrollBar()->setSingleStep(pitch);
    }
    if (viewportMargins().bottom() != margin)
        setViewportMargins(0, 0, 0, margin);
    FContent->resize(ClientWidth(), bottom);
}

}  // namespace vk
