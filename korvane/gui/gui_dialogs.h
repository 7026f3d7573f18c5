#pragma once

#include <QPointer>
#include <QWidget>

#include "task/dialogs.h"

namespace korvane {

// Dialogs over a window, callable from any thread: each call is posted to the interface
// thread and returns at once. The dialogs do not block anything; several may be open.
class GuiDialogs : public Dialogs {
public:
    explicit GuiDialogs(QWidget* over) : over_(over) {}
    void ShowError(const std::string& message) override;
    void ShowInformation(const std::string& title, const std::string& message) override;

private:
    QPointer<QWidget> over_;
};

}  // namespace korvane
