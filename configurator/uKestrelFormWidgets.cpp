/*
 * Makes the plain controls of the configuration window and lays out the headers above its grids.
 * The factory functions return new widgets without a parent, so the caller places them in a layout
 * or under a parent that then owns them. GridHeader and SubHeader work as a pair: the first makes
 * a header of one or two lines, and the second adds labels to its lower line, both taking their
 * positions from the same column table as the rows. The remaining functions act on controls that
 * already exist, such as lining up form labels or finding a box whose text can't be stored.
 */
#include "uKestrelFormWidgets.h"

#include "uKestrelConfigStore.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace kestrel {

QLabel* BoldLabel(const QString& AText)
{
    auto* label = new QLabel(AText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLineEdit* Edit(const QString& AHint)
{
    auto* edit = new QLineEdit;
    if (!AHint.isEmpty())
        edit->setToolTip(AHint);
    return edit;
}

QLineEdit* DigitsEdit(const QString& AHint)
{
    QLineEdit* edit = Edit(AHint);
    // An empty box is accepted too, so callers must expect no number at all. Nine digits give at
    // most 999999999, which fits a 32-bit int. The edit box is the validator's parent and deletes
    // it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edit));
    edit->setMaximumWidth(80);
    return edit;
}

QLineEdit* PasswordEdit(const QString& AHint)
{
    QLineEdit* edit = Edit(AHint);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

void AlignFormLabels(std::initializer_list<QFormLayout*> AForms)
{
    // Two passes are needed, because the widest label is known only after every form has been
    // read. Rows without a label widget are skipped.
    QVector<QWidget*> labels;
    int widest = 0;
    for (QFormLayout* form : AForms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels << item->widget();
                widest = std::max(widest, item->widget()->sizeHint().width());
            }
    for (QWidget* label : std::as_const(labels))
        label->setMinimumWidth(widest);
}

void ShowNoPasswordSet(QLineEdit* AEdit) { AEdit->setPlaceholderText(QStringLiteral("(no password set)")); }

namespace {

// The eye picture beside a password box.
QIcon EyeIcon()
{
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.6));
    QPainterPath outline;
    // The lids are two curves between (2, 10) and (18, 10). A quadratic curve reaches only half
    // way to its control point, so the upper lid peaks at y = 5.5 and the lower at 14.5, which
    // leaves room for the pupil of radius 3 around (10, 10).
    outline.moveTo(2, 10);
    outline.quadTo(10, 1, 18, 10);
    outline.quadTo(10, 19, 2, 10);
    painter.drawPath(outline);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawEllipse(QPointF(10, 10), 3, 3);
    return QIcon(picture);
}

}  // namespace

QToolButton* EyeButton(QLineEdit* APassword)
{
    auto* eye = new QToolButton;
    eye->setIcon(EyeIcon());
    eye->setCheckable(true);
    eye->setAutoRaise(true);
    eye->setToolTip(QStringLiteral("Show or hide the password"));
    // The password box is the context object of the connection, so Qt drops the connection when
    // the box is destroyed and the lambda never uses a dead pointer.
    QObject::connect(eye, &QToolButton::toggled, APassword, [APassword](bool AShown) {
        APassword->setEchoMode(AShown ? QLineEdit::Normal : QLineEdit::Password);
    });
    return eye;
}

QWidget* Row(std::initializer_list<QWidget*> AWidgets, bool AStretch)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Without margins, the row lines up with single controls placed beside or below it. Adding the
    // widgets to the layout makes them children of the row.
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : AWidgets)
        layout->addWidget(widget);
    if (AStretch)
        layout->addStretch(1);
    return row;
}

// Column headers placed over the columns of a grid's rows.
QWidget* GridHeader(const QVector<TGridColumn>& AColumns, const QList<std::pair<QStringList, QString>>& AHeads, int AIndent)
{
    auto* header = new QWidget;
    // Each text line is the font height plus 2. With a font 16 high, a line is 18 and a header of
    // two lines is 18 * 2 + 2 = 38 high.
    const int line = header->fontMetrics().height() + 2;
    int rows = 1;
    // One head that spans several columns is enough to give the whole header a second line, which
    // SubHeader fills.
    for (const auto& head : AHeads)
        rows = std::max(rows, int(head.first.size() > 1 ? 2 : 1));
    header->setFixedHeight(line * rows + 2);
    for (const auto& [columns, text] : AHeads) {
        // Each head must name at least one column, and its columns from left to right, because
        // only the first and last names set its extent.
        const TGridColumn& first = GridColumn(AColumns, columns.first().toLatin1().constData());
        const TGridColumn& last = GridColumn(AColumns, columns.last().toLatin1().constData());
        auto* label = new QLabel(text, header);
        // The width runs from the left edge of the first column to the right edge of the last,
        // gaps included. Columns at 6 (32 wide) and 44 (112 wide) give 44 + 112 - 6 = 150. AIndent
        // shifts the head to where the rows start.
        label->setGeometry(AIndent + first.Left, 0, last.Left + last.Width - first.Left, line);
        if (columns.size() > 1) {
            label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            label->setStyleSheet(QStringLiteral("border-bottom: 1px solid palette(mid);"));
        }
    }
    return header;
}

QWidget* SubHeader(QWidget* AHeader, const QVector<TGridColumn>& AColumns, const QList<std::pair<const char*, QString>>& AHeads,
                   int AIndent)
{
    // This must be the same line height as in GridHeader. The labels start 2 pixels below the
    // first line, so they clear the rule under a spanning head and end exactly at the bottom of a
    // header of two lines. In a header of one line they would fall outside its fixed height.
    const int line = AHeader->fontMetrics().height() + 2;
    for (const auto& [column, text] : AHeads) {
        const TGridColumn& c = GridColumn(AColumns, column);
        auto* label = new QLabel(text, AHeader);
        label->setGeometry(AIndent + c.Left, line + 2, c.Width, line);
    }
    return AHeader;
}

void SetButtonRed(QPushButton* AButton, bool ARed)
{
    // The upper half keeps the button colour and the lower half turns red. An empty style sheet
    // removes the rule and brings back the usual face.
    AButton->setStyleSheet(ARed ? QStringLiteral("QPushButton { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                                 "stop:0 palette(button), stop:0.5 palette(button), stop:0.51 #ff0000, "
                                                 "stop:1 #ff0000); border: 1px solid palette(dark); border-radius: 3px; "
                                                 "padding: 4px 12px; }")
                                : QString());
}

QLineEdit* FocusUnstorableBox(QTabWidget* ATabs, QString& ACharacter)
{
    // Pages are searched in tab order, and findChildren also reaches boxes nested in rows and
    // grids. ACharacter is overwritten for each box looked at, so it is meaningful to the caller
    // only when a box is returned.
    for (int page = 0; page < ATabs->count(); ++page)
        for (QLineEdit* box : ATabs->widget(page)->findChildren<QLineEdit*>()) {
            ACharacter = UnstorableCharacter(box->text());
            if (ACharacter.isEmpty())
                continue;
            // The page comes to the front first, because a box on a hidden page can't show the
            // focus.
            ATabs->setCurrentIndex(page);
            box->setFocus();
            return box;
        }
    return nullptr;
}

}  // namespace kestrel
