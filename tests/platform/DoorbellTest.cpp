// The doorbell between processes: a ring from another process ends a wait at once, a ring
// between taking the value and waiting is not lost, a wait without a ring ends at its bound, and
// the bell is there only while its creator holds it.
#include "platform/Doorbell.h"

#include "TestInstance.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

class Doorbell : public TInstanceTest {};

TEST_F(Doorbell, ARingFromAnotherProcessEndsTheWait) {
    auto bell = platform::TDoorbell::Create("bell.dat");
    ASSERT_NE(bell, nullptr);
    const uint32_t seen = bell->Value();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other side opens the bell by its name and rings it once, a moment later.
        auto other = platform::TDoorbell::Open("bell.dat");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (other) {
            other->Ring();
        }
        _exit(other ? 0 : 3);
    }
    EXPECT_TRUE(bell->Wait(seen, 20000));
    EXPECT_EQ(bell->Value(), seen + 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Doorbell, ARingBeforeTheWaitIsNotLostAndNoRingEndsAtTheBound) {
    auto bell = platform::TDoorbell::Create("bell.dat");
    ASSERT_NE(bell, nullptr);
    uint32_t seen = bell->Value();
    bell->Ring();
    EXPECT_TRUE(bell->Wait(seen, 20000)); // returns at once: the value moved on
    seen = bell->Value();
    EXPECT_FALSE(bell->Wait(seen, 20));
}

TEST_F(Doorbell, TheBellLivesWithItsCreator) {
    EXPECT_EQ(platform::TDoorbell::Open("bell.dat"), nullptr);
    {
        auto bell = platform::TDoorbell::Create("bell.dat");
        ASSERT_NE(bell, nullptr);
        EXPECT_NE(platform::TDoorbell::Open("bell.dat"), nullptr);
    }
    EXPECT_EQ(platform::TDoorbell::Open("bell.dat"), nullptr);
    EXPECT_EQ(platform::TDoorbell::Create("../bell.dat"), nullptr); // names stay in the directory
}

} // namespace
