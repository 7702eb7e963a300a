#pragma once
// The small pieces the configuration window is built of: labels, edit boxes,
// the eye button of a password box, rows, grid column headers and the red
// button face.

#include "uKestrelGridPanels.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <initializer_list>
#include <utility>

class QLabel;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace kestrel {

// AControl with AName as its object name: the name the window's controls are
// known by outside its own code (tests drive the window through these names).
template <typename T>
T* Named(T* AControl, const char* AName)
{
    AControl->setObjectName(QString::fromLatin1(AName));
    return AControl;
}

QLabel* BoldLabel(const QString& AText);
// An edit box with AHint as its tool tip.
QLineEdit* Edit(const QString& AHint = {});
// An edit box of up to nine digits.
QLineEdit* DigitsEdit(const QString& AHint);
QLineEdit* PasswordEdit(const QString& AHint = {});
// The button beside APassword that shows or hides it.
QToolButton* EyeButton(QLineEdit* APassword);
// AWidgets side by side, followed by a stretch unless AStretch is false.
QWidget* Row(std::initializer_list<QWidget*> AWidgets, bool AStretch = true);
// Gives the labels of AForms one width, so that their fields start at one x.
void AlignFormLabels(std::initializer_list<QFormLayout*> AForms);
// An empty password box says that no password is set (instead of showing nothing).
void ShowNoPasswordSet(QLineEdit* AEdit);
// Column headers placed over the columns of a grid's rows: each head spans
// the columns it names (a line under a head of several).
QWidget* GridHeader(const QVector<TGridColumn>& AColumns, const QList<std::pair<QStringList, QString>>& AHeads, int AIndent);
// Second-line headers under the spanning heads of AHeader.
QWidget* SubHeader(QWidget* AHeader, const QVector<TGridColumn>& AColumns, const QList<std::pair<const char*, QString>>& AHeads,
                   int AIndent);
// A button on red (a run requested), or on its usual face.
void SetButtonRed(QPushButton* AButton, bool ARed);
// The first edit box on the pages of ATabs holding a character the
// configuration file cannot keep (UnstorableCharacter, set in ACharacter):
// its page is shown and it has the focus. Null when every box can be stored.
QLineEdit* FocusUnstorableBox(QTabWidget* ATabs, QString& ACharacter);

}  // namespace kestrel
