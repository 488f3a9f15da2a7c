// The library bound the way the main program binds it, on a machine without
// any sound output.

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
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

int hostAlsaErrors = 0;

void countHostAlsaError(const char *, int, const char *, int, const char *, ...)
{
    ++hostAlsaErrors;
}

// Makes alsa-lib report an error through the process's handler.
void provokeAlsaError()
{
    snd_pcm_t *pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, "pipirun_no_such_device", SND_PCM_STREAM_PLAYBACK, 0), 0);
}

// Loads the library, lets it fail on the missing sound output, unloads it.
void callAndUnloadLibrary()
{
    void *library = dlopen("libchimo32.so.1", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto chimora = reinterpret_cast<ChimoraFunction>(dlsym(library, "Chimora"));
    ASSERT_NE(chimora, nullptr);
    EXPECT_EQ(chimora("1"), 0);
    EXPECT_EQ(dlclose(library), 0);
}

// A worker thread left inside a hung sound client returns into the library's
// code, so no close may unload it.
TEST(LibraryLifetimeTest, StaysLoadedAfterItsLastClose)
{
    callAndUnloadLibrary();
    void *stillThere = dlopen("libchimo32.so.1", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillThere, nullptr);
    if (stillThere != nullptr) {
        dlclose(stillThere);
    }
}

// alsa-lib's error handler belongs to the whole process: the host's, not the library's.
TEST(AlsaErrorHandlerTest, HostHandlerStaysAndHearsErrorsAfterUnload)
{
    snd_lib_error_set_handler(&countHostAlsaError);
    callAndUnloadLibrary();
    hostAlsaErrors = 0;
    provokeAlsaError();
    EXPECT_GT(hostAlsaErrors, 0);
    snd_lib_error_set_handler(nullptr);
}

TEST(AlsaErrorHandlerTest, DefaultHandlerStillPrintsAfterUnload)
{
    callAndUnloadLibrary();
    testing::internal::CaptureStderr();
    provokeAlsaError();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("pipirun_no_such_device"),
              std::string::npos);
}

} // namespace
