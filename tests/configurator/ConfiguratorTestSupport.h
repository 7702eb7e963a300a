#pragma once
// Helpers of the configurator's window tests: a messenger that records every
// box instead of showing it.

#include "uVkMessages.h"

#include <QList>
#include <QString>

namespace testsupport {

struct TShownMessage {
    QString Kind;  // "message", "error", "question" or "wait"
    QString Text;
};

// Records the boxes; questions get Answer. Put in place while it lives.
class TRecordingMessenger : public vk::TVkMessenger {
public:
    TRecordingMessenger() { vk::SetMessenger(this); }
    ~TRecordingMessenger() override { vk::SetMessenger(nullptr); }
    TRecordingMessenger(const TRecordingMessenger&) = delete;
    TRecordingMessenger& operator=(const TRecordingMessenger&) = delete;

    void ShowMessage(QWidget*, const QString& AText) override { Shown.push_back({QStringLiteral("message"), AText}); }
    void ShowError(QWidget*, const QString& AText) override { Shown.push_back({QStringLiteral("error"), AText}); }
    bool AskYesNo(QWidget*, const QString& AText) override
    {
        Shown.push_back({QStringLiteral("question"), AText});
        return Answer;
    }
    void WaitBoxShown(const QString& AText) override { Shown.push_back({QStringLiteral("wait"), AText}); }

    // The texts of one kind, in the order shown.
    QStringList Texts(const QString& AKind) const
    {
        QStringList texts;
        for (const TShownMessage& m : Shown)
            if (m.Kind == AKind)
                texts << m.Text;
        return texts;
    }

    QList<TShownMessage> Shown;
    bool Answer = true;
};

}  // namespace testsupport
