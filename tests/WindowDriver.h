#pragma once
// Reaches a window's controls as a person does: by the names the window gives
// them (their object names), not through its members, which are its own.
// A name that is missing, of another kind, or held by two controls is the
// test's failure (an exception), never a null control.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace testsupport {

class TWindowDriver {
public:
    explicit TWindowDriver(const QWidget& ARoot) : FRoot(&ARoot) {}

    // The one control of kind T named AName under the window.
    template <typename T>
    T& Get(const char* AName) const
    {
        const QList<T*> found = FRoot->findChildren<T*>(QString::fromLatin1(AName));
        if (found.size() != 1)
            throw std::runtime_error(std::to_string(found.size()) + " controls of the kind asked named \"" + AName + "\" in " +
                                     FRoot->objectName().toStdString());
        return *found.first();
    }

    QPushButton& Button(const char* AName) const { return Get<QPushButton>(AName); }
    QLineEdit& Box(const char* AName) const { return Get<QLineEdit>(AName); }
    QCheckBox& CheckBox(const char* AName) const { return Get<QCheckBox>(AName); }
    QLabel& Label(const char* AName) const { return Get<QLabel>(AName); }

    // Types AText into the box AName (what was there goes).
    void Type(const char* AName, const QString& AText) const { Box(AName).setText(AText); }
    void Tick(const char* AName, bool AChecked = true) const { CheckBox(AName).setChecked(AChecked); }
    QString Text(const char* ALabel) const { return Label(ALabel).text(); }

private:
    const QWidget* FRoot;
};

}  // namespace testsupport
