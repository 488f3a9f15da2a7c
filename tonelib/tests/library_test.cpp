// The library bound the way the main program binds it, on a machine without
// any sound output.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <chrono>

#include "chimo32.h"

namespace {

using namespace std::chrono_literals;

class LibraryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        library_ = dlopen("libchimo32.so.1", RTLD_NOW);
        ASSERT_NE(library_, nullptr) << dlerror();
        chimora_ = reinterpret_cast<ChimoraFunction>(dlsym(library_, "Chimora"));
        version_
            = reinterpret_cast<GetChimoraVersionFunction>(dlsym(library_, "GetChimoraVersion"));
        ASSERT_NE(chimora_, nullptr);
        ASSERT_NE(version_, nullptr);
    }
    void TearDown() override
    {
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    void *library_ = nullptr;
    ChimoraFunction chimora_ = nullptr;
    GetChimoraVersionFunction version_ = nullptr;
};

TEST_F(LibraryTest, VersionIsOne)
{
    EXPECT_EQ(version_(), 1);
}

TEST_F(LibraryTest, NullDialFailsWithErrnoCleared)
{
    errno = EINVAL;
    EXPECT_EQ(chimora_(nullptr), 0);
    EXPECT_EQ(errno, 0);
}

// Nothing to sound, so nothing can fail: the output is never opened.
TEST_F(LibraryTest, StringsWithoutToneSucceedWithoutSoundOutput)
{
    for (const char *dial : { "", "ABCD", "-( )", "@" }) {
        errno = EINVAL;
        EXPECT_EQ(chimora_(dial), 1) << dial;
        EXPECT_EQ(errno, 0) << dial;
    }
}

TEST_F(LibraryTest, ToneWithoutSoundOutputFailsAtOnceAndSilently)
{
    for (const char *dial : { "123", "@@1" }) {
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(chimora_(dial), 0) << dial;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_NE(errno, 0) << dial;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << dial;
        // Generous: opening fails in milliseconds, the waits are never made.
        EXPECT_LT(elapsed, 1500ms) << dial;
    }
}

} // namespace
