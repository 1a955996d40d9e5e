// The two reporters: the plug-in's into its log and its log window (message 3246), the server's
// into the shared error section and its window (message 1246), from polling threads too.
#include "core/errors/DriverError.h"
#include "core/errors/ErrorTexts.h"
#include "core/intercom/IntercomInterface.h"

#include "platform/AnsiText.h"
#include "platform/Process.h"
#include "platform/Ticks.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The windows of this test process live in an instance of their own.
const bool InstanceSet = [] {
    // Runs during static initialisation, before any test, so every window below is created under
    // the instance name; for process id 4321 the name is "t4321", and the final 1 overwrites any
    // inherited value.
    const std::string instance = "t" + std::to_string(platform::GetCurrentProcessId());
    return setenv("VANTORELIX_INSTANCE", instance.c_str(), 1) == 0;
}();

// One message as the recording window saw it; the reporter's fields are copied out of the message,
// and Time and Size stay 0 for server messages, which carry neither.
struct TReceived {
    uint32_t Message;
    uintptr_t WParam;
    int32_t Code;
    std::string Text;
    double Time = 0;
    int32_t Size = 0;
};

// A window on the test's thread that keeps what the reporters send it.
class TRecordingWindow {
public:
    TRecordingWindow() {
        Handle = platform::CreateWindowHandle(
            [this](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                // Every message the window gets is recorded, not only the two reporter messages,
                // so the size checks in the tests count all of them.
                TReceived received{msg, wParam, 0, {}};
                if (msg == DriverLogMessage) {
                    // The record's fields are copied into owned values here, so the vector keeps
                    // no pointer into the sender's notification after the handler returns.
                    const auto* record = reinterpret_cast<const TErrorNotification*>(lParam);
                    received.Code = record->Code.Get();
                    received.Text = record->Text.Get();
                    received.Time = record->Time.Get();
                    received.Size = record->Size.Get();
                } else if (msg == ServerErrorMessage) {
                    // The server message carries the code in wParam; casting through intptr_t to
                    // int32_t restores the sign, so -13, which arrives as a large unsigned value,
                    // reads back as -13.
                    received.Code = int32_t(intptr_t(wParam));
                    received.Text = reinterpret_cast<const char*>(lParam);
                }
                Received.push_back(received);
                return 0;
            });
    }
    ~TRecordingWindow() { platform::DestroyWindowHandle(Handle); }

    platform::HWND Handle = 0;
    std::vector<TReceived> Received;
};

class DriverErrorTest : public testing::Test {
protected:
    // The log window handle is process-wide state, so TearDown clears it; otherwise a later
    // reporter would post to this fixture's destroyed window.
    void SetUp() override { SetLogWindowHandle(Window.Handle); }
    void TearDown() override { SetLogWindowHandle(0); }

    // Declared before Reporter, so the window exists when SetUp runs and is destroyed after the
    // reporter.
    TRecordingWindow Window;
    TDriverErrorClass Reporter;
};

TEST_F(DriverErrorTest, ReportReachesTheLogAndTheLogWindow) {
    ASSERT_NE(Window.Handle, 0u);
    Reporter.Report(-13, 5);
    const std::string text = platform::Utf8ToAnsi("Панель 5 не отвечает");
    // Each log line is "code: text", with the text converted to the ANSI code page.
    EXPECT_EQ(Reporter.GetLogText(), "-13: " + text);
    ASSERT_EQ(Window.Received.size(), 1u);
    EXPECT_EQ(Window.Received[0].Message, 3246u);
    EXPECT_EQ(Window.Received[0].WParam, 2222u);
    EXPECT_EQ(Window.Received[0].Size, 1048);
    EXPECT_EQ(Window.Received[0].Code, -13);
    EXPECT_EQ(Window.Received[0].Text, text);
    EXPECT_NEAR(Window.Received[0].Time, platform::Now(), 1.0 / 86400);

    Reporter.ReportText(-1, "second");
    // Lines are joined by "\r\n", and each report also reaches the window once more.
    EXPECT_EQ(Reporter.GetLogText(), "-13: " + text + "\r\n-1: second");
    EXPECT_EQ(Window.Received.size(), 2u);
}

