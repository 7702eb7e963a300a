#include "fVkGetString.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace vk {

namespace {

constexpr int Margin = 16;

}  // namespace

TGetStringForm::TGetStringForm(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      PromptLabel(new QLabel(this)),
      Edit1(new QLineEdit(this)),
      OkButton(new QPushButton(QStringLiteral("Ok"), this)),
      CancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Input Required"));
    setModal(true);
    OkButton->setDefault(true);
    CancelButton->setAutoDefault(false);
    // The mask character of a password prompt is "*" whatever the style.
    Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

bool TGetStringForm::Execute(const QString& APrompt, QString& AAns, std::uint8_t ALen)
{
    PromptLabel->setText(APrompt.endsWith(QLatin1Char(':')) ? APrompt : APrompt + QLatin1Char(':'));
    Edit1->setMaxLength(ALen == 0 ? 32767 : ALen);
    Arrange(ALen);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    OkPressed = false;
    exec();
    AAns = Edit1->text();
    return OkPressed;
}

// The edit follows the prompt's text, sized for ALen letters X and three
// more; the buttons follow the edit, and the window ends 40 pixels after them.
void TGetStringForm::Arrange(std::uint8_t ALen)
{
    const QFontMetrics metrics = PromptLabel->fontMetrics();
    const int textWidth = metrics.horizontalAdvance(PromptLabel->text());
    const QSize button = OkButton->sizeHint().expandedTo(CancelButton->sizeHint()).expandedTo(QSize(75, 25));
    const int rowHeight = qMax(button.height(), Edit1->sizeHint().height());
    const int editWidth = Edit1->fontMetrics().horizontalAdvance(QLatin1Char('X')) * (ALen + 3);
    const int editHeight = Edit1->sizeHint().height();

    PromptLabel->setGeometry(Margin, Margin, textWidth, rowHeight);
    Edit1->setGeometry(PromptLabel->x() + textWidth + 10, Margin + (rowHeight - editHeight) / 2, editWidth, editHeight);
    OkButton->setGeometry(Edit1->geometry().right() + 1 + 20, Margin + (rowHeight - button.height()) / 2, button.width(),
                          button.height());
    CancelButton->setGeometry(OkButton->geometry().right() + 1 + 8, OkButton->y(), button.width(), button.height());
    setFixedSize(CancelButton->geometry().right() + 1 + 40, rowHeight + 2 * Margin);
}

void TGetStringForm::OkButtonClick()
{
    OkPressed = true;
    accept();
}

void TGetStringForm::CancelButtonClick()
{
    OkPressed = false;
    QDialog::reject();
}

void TGetStringForm::reject() { CancelButtonClick(); }

bool PromptForString(const QString& APrompt, QString& AAns, std::uint8_t ALen, bool APassword, bool AUseInitial)
{
    TGetStringForm form;
    if (APassword)
        form.Edit1->setEchoMode(QLineEdit::Password);
    if (AUseInitial)
        form.Edit1->setText(AAns);
    QString answer;
    if (!form.Execute(APrompt, answer, ALen))
        return false;
    AAns = answer;
    return true;
}

}  // namespace vk
