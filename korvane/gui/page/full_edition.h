#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include "gui/component/draggable_button.h"
#include "gui/page/bindings.h"

namespace korvane {

// The shared settings page: the window type, "爬火时长" and the four window pickers, which
// the page places (they belong to the main window, which consults them on every run).
QWidget* CommonPage(QComboBox* windowType, const std::array<DraggableButton*, 4>& pickers,
                    CheckedField*& fireClimb);

// The refusal of a "爬火时长" text, in the words save() uses; nothing when it passes.
std::optional<std::string> FireClimbProblem(const std::string& text);

// The full edition's pages, added in tab order through addTab (the main window's, so the
// first tab becomes the current task). Pages that can grow scroll.
class FullEdition {
  public:
    using AddTab = std::function<void(QWidget* page, const QString& name)>;

    FullEdition(QWidget* window, QTabWidget* tabs, const AddTab& addTab, QComboBox* windowType,
                const std::array<DraggableButton*, 4>& pickers);

    // Checks every field that must hold a number; a refused one is marked with its reason and
    // its tab's caption turns red. True when all pass and the settings may be saved.
    bool CheckFields();

  private:
    struct Field {
        CheckedField* field;
        QWidget* page;
    };
    void markTab(QWidget* page);

    QTabWidget* tabs_;
    std::vector<Field> fields_;
};

}  // namespace korvane
