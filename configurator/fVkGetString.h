#pragma once
// A modal one-line prompt ("Send test email to:").

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vk {

class TGetStringForm : public QDialog {
public:
    explicit TGetStringForm(QWidget* AOwner = nullptr);

    bool OkPressed = false;

    QLabel* PromptLabel;
    QLineEdit* Edit1;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // Asks for at most ALen characters (0: no limit); AAns takes the edit's
    // text whichever button closed the window. True when "Ok" closed it.
    bool Execute(const QString& APrompt, QString& AAns, std::uint8_t ALen);

    void OkButtonClick();
    void CancelButtonClick();
    // Escape and the window's close button answer as Cancel does.
    void reject() override;

private:
    void Arrange(std::uint8_t ALen);
};

// Asks for one line; true and AAns set to the text when "Ok" is pressed,
// false and AAns unchanged otherwise. APassword masks the input with "*";
// AUseInitial starts the edit with AAns.
bool PromptForString(const QString& APrompt, QString& AAns, std::uint8_t ALen, bool APassword, bool AUseInitial);

}  // namespace vk
