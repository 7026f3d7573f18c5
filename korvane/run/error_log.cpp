#include "run/error_log.h"

#include <fstream>

#include <boost/stacktrace.hpp>

#include "tool/errors.h"

namespace korvane {

void InstallStackCapture() { SetStackCapture(&CaptureStack); }

std::string CaptureStack() {
    try {
        return boost::stacktrace::to_string(boost::stacktrace::stacktrace());
    } catch (...) {
        return {};  // a stop without a stack is still a stop
    }
}

std::string FormatErrorLog(const std::string& reason, const std::string& stack,
                           const std::vector<std::string>& otherWorkers) {
    std::string text = "abnormal stop: " + reason + "\n\nstack of the stopped thread:\n";
    text += stack.empty() ? "(not captured)\n" : stack;
    if (!text.ends_with('\n')) text += '\n';
    text += "\nother live workers:";
    if (otherWorkers.empty()) text += " none";
    text += '\n';
    for (const auto& name : otherWorkers) text += "  " + name + '\n';
    if (text.size() > kErrorLogLimit) {
        std::size_t cut = kErrorLogLimit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

void WriteErrorLog(const std::string& reason, const std::string& stack,
                   const std::vector<std::string>& otherWorkers) {
    const std::string text = FormatErrorLog(reason, stack, otherWorkers);
    std::ofstream out("error_log.txt", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace korvane
