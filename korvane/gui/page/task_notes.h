#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace korvane {

class PlanEditor;

// The pages of the tasks that have no settings of their own. The files they name are looked
// at each time the page is shown, so a file the user just made shows up without a restart.

// The level-2 unlock: the password file's path, whether it exists, and its editor.
QWidget* UnlockPage();
// The HP-reading test.
QWidget* HpTestPage();
// The world boss: where the plan files go, the ones present and their editors.
QWidget* WorldBossPage();

// The world-boss plan files ("世界boss_" + threshold + ".txt") in a folder, by threshold.
std::vector<std::string> PlanFiles(const std::string& folder);

// The world-boss page's plans: the list with thresholds, "新建" and "编辑", and which file a
// panel HP would choose.
class WorldBossPlans : public QWidget {
    Q_OBJECT

  public:
    explicit WorldBossPlans(QWidget* parent = nullptr);

    // Asks the threshold of a new plan: a dialog unless set. Nothing when the user cancels.
    std::function<std::optional<std::int32_t>()> askThreshold;

    // Lists the settings folder again.
    void Refresh();
    // The editor on the plan file `name` of the settings folder, opened or brought up.
    PlanEditor* Edit(const QString& name);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void create();
    void showChoice();

    QLabel* folder_ = nullptr;
    QLabel* files_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* edit_ = nullptr;
    QLineEdit* hp_ = nullptr;
    QLabel* choice_ = nullptr;
};

}  // namespace korvane
