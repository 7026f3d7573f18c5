// sentrel: a local HTTP forward proxy that prints the guild identifiers the game client asks for.

#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include <boost/program_options.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "guild.h"
#include "utf8_console.h"
#include "proxy/proxy.h"

namespace po = boost::program_options;

namespace {

constexpr std::string_view kUsage =
    "\n"
    "使用方式:\n"
    "\t1. 设置糖果浏览器代理为本地8888端口\t\n"
    "\t设置: \n"
    "\t  糖果浏览器右上角-工具-代理服务器设置-管理代理服务器列表\n"
    "\t  点击添加, 名称填写获取公会id 地址填写127.0.0.1, 端口填写8888, 类型选http, 点击确定\n"
    "\t启用:\n"
    "\t  糖果浏览器右上角-工具-代理服务器设置-获取公会id\n"
    "\t2. 获取公会id\n"
    "\t  进入公会俱乐部, 终端中会打印出公会id\n"
    "\t3. 关闭代理(必须关闭, 否则会导致游戏无法正常运行)\n"
    "\t  糖果浏览器右上角-工具-代理服务器设置-不使用代理服务器\n";

// ":8888" would listen on every interface and relay for anyone on the network; the usage
// text points the browser at 127.0.0.1:8888, so that is where we listen unless told otherwise.
constexpr const char* kDefaultAddress = "127.0.0.1:8888";

// The log shares the error stream with the fatal errors; standard output stays for the
// usage text and the guild lines.
constexpr const char* kVerboseHelp = "should every proxy request be logged to stderr";
constexpr const char* kAddrHelp = "proxy listen address";

std::shared_ptr<spdlog::logger> ErrorLog() {
    auto log = std::make_shared<spdlog::logger>("sentrel", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    log->set_pattern("%Y/%m/%d %H:%M:%S %v", spdlog::pattern_time_type::local);
    log->set_level(spdlog::level::trace);
    log->flush_on(spdlog::level::trace);
    return log;
}

void PrintOptions(std::ostream& out) {
    out << "options:\n"
        << "  -addr <address>  " << kAddrHelp << " (default " << kDefaultAddress
        << "; port 0: any free one)\n"
        << "  -v               " << kVerboseHelp << "\n"
        << "  -h               print these options\n";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    qvr::UseUtf8Console();
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
    sentrel::WriteStdout(std::string(kUsage) + "\n");

    po::options_description desc;
    desc.add_options()
        ("v", po::bool_switch(), kVerboseHelp)
        ("addr", po::value<std::string>()->default_value(kDefaultAddress), kAddrHelp)
        ("h", po::bool_switch(), "print these options");
    po::variables_map vm;
    try {
        namespace style = po::command_line_style;
        auto parsed = po::command_line_parser(argc, argv)
                          .options(desc)
                          .style(style::allow_long | style::long_allow_adjacent | style::long_allow_next |
                                 style::allow_long_disguise)
                          .run();
        for (auto const& o : parsed.options)
            if (o.position_key != -1)  // no positional arguments are taken
                throw po::error("unrecognised argument '" + o.original_tokens.front() + "'");
        po::store(parsed, vm);
        po::notify(vm);
    } catch (po::error_with_option_name& e) {
        // Named as typed: single dash.
        e.set_prefix(po::command_line_style::allow_long_disguise);
        std::cerr << "sentrel: " << e.what() << "\n";
        PrintOptions(std::cerr);
        return 2;
    } catch (const po::error& e) {
        std::cerr << "sentrel: " << e.what() << "\n";
        PrintOptions(std::cerr);
        return 2;
    }
    if (vm["h"].as<bool>()) {
        PrintOptions(std::cout);
        return 0;
    }

    auto log = ErrorLog();
    sentrel::Settings settings = sentrel::SettingsFromEnvironment({});
    settings.verbose = vm["v"].as<bool>();
    sentrel::Proxy proxy(settings);
    if (settings.verbose) {
        proxy.SetLog([log](std::string_view line) { log->info("{}", line); });
        proxy.OnListening([log](std::string_view address) { log->info("listening on {}", address); });
    }
    proxy.OnRequest(sentrel::GuildIdHook(sentrel::WriteStdout));

    if (auto served = proxy.Serve(vm["addr"].as<std::string>()); !served) {
        log->error("{}", served.error());
        return 1;
    }
    return 0;
}
