#pragma once

// An in-process plug-in that answers from a table and records every call, for tests of
// the automation object and of code above it.
//
//   auto owned = std::make_unique<ScriptedPlugin>();
//   ScriptedPlugin& plugin = *owned;
//   plugin.Set("MoveTo", Answer::Int(0));
//   plugin.Queue("FindPicEx", Answer::Text("0,10,10"));   // once, before the standing answer
//   plugin.Fail("Ocr", "Exception occurred.");
//   auto dm = NewDmObj(std::move(owned));

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tool/dm/plugin.h"

namespace korvane {

class ScriptedPlugin final : public Plugin {
public:
    struct Made {
        std::string method;
        std::vector<Arg> args;
        friend bool operator==(const Made&, const Made&) = default;
    };

    // Standing answer of a method. Methods without one answer the integer 1.
    void Set(const std::string& method, Result<Answer> answer) {
        std::lock_guard lock(mutex_);
        standing_[method] = std::move(answer);
    }
    void Fail(const std::string& method, std::string text) { Set(method, korvane::Fail(std::move(text))); }
    // Answers used once each, in order, before the standing answer.
    void Queue(const std::string& method, Result<Answer> answer) {
        std::lock_guard lock(mutex_);
        queued_[method].push_back(std::move(answer));
    }

    std::vector<Made> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Just the method names, in call order.
    std::vector<std::string> Methods() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& c : calls_) names.push_back(c.method);
        return names;
    }
    void ClearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // Runs at the start of every call, outside the table's lock (e.g. to note the time).
    std::function<void(std::string_view method)> onCall;

    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        try {
            if (onCall) onCall(method);
            std::lock_guard lock(mutex_);
            const std::string name(method);
            calls_.push_back({name, std::vector<Arg>(args.begin(), args.end())});
            if (auto q = queued_.find(name); q != queued_.end() && !q->second.empty()) {
                auto answer = std::move(q->second.front());
                q->second.pop_front();
                return answer;
            }
            if (auto s = standing_.find(name); s != standing_.end()) return s->second;
            return Answer::Int(1);
        } catch (const std::exception& e) {
            return korvane::Fail(e.what());
        }
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Result<Answer>> standing_;
    std::map<std::string, std::deque<Result<Answer>>> queued_;
    std::vector<Made> calls_;
};

}  // namespace korvane
