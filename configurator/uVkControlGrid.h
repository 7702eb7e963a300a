#pragma once
// A scrolling grid of row panels: each row is a small panel of controls,
// stacked 2 pixels apart and stretched to the grid's width. The row that
// holds the focus is highlighted.

#include <QFrame>
#include <QList>
#include <QScrollArea>

namespace vk {

class TControlPanel : public QFrame {
public:
    explicit TControlPanel(QWidget* AParent = nullptr);
    // Called when the grid's client width changes; sets the panel's width.
    virtual void GridWasResized(int AGridClientWidth);
    int Tag() const { return FTag; }
    void SetTag(int ATag) { FTag = ATag; }

private:
    int FTag = -1;
};

class TControlGrid : public QScrollArea {
public:
    explicit TControlGrid(QWidget* AOwner = nullptr);
    ~TControlGrid() override;

    // Takes P (the grid owns it), places it under the last row and returns it.
    TControlPanel* AddPanel(TControlPanel* P);
    void RemovePanel(TControlPanel* P);
    // Removes the row at AIndex and moves the rows after it up.
    void Remove(int AIndex);
    void Clear();
    TControlPanel* GetPanel(int AIndex) const { return FPanels.at(AIndex); }
    int GetPanelCount() const { return int(FPanels.size()); }
    int PanelCount() const { return GetPanelCount(); }
    TControlPanel* CurrentPanel() const { return FCurrentPanel; }
    int Selected() const { return FSelected; }

    bool ResizePanels() const { return FResizePanels; }
    void SetResizePanels(bool AValue) { FResizePanels = AValue; }
    bool UniformPanelDimensions() const { return FUniformPanelDimensions; }
    void SetUniformPanelDimensions(bool AValue) { FUniformPanelDimensions = AValue; }

    // Many rows at once: between BeginUpdate and EndUpdate the rows are not
    // shown, laid out or painted one by one.
    void BeginUpdate();
    void EndUpdate();

    // The width rows are given: the visible width of the grid.
    int ClientWidth() const;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Highlight(QWidget* AControl);
    void SetPanelColour(TControlPanel* APanel, bool AHighlighted);
    void FitContent();

    QList<TControlPanel*> FPanels;
    TControlPanel* FCurrentPanel = nullptr;
    bool FResizePanels = true;
    bool FUniformPanelDimensions = true;
    int FSelected = -1;
    bool FDestroying = false;
    int FUpdating = 0;
    QWidget* FContent;
};

}  // namespace vk
