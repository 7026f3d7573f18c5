#include "tool/dm/plugin_files.h"

#include <array>
#include <cctype>
#include <fstream>

namespace korvane {

namespace {

constexpr std::uint16_t kMachineI386 = 0x14c;
constexpr std::uint16_t kMachineAmd64 = 0x8664;

std::uint32_t little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

std::optional<std::uint16_t> ReadPeMachine(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 64> dos{};
    if (!in.read(reinterpret_cast<char*>(dos.data()), dos.size())) return std::nullopt;
    if (dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const std::uint32_t header = little(&dos[0x3c], 4);
    std::array<unsigned char, 6> pe{};
    if (!in.seekg(header) || !in.read(reinterpret_cast<char*>(pe.data()), pe.size())) return std::nullopt;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return std::nullopt;
    return static_cast<std::uint16_t>(little(&pe[4], 2));
}

std::optional<std::string> WrongBitness(std::string_view name, std::uint16_t machine, bool program64) {
    const char* bits = nullptr;
    if (machine == kMachineI386 && program64) bits = "32";
    if (machine == kMachineAmd64 && !program64) bits = "64";
    if (!bits) return std::nullopt;
    std::string text(name);
    text += " 是 ";
    text += bits;
    text += " 位插件, 请使用 ";
    text += bits;
    text += " 位的 korvane.exe";
    return text;
}

std::string FillInserts(std::string_view text, std::string_view first) {
    std::string out;
    bool dropped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%' || i + 1 == text.size()) {
            // The space after a dropped insert is one too many when one came before it.
            if (!(dropped && c == ' ' && (out.empty() || out.back() == ' '))) out += c;
            dropped = false;
            continue;
        }
        const char next = text[i + 1];
        if (!std::isdigit(static_cast<unsigned char>(next))) {
            // "%%", "%.", "%!" stand for the character; "%n", "%r" and "%t" for white space.
            out += next == 'n' || next == 'r' || next == 't' ? ' ' : next;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const std::string_view number = text.substr(i + 1, end - i - 1);
        // "%1!s!": the insert's printf form goes with it.
        if (end < text.size() && text[end] == '!') {
            const std::size_t close = text.find('!', end + 1);
            if (close != std::string_view::npos) end = close + 1;
        }
        i = end - 1;
        if (number == "1" && !first.empty()) {
            out += first;
            continue;
        }
        dropped = true;
        if (end < text.size() && (text[end] == '.' || text[end] == ',' || text[end] == ' '))
            while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace korvane
