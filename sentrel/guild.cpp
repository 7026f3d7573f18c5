#include "guild.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <boost/url/decode_view.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

namespace sentrel {

namespace {

constexpr std::string_view kMemberListPath = "/consortiauserslist.ashx";
constexpr std::string_view kGuildKey = "consortiaID";

std::optional<std::string> Decode(std::string_view s, bool plusIsSpace) {
    auto checked = boost::urls::make_pct_string_view(s);
    if (!checked)
        return std::nullopt;
    boost::urls::encoding_opts opts;
    opts.space_as_plus = plusIsSpace;
    std::string out;
    for (char c : boost::urls::decode_view(*checked, opts))
        out.push_back(c);
    return out;
}

}  // namespace

std::optional<std::string> FirstQueryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        std::size_t eq = pair.find('=');
        auto k = Decode(pair.substr(0, eq), true);
        auto v = Decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (!k || !v)
            continue;  // a pair that does not decode is as if absent
        if (*k == key)
            return v;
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
    if (!path || *path != kMemberListPath)
        return std::nullopt;
    if (q == std::string_view::npos)
        return std::nullopt;
    auto id = FirstQueryValue(target.substr(q + 1), kGuildKey);
    if (!id || id->empty())
        return std::nullopt;
    return id;
}

RequestHook GuildIdHook(std::function<void(std::string_view line)> writeLine) {
    return [writeLine = std::move(writeLine)](RequestHeader& req) {
        if (auto id = GuildIdOf(req.target()))
            writeLine("公会ID:" + *id + "\n");
    };
}

void WriteStdout(std::string_view text) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // nowhere to write to; the proxy goes on
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace sentrel
