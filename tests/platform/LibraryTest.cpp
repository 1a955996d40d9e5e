// Loading a shared library by path, finding its exports, counting loads and releases.
#include "platform/Library.h"

#include "tests/platform/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using TCount = int32_t (*)();

TEST(Library, LoadsAndFindsExportsByName) {
    std::string error;
    platform::HMODULE module = platform::LoadLibrary(LIBRARY_TEST_MODULE_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    auto count = reinterpret_cast<TCount>(platform::GetProcAddress(module, "LibraryTestCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(platform::GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(platform::GetProcAddress(nullptr, "LibraryTestCount"), nullptr);

    // A second load is the same copy, and stays usable until its own release.
    platform::HMODULE again = platform::LoadLibrary(LIBRARY_TEST_MODULE_PATH);
    ASSERT_EQ(again, module);
    EXPECT_TRUE(platform::FreeLibrary(module));
    auto still = reinterpret_cast<TCount>(platform::GetProcAddress(again, "LibraryTestCount"));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still(), 2);
    EXPECT_TRUE(platform::FreeLibrary(again));
    EXPECT_FALSE(platform::FreeLibrary(nullptr));
}

TEST(Library, NamesTheReasonALoadFails) {
    TTempDir dir;
    const std::string notALibrary = dir.Write("Plinvar.dlm", "not a shared library\n");
    struct Case {
        std::string Path;
        const char* Reason;
    };
    const Case cases[] = {
        {dir.File("missing.dlm"), "missing.dlm"}, {notALibrary, "Plinvar.dlm"}, {dir.File(""), ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        std::string error;
        EXPECT_EQ(platform::LoadLibrary(c.Path, &error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
    }
    // A bare name is a file in the current directory, never one found on the loader's path.
    EXPECT_EQ(platform::LoadLibrary("libc.so.6"), nullptr);
}

TEST(Library, FindsALibraryTheProcessLoadedWithoutLoadingOne) {
    // A dependency of this test program, loaded by its name.
    EXPECT_NE(platform::GetModuleHandle("libplinvar_platform.so"), nullptr);
    EXPECT_EQ(platform::GetModuleHandle("libNoSuchLibrary.so"), nullptr);
    EXPECT_EQ(platform::GetModuleHandle(""), nullptr);
}

} // namespace