TEST_F(DriverErrorTest, WhatIsNotReported) {
    // The plug-in's reporter ignores code 0, unlike the server's reporter tested below.
    Reporter.Report(0, 0); // success is not an error in the plug-in
    Reporter.Enabled = false;
    Reporter.Report(-5, 0);
    Reporter.ReportText(-1, "off");
    EXPECT_EQ(Reporter.GetLogText(), "");
    EXPECT_TRUE(Window.Received.empty());

    Reporter.Enabled = true;
    // With no window the report still reaches the log; only the notification is skipped.
    SetLogWindowHandle(0);
    Reporter.ReportText(-1, "no window");
    EXPECT_EQ(Reporter.GetLogText(), "-1: no window");
    EXPECT_TRUE(Window.Received.empty());
}

TEST_F(DriverErrorTest, ExceptionMessageIsTheTextEvenForCodeZero) {
    const std::runtime_error error("socket closed");
    // The exception's message replaces the error text, and code 0 is still logged when an
    // exception comes with it.
    Reporter.Report(0, 0, &error);
    EXPECT_EQ(Reporter.GetLogText(), "0: socket closed");
}

TEST_F(DriverErrorTest, LongTextReachesTheLogWholeAndTheWindowCut) {
    std::string text(2000, 'm');
    // The 'E' sits at index 1023, the last character the window keeps, so comparing with substr(0,
    // 1024) shows the cut falls after it and not before.
    text[1023] = 'E';
    Reporter.ReportText(-2, text);
    EXPECT_EQ(Reporter.GetLogText(), "-2: " + text);
    ASSERT_EQ(Window.Received.size(), 1u);
    EXPECT_EQ(Window.Received[0].Text, text.substr(0, 1024));
}

// The report is delivered to a window owned by the test thread, so this thread must keep pumping
// messages until the worker is done; the 10 s bound stops a hang from blocking the test forever.
TEST_F(DriverErrorTest, ReportFromAnotherThreadWaitsForTheWindow) {
    std::atomic<bool> done{false};
    std::thread driverThread([&] {
        Reporter.ReportText(-26, "from the driver thread");
        done = true;
    });
    const uint32_t start = platform::GetTickCount();
    while (!done && platform::TicksSince(start) < 10000) {
        platform::WaitMessage(10);
    }
    driverThread.join();
    ASSERT_EQ(Window.Received.size(), 1u);
    EXPECT_EQ(Window.Received[0].Text, "from the driver thread");
    EXPECT_EQ(Reporter.GetLogText(), "-26: from the driver thread");
}

