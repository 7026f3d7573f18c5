#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace korvane {

// Error and information dialogs over the main window, as the core sees them. The GUI posts
// each call to its own thread and returns at once, so a worker never waits on a dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void ShowError(const std::string& message) = 0;
    virtual void ShowInformation(const std::string& title, const std::string& message) = 0;
};

// Records every dialog; tests assert on what the user would have seen.
class DialogRecorder : public Dialogs {
public:
    struct Shown {
        bool error = false;
        std::string title;
        std::string message;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void ShowError(const std::string& message) override {
        std::lock_guard lock(mutex_);
        shown_.push_back({true, {}, message});
    }
    void ShowInformation(const std::string& title, const std::string& message) override {
        std::lock_guard lock(mutex_);
        shown_.push_back({false, title, message});
    }
    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        shown_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
};

}  // namespace korvane
