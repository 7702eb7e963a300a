#pragma once
// The window of console mode: the logic's version, build and status text, and
// an "Initializing..." box while the logic is being enabled.

#include <QWidget>

class QLabel;

namespace kestrel {

class TdlgConnectorLogic;

class TConsoleWindow : public QWidget {
    Q_OBJECT
public:
    explicit TConsoleWindow(TdlgConnectorLogic& ALogic, QWidget* AParent = nullptr);

    QString VersionText() const;
    QString BuildText() const;
    QString StatusText() const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void Initialize();

    TdlgConnectorLogic& FLogic;
    QLabel* lblVersion;
    QLabel* lblBuild;
    QLabel* lblStatus;
    bool FInitializing = false;
};

}  // namespace kestrel