// The log window on a thread of its own that stops answering for a while (as the kernel's
// thread when it hangs): a report from another thread waits at most the bound, a second one
// not at all, and once the thread answers again the window is told and reloads a log that holds
// both lines; reports after that reach it at once again.
TEST(DriverErrorHeldWindow, AReportWaitsAtMostTheBoundAndTheWindowCatchesUp) {
    TDriverErrorClass reporter;
    std::mutex lock;
    std::vector<TReceived> received;
    std::vector<std::string> logsSeen;
    // Written by the window thread once its window exists and polled here for up to 5 s, because
    // the reporter needs the handle before the first report.
    std::atomic<platform::HWND> handle{0};
    std::atomic<bool> hold{true};
    std::atomic<bool> stop{false};
    std::thread windowThread([&] {
        handle = platform::CreateWindowHandle(
            [&](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                if (msg == DriverLogMessage) {
                    const auto* record = reinterpret_cast<const TErrorNotification*>(lParam);
                    // The handler runs on the window thread while the test thread reads these
                    // vectors, so both are touched only under the lock.
                    std::lock_guard<std::mutex> guard(lock);
                    received.push_back({msg, wParam, record->Code.Get(), record->Text.Get()});
                    // Records the log as it stands when the notification arrives, to show the
                    // window reloads a log that already holds later lines.
                    logsSeen.push_back(reporter.GetLogText());
                }
                return 0;
            });
        // Held without answering, at most 8 s (a reporter without a bound waits that long).
        const uint32_t start = platform::GetTickCount();
        while (hold.load() && platform::TicksSince(start) < 8000) {
            platform::Sleep(5);
        }
        // After the hold ends, messages are pumped until the test asks the thread to stop.
        while (!stop.load()) {
            platform::WaitMessage(10);
        }
        platform::DestroyWindowHandle(handle);
    });
    const uint32_t begin = platform::GetTickCount();
    while (handle.load() == 0 && platform::TicksSince(begin) < 5000) {
        platform::Sleep(1);
    }
    ASSERT_NE(handle.load(), 0u);
    SetLogWindowHandle(handle.load());

    uint32_t start = platform::GetTickCount();
    reporter.ReportText(-29, "first");
    const uint32_t first = platform::TicksSince(start);
    start = platform::GetTickCount();
    reporter.ReportText(-1, "second");
    const uint32_t second = platform::TicksSince(start);
    // The first report may block for at most the reporter's bound, plus 1500 ms of slack for
    // scheduling.
    EXPECT_LT(first, DriverLogTimeoutMs + 1500);
    EXPECT_LT(second, 1000u) << "the window has not handled the first one yet";
    EXPECT_EQ(reporter.GetLogText(), "-29: first\r\n-1: second");

    hold = false;
    const uint32_t wait = platform::GetTickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // The lock is released before sleeping so the window thread can append in the
            // meantime.
            if (!received.empty() || platform::TicksSince(wait) > 5000) {
                break;
            }
        }
        platform::Sleep(5);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // Only one notification arrives for the two held reports, the one for "first", and the log
        // it sees already ends with "second".
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].Code, -29);
        EXPECT_EQ(received[0].Text, "first");
        EXPECT_EQ(logsSeen[0], "-29: first\r\n-1: second");
    }

    reporter.ReportText(-2, "third");
    {
        std::lock_guard<std::mutex> guard(lock);
        // Checked with no wait, because once the window answers again the report returns only
        // after the window has handled it.
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].Text, "third");
        EXPECT_EQ(logsSeen[1], "-29: first\r\n-1: second\r\n-2: third");
    }
    // The handle is cleared before the window is destroyed, so no report can target a dead window.
    SetLogWindowHandle(0);
    stop = true;
    windowThread.join();
}

class ServerErrorTest : public testing::Test {
protected:
    void SetUp() override { Reporter.Window = Window.Handle; }

    // Declared before Channel, which is built over Memory's bytes, and Reporter comes last because
    // it keeps Channel's pointer; declaration order is construction order here.
    std::vector<uint8_t> Memory = std::vector<uint8_t>(BlockSize(0));
    std::unique_ptr<TIntercomInterface> Channel = TIntercomInterface::OverMemory(
        Memory.data(), Memory.size(), TIntercomInterface::TAttachMode::Create, 0);
    TRecordingWindow Window;
    TServerErrorClass Reporter{Channel.get()};
};

