#include "uKestrelGridPanels.h"
#include "uVkControlGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using vk::TControlGrid;
using vk::TControlPanel;

namespace {

TControlPanel* Row(int AHeight)
{
    auto* panel = new TControlPanel;
    auto* edit = new QLineEdit(panel);
    edit->setGeometry(4, 2, 100, AHeight - 5);
    return panel;
}

}  // namespace

TEST(ControlGrid, RowsStackTwoPixelsApartAndMoveUpWhenOneGoes)
{
    TControlGrid grid;
    grid.resize(400, 300);
    grid.show();
    for (int i = 0; i < 3; ++i)
        grid.AddPanel(Row(30));
    ASSERT_EQ(grid.PanelCount(), 3);
    const int height = grid.GetPanel(0)->height();
    EXPECT_EQ(height, 2 + 2 + 25 + 1);  // 2 plus the lowest child's bottom plus 1
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grid.GetPanel(i)->y(), 1 + i * (height + 2));
        EXPECT_EQ(grid.GetPanel(i)->width(), grid.ClientWidth());
        EXPECT_EQ(grid.GetPanel(i)->Tag(), i);
    }
    const int before1 = grid.GetPanel(1)->y();
    const int before2 = grid.GetPanel(2)->y();
    grid.Remove(0);
    ASSERT_EQ(grid.PanelCount(), 2);
    EXPECT_EQ(grid.GetPanel(0)->y(), before1 - (height + 1));
    EXPECT_EQ(grid.GetPanel(1)->y(), before2 - (height + 1));

    // Rows follow the grid's width.
    grid.resize(600, 300);
    EXPECT_EQ(grid.GetPanel(1)->width(), grid.ClientWidth());
}

TEST(ControlGrid, TheRowTakingTheFocusIsHighlighted)
{
    TControlGrid grid;
    grid.resize(400, 300);
    grid.show();
    QApplication::setActiveWindow(&grid);
    for (int i = 0; i < 3; ++i)
        grid.AddPanel(Row(30));
    EXPECT_EQ(grid.Selected(), -1);
    auto* edit = grid.GetPanel(2)->findChild<QLineEdit*>();
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(edit, &focusIn);
    EXPECT_EQ(grid.Selected(), 2);
    EXPECT_EQ(grid.CurrentPanel(), grid.GetPanel(2));
    EXPECT_EQ(grid.GetPanel(2)->palette().color(QPalette::Window), QColor(Qt::cyan));
    QApplication::sendEvent(grid.GetPanel(0)->findChild<QLineEdit*>(), &focusIn);
    EXPECT_EQ(grid.Selected(), 0);
    EXPECT_NE(grid.GetPanel(2)->palette().color(QPalette::Window), QColor(Qt::cyan));
    // The highlighted row removed: nothing is selected.
    grid.RemovePanel(grid.GetPanel(0));
    EXPECT_EQ(grid.Selected(), -1);
    EXPECT_EQ(grid.CurrentPanel(), nullptr);
}

TEST(ControlGrid, StoreRowsLineUpWithTheirColumns)
{
    kestrel::TClientIDPanel row(QStringLiteral("1"), QStringLiteral("Main"), QStringLiteral("3"), QStringLiteral("S3"),
                                QStringLiteral("Three"), QStringLiteral("12345"), QString());
    for (const kestrel::TGridColumn& column : kestrel::ClientIDColumns()) {
        const QWidget* control = row.findChild<QWidget*>(QLatin1String(column.Name));
        ASSERT_NE(control, nullptr) << column.Name;
        EXPECT_EQ(control->x(), column.Left) << column.Name;
        EXPECT_EQ(control->width(), column.Width) << column.Name;
    }
    EXPECT_EQ(row.lblSbsName->toolTip(), QStringLiteral("Main"));
    EXPECT_EQ(row.edtClientID->text(), QStringLiteral("12345"));
}
