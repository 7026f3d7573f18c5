#pragma once

#include <string>

namespace korvane {

// A check-box setting. In the file: "check" and "name"; the name identifies the record.
struct Check {
    friend bool operator==(const struct Check&, const struct Check&) = default;

    bool Check = false;
    std::string Name;
};

}  // namespace korvane
