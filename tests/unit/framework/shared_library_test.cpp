#include "framework/shared_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace fw {
namespace {

TEST(SharedLibrary, BindsTheFunctionsOfALibraryOpenedAtRunTime) {
    Result<SharedLibrary> libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc.ok()) << libc.error();
    pid_t (*own_pid)() = nullptr;
    ASSERT_TRUE(libc->bind(own_pid, "getpid").ok());
    EXPECT_EQ(own_pid(), ::getpid());

    int (*missing)() = nullptr;
    const Result<void> unbound = libc->bind(missing, "vara_no_such_function");
    EXPECT_EQ(unbound.error(), "libc.so.6 has no vara_no_such_function");
    EXPECT_EQ(missing, nullptr);
}

TEST(SharedLibrary, ALibraryThatIsNotInstalledIsAnErrorWithTheLoadersText) {
    const Result<SharedLibrary> absent = SharedLibrary::open("libvara-not-installed.so.1");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(
        absent.error(),
        "libvara-not-installed.so.1: cannot open shared object file: No such file or directory");
}

}  // namespace
}  // namespace fw
