#include "guild.h"

#include <fmt/format.h>
#ifdef _WIN32
#include "utf8_console.h"
#else
#include <unistd.h>
#endif

#include <boost/url/decode_view.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cerrno>
#include <mutex>

namespace sentrel {

namespace {

constexpr std::string_view kMemberListPath = "/consortiauserslist.ashx";
constexpr std::string_view kGuildKey = "consortiaID";

std::optional<std::string> Decode(std::string_view s, bool plusIsSpace) {
    auto checked = boost::urls::make_pct_string_view(s);
    if (!checked) return std::nullopt;
    boost::urls::encoding_opts opts;
    opts.space_as_plus = plusIsSpace;
    std::string out;
    for (char c : boost::urls::decode_view(*checked, opts)) out.push_back(c);
    return out;
}

}  // namespace

std::optional<std::string> FirstQueryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        auto k = Decode(pair.substr(0, eq), true);
        auto v =
            Decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (!k || !v) continue;  // a pair that does not decode is as if absent
        if (*k == key) return v;
    }
    return std::nullopt;
}

std::optional<std::string> GuildIdOf(std::string_view target) {
    // The path of an absolute-form target starts after the authority.
    if (std::size_t scheme = target.find("://"); scheme != std::string_view::npos) {
        std::size_t slash = target.find_first_of("/?#", scheme + 3);
        target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash);
    }
    if (std::size_t hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    std::size_t q = target.find('?');
    auto path = Decode(target.substr(0, q), false);
    if (!path || *path != kMemberListPath) return std::nullopt;
    if (q == std::string_view::npos) return std::nullopt;
    auto id = FirstQueryValue(target.substr(q + 1), kGuildKey);
    if (!id || id->empty()) return std::nullopt;
    return id;
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [&](const char* form, unsigned value) {
        out += fmt::format(fmt::runtime(form), value);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f)
                        hex("\\x{:02x}", c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes as it is, unless it is a C1 control (which some
        // terminals obey like ESC); a stray byte is shown by its value.
        const std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        bool wellFormed = len > 0 && len <= 4 && c < 0xf5 && i + len <= text.size();
        char32_t cp = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        for (std::size_t k = 1; wellFormed && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            wellFormed = (b & 0xc0) == 0x80;
            cp = (cp << 6) | (b & 0x3f);
        }
        wellFormed = wellFormed && !(len == 3 && cp < 0x800) &&
                     !(len == 4 && (cp < 0x10000 || cp > 0x10ffff)) &&
                     !(cp >= 0xd800 && cp <= 0xdfff);
        if (!wellFormed) {
            hex("\\x{:02x}", c);
            ++i;
        } else if (cp <= 0x9f) {
            hex("\\u{:04x}", static_cast<unsigned>(cp));
            i += len;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

RequestHook GuildIdHook(std::function<void(std::string_view line)> writeLine) {
    return [writeLine = std::move(writeLine)](RequestHeader& req) {
        if (auto id = GuildIdOf(req.target())) writeLine("公会ID:" + Printable(*id) + "\n");
    };
}

void WriteStdout(std::string_view text) {
    static std::mutex lock;
    std::lock_guard guard(lock);
#ifdef _WIN32
    // Chinese reaches a console as Chinese, a pipe as the UTF-8 bytes.
    qvr::WriteUtf8(stdout, text);
    std::fflush(stdout);
#else
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to write to; the proxy goes on
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
#endif
}

}  // namespace sentrel
