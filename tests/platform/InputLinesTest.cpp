// Input lines read with a bound from a pipe: whole lines, pieces joined, the last line without
// its end, the end of the input, over-long lines dropped whole, and the time-out while nothing
// comes.
#include "platform/InputLines.h"

#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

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

// Writes text into the pipe in pieces while reading, since it is more than a pipe holds; the
// results read meanwhile and up to the end of the text, with the lines they gave.
std::vector<std::string> WriteWhileReading(int writer, platform::TInputLines& input,
                                           const std::string& text) {
    std::vector<std::string> results;
    std::string line;
    const auto take = [&](uint32_t timeoutMs) {
        const TResult result = input.ReadLine(line, timeoutMs);
        if (result == TResult::Line)
            results.push_back("line:" + line);
        else if (result == TResult::TooLong)
            results.push_back("too long");
        return result;
    };
    for (size_t written = 0; written < text.size();) {
        const ssize_t n =
            write(writer, text.data() + written, std::min<size_t>(4096, text.size() - written));
        if (n <= 0)
            break;
        written += size_t(n);
        take(0);
    }
    while (take(200) != TResult::TimedOut) {
    }
    return results;
}

TEST_F(InputLines, DropsOverlongLinesWholeAndNeverTheirTail) {
    const size_t max = platform::TInputLines::MaxLineLength;
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<std::string> Results;
    };
    const TCase cases[] = {
        // The fault: the tail of a long line came back as a line of its own, and was executed.
        {"tail is a command",
         std::string(max, 'x') + "set AGENT1_LEVEL 77\nset B 1\n",
         {"too long", "line:set B 1"}},
        {"one byte too long", std::string(max + 1, 'y') + "\r\nnext\n", {"too long", "line:next"}},
        {"at the limit",
         std::string(max, 'z') + "\r\nnext\n",
         {"line:" + std::string(max, 'z'), "line:next"}},
        {"two long lines",
         std::string(max + 5000, 'a') + "\n" + std::string(3 * max, 'b') + "\nok\n",
         {"too long", "too long", "line:ok"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        platform::TInputLines input(fds[0]);
        EXPECT_EQ(WriteWhileReading(fds[1], input, c.Text), c.Results);
        close(fds[1]);
        std::string line;
        EXPECT_EQ(input.ReadLine(line, 1000), TResult::Closed);
        close(fds[0]);
    }
}

TEST_F(InputLines, AnOverlongLastLineIsDroppedAtTheEnd) {
    platform::TInputLines input(Fds[0]);
    const size_t max = platform::TInputLines::MaxLineLength;
    const std::string text = "first\n" + std::string(max + 1, 'x');
    EXPECT_EQ(WriteWhileReading(Fds[1], input, text), std::vector<std::string>{"line:first"});
    CloseWriter();
    std::string line;
    EXPECT_EQ(input.ReadLine(line, 1000), TResult::TooLong);
    EXPECT_EQ(input.ReadLine(line, 1000), TResult::Closed);
}

TEST(InputLinesClosed, AnUnreadableDescriptorEndsTheInput) {
    platform::TInputLines input(-1);
    std::string line;
    EXPECT_EQ(input.ReadLine(line, 1000), TResult::Closed);
}

} // namespace
