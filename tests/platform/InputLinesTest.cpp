// Input lines read with a bound from a pipe: whole lines, pieces joined, the last line without
// its end, the end of the input, over-long lines, and the time-out while nothing comes.
#include "platform/InputLines.h"

#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

class InputLines : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(Fds), 0); }
    void TearDown() override {
        close(Fds[0]);
        if (Fds[1] >= 0)
            close(Fds[1]);
    }
    void Write(const std::string& text) {
        ASSERT_EQ(write(Fds[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void CloseWriter() {
        close(Fds[1]);
        Fds[1] = -1;
    }

    int Fds[2] = {-1, -1};
};

using TResult = platform::TInputLines::TResult;

TEST_F(InputLines, SplitsLinesAndEndsWithTheInput) {
    platform::TInputLines input(Fds[0]);
    std::string line;
    Write("set A 1\r\nset B");
    ASSERT_EQ(input.ReadLine(line, 1000), TResult::Line);
    EXPECT_EQ(line, "set A 1");
    // Half a line is kept until its end arrives.
    EXPECT_EQ(input.ReadLine(line, 50), TResult::TimedOut);
    Write(" 2\n\nlast");
    ASSERT_EQ(input.ReadLine(line, 1000), TResult::Line);
    EXPECT_EQ(line, "set B 2");
    ASSERT_EQ(input.ReadLine(line, 1000), TResult::Line);
    EXPECT_EQ(line, "");
    CloseWriter();
    ASSERT_EQ(input.ReadLine(line, 1000), TResult::Line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(input.ReadLine(line, 1000), TResult::Closed);
    EXPECT_EQ(input.ReadLine(line, 1000), TResult::Closed);
}

TEST_F(InputLines, WaitsNoLongerThanItsBound) {
    platform::TInputLines input(Fds[0]);
    std::string line;
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(input.ReadLine(line, 100), TResult::TimedOut);
    EXPECT_GE(platform::TicksSince(start), 90u);
    EXPECT_EQ(input.ReadLine(line, 0), TResult::TimedOut);
}

TEST_F(InputLines, CutsOverlongLines) {
    platform::TInputLines input(Fds[0]);
    std::string line;
    const size_t max = platform::TInputLines::MaxLineLength;
    // More than a pipe holds, so written in pieces while reading.
    const std::string text = std::string(max + 10, 'x') + "\n";
    size_t written = 0;
    std::string first;
    while (first.empty() && written < text.size()) {
        const ssize_t n =
            write(Fds[1], text.data() + written, std::min<size_t>(4096, text.size() - written));
        ASSERT_GT(n, 0);
        written += size_t(n);
        if (input.ReadLine(line, 0) == TResult::Line)
            first = line;
    }
    ASSERT_EQ(first.size(), max);
    Write(text.substr(written));
    ASSERT_EQ(input.ReadLine(line, 1000), TResult::Line);
    EXPECT_EQ(line, std::string(10, 'x'));
}

TEST(InputLinesClosed, AnUnreadableDescriptorEndsTheInput) {
    platform::TInputLines input(-1);
    std::string line;
    EXPECT_EQ(input.ReadLine(line, 1000), TResult::Closed);
}

} // namespace