TEST_F(ServerErrorTest, PollingThreadReportReachesTheWindowAndTheErrorSection) {
    std::atomic<bool> done{false};
    std::thread pollingThread([&] {
        Reporter.Report(-13, 2);
        Reporter.ReportText(-1, "link lost");
        done = true;
    });
    const uint32_t start = platform::GetTickCount();
    while (!done && platform::TicksSince(start) < 10000) {
        platform::WaitMessage(10);
    }
    pollingThread.join();

    const std::string panel = platform::Utf8ToAnsi("Панель 2 не отвечает");
    ASSERT_EQ(Window.Received.size(), 2u);
    EXPECT_EQ(Window.Received[0].Message, 1246u);
    EXPECT_EQ(Window.Received[0].Code, -13);
    EXPECT_EQ(Window.Received[0].Text, panel);
    EXPECT_EQ(Window.Received[1].Code, -1);
    EXPECT_EQ(Window.Received[1].Text, "link lost");

    TServerErrorListLayout copy{};
    ASSERT_TRUE(Channel->Errors.ReadAll(copy, true));
    ASSERT_EQ(copy.UsedCount(), 2);
    EXPECT_EQ(copy.Entries[0].Code.Get(), -13);
    EXPECT_EQ(copy.Entries[0].Text.Get(), panel);
    EXPECT_EQ(copy.Entries[1].Text.Get(), "link lost");
    // The server's reporter fills the shared section and the window but writes nothing to its own
    // log.
    EXPECT_EQ(Reporter.GetLogText(), "") << "the server's reporter keeps no log of its own";
}

TEST_F(ServerErrorTest, CodeZeroIsReportedByTheServer) {
    Reporter.Report(0, 0);
    // Unlike the plug-in, the server records code 0, using the standard text for that code.
    ASSERT_EQ(Channel->Errors.Count(), 1);
    TServerErrorListLayout copy{};
    Channel->Errors.ReadAll(copy, false);
    EXPECT_EQ(copy.Entries[0].Code.Get(), 0);
    EXPECT_EQ(copy.Entries[0].Text.Get(), GetErrorText(0, 0));
    EXPECT_EQ(Window.Received.size(), 1u);
}

TEST_F(ServerErrorTest, NothingIsReportedWhenDisabledOrWithoutChannel) {
    Reporter.Enabled = false;
    Reporter.Report(-5, 0);
    Reporter.ReportText(-1, "off");
    Reporter.Enabled = true;
    // Without a channel the window is not told either, so both routes are silent.
    Reporter.Channel = nullptr;
    Reporter.Report(-5, 0);
    Reporter.ReportText(-1, "no channel");
    EXPECT_EQ(Channel->Errors.Count(), 0);
    EXPECT_TRUE(Window.Received.empty());
}

TEST_F(ServerErrorTest, FullSectionDropsTheEntryButTheWindowStillHearsIt) {
    // 100 entries fill the section, so the 101st is dropped and Count stays at 100, yet the window
    // still gets the message.
    for (int i = 0; i < 100; ++i) {
        Channel->Errors.Add(-1, "fill");
    }
    Reporter.ReportText(-32, "one more");
    EXPECT_EQ(Channel->Errors.Count(), 100);
    ASSERT_EQ(Window.Received.size(), 1u);
    EXPECT_EQ(Window.Received[0].Text, "one more");
}

TEST(ErrorMngrDisabled, SwitchesTheTwoReportersInOppositeSenses) {
    std::vector<uint8_t> memory(BlockSize(0));
    auto channel = TIntercomInterface::OverMemory(memory.data(), memory.size(),
                                                  TIntercomInterface::TAttachMode::Create, 0);
    // With false the plug-in logs and the server adds nothing; with true the plug-in's log stays
    // empty and the server adds one entry. The channel is shared, so it is cleared after each
    // pass.
    for (bool option : {false, true}) {
        SCOPED_TRACE(option);
        TDriverErrorClass plugin;
        TServerErrorClass server(channel.get());
        plugin.ApplyErrorMngrDisabled(option);
        server.ApplyErrorMngrDisabled(option);
        plugin.Report(-5, 0);
        server.Report(-5, 0);
        EXPECT_EQ(plugin.GetLogText().empty(), option);
        EXPECT_EQ(channel->Errors.Count(), option ? 1 : 0);
        channel->Errors.Clear();
    }
}

} // namespace
