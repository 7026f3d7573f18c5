#pragma once

#include <filesystem>
#include <functional>

#include <QWidget>

class QPushButton;
class QTreeWidget;

namespace korvane {

// "检查资源": per task, the pictures, folders and dictionaries it reads from the working
// folder, each marked as there or missing, so a player who brings their own pictures sees
// what a run would refuse to start without.
class ResourceCheck : public QWidget {
    Q_OBJECT

  public:
    // `root`: the working folder, asked again at every check.
    explicit ResourceCheck(std::function<std::filesystem::path()> root, QWidget* parent = nullptr);

    QTreeWidget* Report() const { return report_; }

  public Q_SLOTS:
    void Check();

  private:
    std::function<std::filesystem::path()> root_;
    QPushButton* button_ = nullptr;
    QTreeWidget* report_ = nullptr;
};

}  // namespace korvane
