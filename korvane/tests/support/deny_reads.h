#pragma once

// A file made unreadable by its mode, as a user's chmod leaves it. Root reads past a mode;
// while a DenyReads lives, this thread and the threads it starts from then on obey it, as
// an ordinary user does. Windows has no such mode: Available() is false there.
#include <filesystem>

#ifndef _WIN32
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace korvane::testing {

class DenyReads {
  public:
    explicit DenyReads(const std::filesystem::path& file) : file_(file) {
#ifndef _WIN32
        std::filesystem::permissions(file_, std::filesystem::perms::none);
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
#endif
    }
    ~DenyReads() {
#ifndef _WIN32
        if (lowered_) (void)::syscall(SYS_capset, &header_, saved_);
        std::error_code ignored;
        std::filesystem::permissions(file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ignored);
#endif
    }
    DenyReads(const DenyReads&) = delete;
    DenyReads& operator=(const DenyReads&) = delete;

    static constexpr bool Available() {
#ifdef _WIN32
        return false;
#else
        return true;
#endif
    }

  private:
    std::filesystem::path file_;
#ifndef _WIN32
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
#endif
};

}  // namespace korvane::testing
