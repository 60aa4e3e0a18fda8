// The platform tests run as root on developer machines and in CI. Before any
// test runs, this process gives up the right to set the clock for good, so no
// test can ever change the machine's clock, whichever way it asks.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool dropClockCapability()
{
    prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0); // keeps children from regaining it; may fail unprivileged
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    auto& word = data[CAP_SYS_TIME / 32];
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0)
        return false;
    __user_cap_data_struct check[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capget, &header, check) == 0 && (check[CAP_SYS_TIME / 32].effective & bit) == 0
           && (check[CAP_SYS_TIME / 32].permitted & bit) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!dropClockCapability()) {
        std::fputs("platform_tests: cannot give up CAP_SYS_TIME; not running\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
