#pragma once

// Makes one system call fail for the calling thread only, as a full or failing disk would: a
// seccomp filter that the kernel keeps for the thread until it ends, so the test runs the failing
// part in a thread of its own. The rest of the process is not touched.

#include <cstddef>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <thread>

namespace rufwerk::test {

#if defined(__x86_64__)
inline constexpr unsigned kNativeAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kNativeAuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kNativeAuditArch = 0;
#endif

// Every call of syscallNumber (__NR_write, __NR_fsync, ...) from this thread fails with errorCode
// from now on. False when the kernel does not allow the filter.
inline bool failSyscallInThisThread(long syscallNumber, int errorCode)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(syscallNumber), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(errorCode) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    if (kNativeAuditArch == 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs work in a thread of its own in which every call of syscallNumber fails with errorCode, and
// waits for it; false when the kernel refuses the filter (then work has not run).
inline bool withFailingSyscall(long syscallNumber, int errorCode, const std::function<void()>& work)
{
    bool filtered = false;
    std::thread failing([&] {
        filtered = failSyscallInThisThread(syscallNumber, errorCode);
        if (filtered)
            work();
    });
    failing.join();
    return filtered;
}

} // namespace rufwerk::test
