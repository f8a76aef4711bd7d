#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelvaro::testing {

// While it lives, the calling thread (root or not) is held to files' modes like any other
// account: it drops the privileges to override them from its effective set, and takes them
// back at the end (they stay permitted). Other threads keep theirs.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride() {
        if (read(before_)) {
            __user_cap_data_struct reduced[2] = {before_[0], before_[1]};
            reduced[0].effective &=
                ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER);
            changed_ = write(reduced);
        }
    }
    ~WithoutFileAccessOverride() {
        if (changed_) write(before_);
    }
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

private:
    static bool read(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct before_[2]{};
    bool changed_ = false;
};

}  // namespace zelvaro::testing
