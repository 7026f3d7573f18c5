#include "config/stop_notice.h"

namespace korvane::config {

// A program here is started from a terminal or a desktop launcher that keeps its output.
void ShowStopNotice(const std::string&) {}

}  // namespace korvane::config
