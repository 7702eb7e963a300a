#include "uVkMessages.h"

#include "uVkExcept.h"
#include "uVkLogging.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace vk {

namespace {

QString& Title()
{
    static QString title = QStringLiteral("Kestrel Configurator for Retail Pro 9");
    return title;
}

class TBoxMessenger : public TVkMessenger {
public:
    void ShowMessage(QWidget* AParent, const QString& AText) override
    {
        QMessageBox::information(AParent, Title(), AText);
    }
    void ShowError(QWidget* AParent, const QString& AText) override { QMessageBox::critical(AParent, Title(), AText); }
    bool AskYesNo(QWidget* AParent, const QString& AText) override
    {
        return QMessageBox::question(AParent, Title(), AText, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
};

TVkMessenger* CurrentMessenger = nullptr;

}  // namespace

void TVkPrintingMessenger::ShowMessage(QWidget*, const QString& AText) { Print("message", AText); }
void TVkPrintingMessenger::ShowError(QWidget*, const QString& AText) { Print("error", AText); }

bool TVkPrintingMessenger::AskYesNo(QWidget*, const QString& AText)
{
    Print("question", AText);
    return false;
}

void TVkPrintingMessenger::Print(const char* AKind, const QString& AText)
{
    std::fprintf(FOut, "%s: %s\n", AKind, AText.toLocal8Bit().constData());
}

QString MessageTitle() { return Title(); }
void SetMessageTitle(const QString& ATitle) { Title() = ATitle; }

TVkMessenger& Messenger()
{
    static TBoxMessenger boxes;
    return CurrentMessenger ? *CurrentMessenger : boxes;
}

void SetMessenger(TVkMessenger* AMessenger) { CurrentMessenger = AMessenger; }

TVkWaitBox::TVkWaitBox(QWidget* AParent, const QString& AText)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FLabel(new QLabel(AText, this))
{
    setWindowTitle(Title());
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    FLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(FLabel);
    setMinimumWidth(320);
    show();
    raise();
    Messenger().WaitBoxShown(AText);
}

TVkWaitBox::~TVkWaitBox() = default;

QString TVkWaitBox::Text() const { return FLabel->text(); }

void TVkWaitBox::SetText(const QString& AText)
{
    FLabel->setText(AText);
    Messenger().WaitBoxShown(AText);
}

bool RunHandler(QWidget* AParent, const char* AMethod, const std::function<void()>& AWork)
{
    try {
        AWork();
        return true;
    } catch (const std::exception& e) {
        AppLogExc(e, AMethod);
        Messenger().ShowError(AParent, ExceptionMessage(e));
    } catch (...) {
        AppLog(0, "An unexpected failure that is no exception", LogType::Error, AMethod);
        Messenger().ShowError(AParent, QStringLiteral("An unexpected error occurred in %1.").arg(QLatin1String(AMethod)));
    }
    return false;
}

}  // namespace vk
