#pragma once
// How the configurator's windows speak to the operator: information and
// error boxes, yes/no questions and the "please wait" boxes without buttons.
// Every message goes through the current messenger, so that tests put a
// recorder in place of the boxes and no person has to press OK.

#include <QDialog>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

class QLabel;
class QWidget;

namespace vk {

class TVkMessenger {
public:
    virtual ~TVkMessenger() = default;
    virtual void ShowMessage(QWidget* AParent, const QString& AText) = 0;
    virtual void ShowError(QWidget* AParent, const QString& AText) = 0;
    // True when the operator answers Yes.
    virtual bool AskYesNo(QWidget* AParent, const QString& AText) = 0;
    // Told when a box without buttons appears (tests record it).
    virtual void WaitBoxShown(const QString& AText) { (void)AText; }
};

// Writes every box as a line "kind: text" to AOut and answers questions with
// No: for programs that run the windows with nobody to press OK (benchmarks,
// the screenshot program).
class TVkPrintingMessenger : public TVkMessenger {
public:
    explicit TVkPrintingMessenger(std::FILE* AOut) : FOut(AOut) {}
    void ShowMessage(QWidget* AParent, const QString& AText) override;
    void ShowError(QWidget* AParent, const QString& AText) override;
    bool AskYesNo(QWidget* AParent, const QString& AText) override;

private:
    void Print(const char* AKind, const QString& AText);
    std::FILE* FOut;
};

// The title of every box the configurator shows.
QString MessageTitle();
void SetMessageTitle(const QString& ATitle);

// The messenger in use; the standard one shows modal message boxes.
TVkMessenger& Messenger();
// Puts AMessenger in place (not owned); nullptr brings the standard one back.
void SetMessenger(TVkMessenger* AMessenger);

inline void ShowMessage(QWidget* AParent, const QString& AText) { Messenger().ShowMessage(AParent, AText); }
inline void ShowError(QWidget* AParent, const QString& AText) { Messenger().ShowError(AParent, AText); }
inline bool AskYesNo(QWidget* AParent, const QString& AText) { return Messenger().AskYesNo(AParent, AText); }

// An information box without buttons ("Loading stores, please wait..."),
// shown while it lives, while the work it waits for runs off the thread of
// the window.
class TVkWaitBox : public QDialog {
public:
    TVkWaitBox(QWidget* AParent, const QString& AText);
    ~TVkWaitBox() override;
    QString Text() const;
    // The box tells what it waits for now.
    void SetText(const QString& AText);

private:
    QLabel* FLabel;
};

// Runs an event handler's work: an exception is logged with AppLogExc under
// AMethod and shown in an error box; it never leaves the handler, so the
// program is never ended by it. True when the work ended normally.
bool RunHandler(QWidget* AParent, const char* AMethod, const std::function<void()>& AWork);

}  // namespace vk
