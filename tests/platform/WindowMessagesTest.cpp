// Window messages: handles, synchronous and posted delivery, sends between threads, timers,
// the queue descriptor, and windows of other processes (real processes).
#include "platform/WindowMessages.h"

#include "PlatformPeer.h"
#include "TestInstance.h"
#include "platform/Thread.h"
#include "platform/Ticks.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// One record per call of the recording window's procedure, holding the four arguments as the
// procedure got them, so tests can check delivery order and values after pumping.
struct TReceived {
    HWND Hwnd;
    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
};

// A window on the calling thread that records what reaches it; Answer computes SendMessage
// results.
class TRecordingWindow {
public:
    // Read on every call of the procedure; while it is empty, the procedure answers 0.
    std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> Answer;
    std::vector<TReceived> Received;
    HWND Handle = 0;

    // The procedure captures this, so it reads Answer and appends to Received on the live object
    // at each delivery. The handle belongs to the constructing thread, and only that thread's
    // pumping delivers posted messages to it.
    TRecordingWindow() {
        Handle = CreateWindowHandle([this](HWND h, uint32_t m, uintptr_t w, intptr_t l) {
            Received.push_back({h, m, w, l});
            return Answer ? Answer(m, w, l) : intptr_t(0);
        });
    }
    ~TRecordingWindow() { DestroyWindowHandle(Handle); }
    // Counts the recorded calls with the given message code, so other traffic such as timer ticks
    // does not disturb a test's count.
    size_t Count(uint32_t msg) const {
        size_t n = 0;
        for (const TReceived& r : Received)
            n += r.Msg == msg;
        return n;
    }
};

// A thread with a window and a message loop until terminated.
class TWindowThread : public TThread {
public:
    // Read by the window thread's procedure at each delivery; tests assign it after Start, before
    // any message is sent.
    std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> Answer;
    // Atomic because Execute writes it on the new thread while Start polls it on the creating
    // thread; 0 means not created yet.
    std::atomic<HWND> Handle{0};

    // Terminate alone does not stop the loop at once: Execute sees it only between WaitMessage
    // calls, so a full loop round can pass before the thread ends, up to the 10000-tick wait.
    ~TWindowThread() override {
        Terminate();
        WaitFor(10000);
    }
    // Polls for up to 5000 ticks. It returns 0 if the thread finished first or time ran out, and
    // callers assert against that.
    HWND Start() {
        Resume();
        uint32_t start = GetTickCount();
        while (Handle == 0 && !Finished() && TicksSince(start) < 5000)
            Sleep(1);
        return Handle;
    }

protected:
    // The window is created here, not in the constructor, so this thread owns it and only this
    // loop delivers its messages. The 20 ms wait also bounds how late Terminated is seen.
    void Execute() override {
        Handle = CreateWindowHandle([this](HWND, uint32_t m, uintptr_t w, intptr_t l) {
            return Answer ? Answer(m, w, l) : intptr_t(0);
        });
        while (!Terminated())
            WaitMessage(20);
    }
};

// Timeout 0 checks without waiting. poll returns 0 on timeout and -1 on error, and neither counts
// as readable.
bool Readable(int fd, int timeoutMs) {
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, timeoutMs) == 1;
}

class WindowMessagesTest : public TInstanceTest {
protected:
    // ProcessMessages reports whether it delivered anything, so this loop empties the test
    // thread's queue before the base fixture tears down.
    void TearDown() override {
        while (ProcessMessages()) {
        }
        TInstanceTest::TearDown();
    }

    // Each window has a socket file under Runtime + "windows/" named by the handle's decimal
    // value. Tests probe it with lstat and send raw datagrams to it.
    std::string SocketPath(HWND hwnd) const { return Runtime + "windows/" + std::to_string(hwnd); }

    // Waits for the peer to publish its window handle in file.
    static HWND AwaitHandle(const std::string& file) {
        // Rereads the file every 2 ms for up to 10000 ticks, because the peer may not have written
        // a complete number yet; returns 0 on timeout.
        uint32_t start = GetTickCount();
        while (TicksSince(start) < 10000) {
            std::ifstream in(file);
            unsigned long value = 0;
            if (in >> value)
                return HWND(value);
            Sleep(2);
        }
        return 0;
    }

    // Same polling as AwaitHandle, but succeeds as soon as one line can be read.
    static bool AwaitFile(const std::string& file, std::string* content) {
        uint32_t start = GetTickCount();
        while (TicksSince(start) < 10000) {
            std::ifstream in(file);
            if (in && std::getline(in, *content))
                return true;
            Sleep(2);
        }
        return false;
    }

    // Sends raw bytes to a window's socket, as another process would.
    void SendRaw(HWND hwnd, const void* data, size_t size) {
        // A datagram socket, so each sendto arrives as one message of exactly the given size,
        // which the malformed-length cases depend on.
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = SocketPath(hwnd);
        // sun_path must also hold the terminating zero copied by memcpy, hence the strict
        // comparison.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
                  ssize_t(size));
        close(fd);
    }
};

// A live handle is visible both to IsWindow and as a socket file. Destroying it removes both;
// afterwards PostMessage fails and SendMessage returns 0. Handle 0 is never a window.
TEST_F(WindowMessagesTest, HandlesAreUniqueAndVisibleWhileTheyLive) {
    TRecordingWindow a, b;
    ASSERT_NE(a.Handle, 0u);
    ASSERT_NE(b.Handle, 0u);
    EXPECT_NE(a.Handle, b.Handle);
    EXPECT_TRUE(IsWindow(a.Handle));
    // lstat checks the socket file itself without following a link.
    struct stat st {};
    ASSERT_EQ(lstat(SocketPath(a.Handle).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    HWND gone = b.Handle;
    DestroyWindowHandle(gone);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_NE(lstat(SocketPath(gone).c_str(), &st), 0);
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
    DestroyWindowHandle(gone); // twice is harmless
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
}

// Properties are keyed by window and name. A second SetProp replaces the value, and RemoveProp
// returns the removed pointer. Destroying the window drops its properties, and SetProp refuses a
// dead handle, handle 0 and a null name.
TEST_F(WindowMessagesTest, PropertiesBelongToTheirWindowAndGoWithIt) {
    TRecordingWindow a, b;
    int first = 0, second = 0;
    EXPECT_TRUE(SetProp(a.Handle, "Widget", &first));
    EXPECT_EQ(GetProp(a.Handle, "Widget"), &first);
    EXPECT_EQ(GetProp(b.Handle, "Widget"), nullptr);
    EXPECT_EQ(GetProp(a.Handle, "Other"), nullptr);
    EXPECT_TRUE(SetProp(a.Handle, "Widget", &second)); // replaced
    EXPECT_EQ(GetProp(a.Handle, "Widget"), &second);
    EXPECT_EQ(RemoveProp(a.Handle, "Widget"), &second);
    EXPECT_EQ(GetProp(a.Handle, "Widget"), nullptr);

    EXPECT_TRUE(SetProp(b.Handle, "Widget", &first));
    HWND gone = b.Handle;
    DestroyWindowHandle(gone);
    EXPECT_EQ(GetProp(gone, "Widget"), nullptr);
    EXPECT_FALSE(SetProp(gone, "Widget", &first));
    EXPECT_FALSE(SetProp(0, "Widget", &first));
    EXPECT_FALSE(SetProp(a.Handle, nullptr, &first));
}

// On the owning thread the procedure runs inline, so 40 + 2 = 42 comes back at once. A zero
// timeout still succeeds because nothing has to wait, giving 1 + 1 = 2.
TEST_F(WindowMessagesTest, SendOnTheOwningThreadCallsDirectly) {
    TRecordingWindow w;
    w.Answer = [](uint32_t, uintptr_t wParam, intptr_t lParam) {
        return intptr_t(wParam) + lParam;
    };
    EXPECT_EQ(SendMessage(w.Handle, WM_USER + 5, 40, 2), 42);
    ASSERT_EQ(w.Received.size(), 1u); // without any pumping
    EXPECT_EQ(w.Received[0].Msg, WM_USER + 5u);
    intptr_t result = 0;
    EXPECT_TRUE(SendMessageTimeout(w.Handle, WM_USER, 1, 1, 0, &result));
    EXPECT_EQ(result, 2);
}

// Posting only queues. Delivery happens in ProcessMessages, first in first out, and negative
// lParams check that signed values survive. A second ProcessMessages finds nothing and returns
// false.
TEST_F(WindowMessagesTest, PostedMessagesWaitForTheLoopInOrder) {
    TRecordingWindow w;
    for (uintptr_t i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessage(w.Handle, WM_USER, i, -intptr_t(i)));
    EXPECT_TRUE(w.Received.empty());
    EXPECT_TRUE(ProcessMessages());
    ASSERT_EQ(w.Received.size(), 5u);
    for (uintptr_t i = 0; i < 5; ++i) {
        EXPECT_EQ(w.Received[i].WParam, i);
        EXPECT_EQ(w.Received[i].LParam, -intptr_t(i));
        EXPECT_EQ(w.Received[i].Hwnd, w.Handle);
    }
    EXPECT_FALSE(ProcessMessages());
    // A message to a window destroyed before the loop ran is dropped.
    TRecordingWindow doomed;
    ASSERT_TRUE(PostMessage(doomed.Handle, WM_USER, 0, 0));
    // doomed's destructor destroys the handle again later, which the handles test shows is
    // harmless.
    DestroyWindowHandle(doomed.Handle);
    ProcessMessages();
    EXPECT_TRUE(doomed.Received.empty());
}

// The sender blocks until the owner pumps. Here the test thread pumps with WaitMessage until an
// answer arrives, for up to 5000 ticks. -1 serves as a sentinel because the procedure returns 14 *
// 3 = 42.
TEST_F(WindowMessagesTest, SendFromAnotherThreadWaitsForTheOwnersLoop) {
    TRecordingWindow w;
    w.Answer = [](uint32_t, uintptr_t wParam, intptr_t) { return intptr_t(wParam) * 3; };
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = SendMessage(w.Handle, WM_USER, 14, 0); });
    uint32_t start = GetTickCount();
    while (answer == -1 && TicksSince(start) < 5000)
        WaitMessage(10);
    sender.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(w.Count(WM_USER), 1u);
}

// Trace for i = 4 on x's side: a sends 4 to b as WM_USER + 2, b sends 4 to a as WM_USER + 1 while
// a waits, and a answers 5. b then returns 50, and a returns 1050. On y's side b is sent 4
// directly and returns 50. The total of 400 is 200 from each sender.
TEST_F(WindowMessagesTest, ThreadsThatSendToEachOtherDoNotDeadlock) {
    // Each thread's handler sends back to the other thread while that thread is itself
    // waiting in SendMessage.
    TWindowThread a, b;
    HWND ha = a.Start(), hb = b.Start();
    ASSERT_NE(ha, 0u);
    ASSERT_NE(hb, 0u);
    // Assigned after Start, while the loops are idle; no message reaches either window until x and
    // y begin.
    a.Answer = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        if (msg == WM_USER + 1) // from b's handler: answered while a waits
            return intptr_t(w) + 1;
        return SendMessage(hb, WM_USER + 2, w, 0) + 1000;
    };
    b.Answer = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        if (msg == WM_USER + 2)
            return SendMessage(ha, WM_USER + 1, w, 0) * 10;
        return 0;
    };
    // And both threads' messages crossing at the same time, many times.
    std::atomic<int> good{0};
    std::thread x([&] {
        for (int i = 0; i < 200; ++i)
            good += SendMessage(ha, WM_USER, uintptr_t(i), 0) == intptr_t(i + 1) * 10 + 1000;
    });
    std::thread y([&] {
        for (int i = 0; i < 200; ++i)
            good += SendMessage(hb, WM_USER + 2, uintptr_t(i), 0) == intptr_t(i + 1) * 10;
    });
    x.join();
    y.join();
    EXPECT_EQ(good.load(), 400);
}

// Each posted WM_USER + 9 starts a handler that sends 100 messages to the other thread while that
// thread does the same. Each send is answered with its wParam, so 200 means every send on both
// sides succeeded while its sender was itself blocked.
TEST_F(WindowMessagesTest, MutualSendsBetweenTwoWindowThreads) {
    // Two loop threads send to each other's windows at the same moment.
    TWindowThread a, b;
    HWND ha = a.Start(), hb = b.Start();
    ASSERT_NE(ha, 0u);
    ASSERT_NE(hb, 0u);
    std::atomic<int> rounds{0};
    a.Answer = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        if (msg == WM_USER + 9) { // go: send to b while b sends to us
            for (int i = 0; i < 100; ++i)
                rounds += SendMessage(hb, WM_USER, uintptr_t(i), 0) == intptr_t(i);
            return 0;
        }
        return intptr_t(w);
    };
    b.Answer = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        if (msg == WM_USER + 9) {
            for (int i = 0; i < 100; ++i)
                rounds += SendMessage(ha, WM_USER, uintptr_t(i), 0) == intptr_t(i);
            return 0;
        }
        return intptr_t(w);
    };
    PostMessage(ha, WM_USER + 9, 0, 0);
    PostMessage(hb, WM_USER + 9, 0, 0);
    uint32_t start = GetTickCount();
    while (rounds < 200 && TicksSince(start) < 10000)
        Sleep(5);
    EXPECT_EQ(rounds.load(), 200);
}

TEST_F(WindowMessagesTest, SendToAVanishingWindowReturnsZero) {
    // The owner destroys its window instead of answering.
    TWindowThread owner;
    HWND h = owner.Start();
    ASSERT_NE(h, 0u);
    // blocked makes sure the send below is issued only after the handler has started, so it waits
    // behind the handler's destroy.
    std::atomic<bool> blocked{false};
    owner.Answer = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == WM_USER + 1) { // keep the owner busy, then destroy the window
            blocked = true;
            Sleep(100);
            DestroyWindowHandle(owner.Handle);
        }
        return 7;
    };
    PostMessage(h, WM_USER + 1, 0, 0);
    uint32_t start = GetTickCount();
    while (!blocked && TicksSince(start) < 5000)
        Sleep(1);
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0); // queued behind the destroy
    EXPECT_LT(TicksSince(start), 5000u);

    // The owning thread ends without ever pumping: its end answers with 0.
    std::atomic<HWND> e{0};
    std::atomic<bool> senderWaiting{false};
    std::thread ending([&] {
        e = CreateWindowHandle([](HWND, uint32_t, uintptr_t, intptr_t) { return 9; });
        while (!senderWaiting)
            Sleep(1);
        // The 50 ms pause lets the main thread's SendMessage begin waiting before this thread
        // returns.
        Sleep(50);
    });
    while (e == 0)
        Sleep(1);
    std::thread watcher([&] { senderWaiting = true; });
    watcher.join();
    start = GetTickCount();
    EXPECT_EQ(SendMessage(e, WM_USER, 0, 0), 0);
    EXPECT_LT(TicksSince(start), 5000u);
    ending.join();
    EXPECT_FALSE(IsWindow(e));
}

// The owning thread never pumps, so the 80 ms bound must pass. At least 75 ticks allows for tick
// granularity, and result and handling both come back cleared.
TEST_F(WindowMessagesTest, SendMessageTimeoutIsBounded) {
    // A thread that owns a window but never pumps.
    std::atomic<HWND> h{0};
    std::atomic<bool> release{false};
    std::thread idle([&] {
        h = CreateWindowHandle([](HWND, uint32_t, uintptr_t, intptr_t) { return 5; });
        while (!release)
            Sleep(1);
        ProcessMessages(); // the withdrawn message must not arrive now
    });
    while (h == 0)
        Sleep(1);
    intptr_t result = -1;
    // handling starts non-null, so the expectation below shows that SendMessageTimeout itself
    // clears it.
    THandlingDone handling = std::make_shared<std::atomic<bool>>(false);
    uint32_t start = GetTickCount();
    EXPECT_FALSE(SendMessageTimeout(h, WM_USER, 0, 0, 80, &result, &handling));
    uint32_t elapsed = TicksSince(start);
    EXPECT_GE(elapsed, 75u);
    EXPECT_LT(elapsed, 2000u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(handling, nullptr); // withdrawn: nothing of it runs later
    release = true;
    idle.join();
}

// A message whose procedure is still running when the bound passes: the sender returns at the
// bound, and the flag it gets turns true only once the procedure has returned, so that what
// lParam points to can be kept until then.
TEST_F(WindowMessagesTest, SendMessageTimeoutTellsWhenAHandlerStillRunningHasReturned) {
    std::atomic<HWND> h{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        // The procedure holds its thread until release, up to 10000 ticks, so the 1000 ms bound
        // passes while it is still running.
        h = CreateWindowHandle([&](HWND, uint32_t, uintptr_t, intptr_t) {
            entered = true;
            const uint32_t begin = GetTickCount();
            while (!release && TicksSince(begin) < 10000)
                Sleep(1);
            finished = true;
            return intptr_t(9);
        });
        while (!stop)
            WaitMessage(20);
        DestroyWindowHandle(h);
    });
    while (h == 0)
        Sleep(1);
    intptr_t result = -1;
    // A shared flag: the sender and the owning side both hold it, so it outlives the timed-out
    // send.
    THandlingDone handling;
    const uint32_t start = GetTickCount();
    EXPECT_FALSE(SendMessageTimeout(h, WM_USER, 0, 0, 1000, &result, &handling));
    EXPECT_LT(TicksSince(start), 5000u);
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(result, 0);
    ASSERT_NE(handling, nullptr);
    EXPECT_FALSE(handling->load());
    EXPECT_FALSE(finished.load());
    release = true;
    const uint32_t wait = GetTickCount();
    while (!handling->load() && TicksSince(wait) < 5000)
        Sleep(1);
    EXPECT_TRUE(handling->load());
    EXPECT_TRUE(finished.load());
    // An answered send leaves no flag.
    EXPECT_TRUE(SendMessageTimeout(h, WM_USER, 0, 0, 5000, &result, &handling));
    EXPECT_EQ(result, 9);
    EXPECT_EQ(handling, nullptr);
    stop = true;
    owner.join();
}

// Timer 7 at 20 ms over 300 ms gives about 15 ticks, and 5 to 16 tolerates slow scheduling. Timer
// 8 at 1000 ms cannot fire in that span, so every WM_TIMER carries id 7 in wParam.
TEST_F(WindowMessagesTest, TimersTickThroughTheQueueUntilKilled) {
    TRecordingWindow w;
    ASSERT_TRUE(SetTimer(w.Handle, 7, 20));
    ASSERT_TRUE(SetTimer(w.Handle, 8, 1000));
    uint32_t start = GetTickCount();
    // Waiting only for the time still left keeps the whole span near 300 ticks, however often
    // messages wake the loop.
    while (TicksSince(start) < 300)
        WaitMessage(300 - TicksSince(start));
    size_t ticks = w.Count(WM_TIMER);
    EXPECT_GE(ticks, 5u);
    EXPECT_LE(ticks, 16u);
    for (const TReceived& r : w.Received)
        EXPECT_EQ(r.WParam, 7u);

    // The second kill of 7 fails because that timer is already gone. The empty record over the
    // next 100 ms shows killed timers stop ticking.
    EXPECT_TRUE(KillTimer(w.Handle, 7));
    EXPECT_FALSE(KillTimer(w.Handle, 7));
    EXPECT_TRUE(KillTimer(w.Handle, 8));
    w.Received.clear();
    start = GetTickCount();
    while (TicksSince(start) < 100)
        WaitMessage(100 - TicksSince(start));
    EXPECT_TRUE(w.Received.empty());
    EXPECT_FALSE(SetTimer(0, 1, 10));
}

TEST_F(WindowMessagesTest, DescriptorIsReadableWhenSomethingIsDue) {
    TRecordingWindow w;
    // The descriptor belongs to the calling thread's queue and is stable across calls. It is
    // readable only while something is due, and ProcessMessages clears that state.
    int fd = QueueDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd, QueueDescriptor());
    ProcessMessages();
    EXPECT_FALSE(Readable(fd, 0));

    // A due timer makes it readable with nobody calling in (as a QSocketNotifier waits).
    ASSERT_TRUE(SetTimer(w.Handle, 1, 30));
    uint32_t start = GetTickCount();
    EXPECT_TRUE(Readable(fd, 2000));
    // The 30 ms timer cannot make the descriptor readable much earlier than it is due; 20 ticks
    // allows for granularity.
    EXPECT_GE(TicksSince(start), 20u);
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(w.Count(WM_TIMER), 1u);
    KillTimer(w.Handle, 1);
    ProcessMessages();
    // After the kill, 60 ms with no readiness shows the timer no longer wakes the descriptor.
    EXPECT_FALSE(Readable(fd, 60));

    // A message posted from another thread.
    std::thread([&] { PostMessage(w.Handle, WM_USER, 1, 2); }).join();
    EXPECT_TRUE(Readable(fd, 2000));
    EXPECT_TRUE(ProcessMessages());
    EXPECT_FALSE(Readable(fd, 0));

    // Another thread's queue has its own descriptor.
    int other = -1;
    // Fetched on the other thread, so it names that thread's queue and differs from fd.
    std::thread([&] { other = QueueDescriptor(); }).join();
    EXPECT_NE(other, fd);
}

TEST_F(WindowMessagesTest, DatagramsAreDecodedAndMalformedOnesIgnored) {
    TRecordingWindow w;
    // message 0x0010, reserved, wParam 0x0102030405060708, lParam -2: little-endian.
    const uint8_t valid[24] = {0x10, 0,    0,    0,    0,    0,    0,    0,
                               0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                               0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t longer[30] = {0x10};
    // Lengths 10, 30 and 0 are sent before the well-formed 24-byte datagram, so a single record
    // proves each of them was dropped rather than queued.
    SendRaw(w.Handle, valid, 10);
    SendRaw(w.Handle, longer, sizeof longer);
    SendRaw(w.Handle, valid, 0);
    SendRaw(w.Handle, valid, sizeof valid);
    ProcessMessages();
    ASSERT_EQ(w.Received.size(), 1u);
    EXPECT_EQ(w.Received[0].Msg, WM_CLOSE);
    EXPECT_EQ(uint64_t(w.Received[0].WParam), 0x0102030405060708ull);
    EXPECT_EQ(w.Received[0].LParam, -2);
}

// InForeignMessage is true only while a procedure handles a message that arrived as a datagram. It
// is false for posted and sent messages, and outside any procedure.
TEST_F(WindowMessagesTest, ProceduresKnowWhichMessagesCameFromAnotherProcess) {
    TRecordingWindow w;
    std::vector<bool> foreign;
    w.Answer = [&](uint32_t, uintptr_t, intptr_t) {
        foreign.push_back(InForeignMessage());
        return intptr_t(0);
    };
    const uint8_t datagram[24] = {0x01, 0x04};
    SendRaw(w.Handle, datagram, sizeof datagram);
    ProcessMessages();
    ASSERT_TRUE(PostMessage(w.Handle, WM_USER + 1, 0, 0));
    ProcessMessages();
    SendMessage(w.Handle, WM_USER + 2, 0, 0);
    EXPECT_EQ(foreign, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(InForeignMessage());
}

// The peer writes its handle to file and the two posted values to file + ".message". Its exit code
// shows the WM_CLOSE reached its procedure, and once it has exited its window no longer exists.
TEST_F(WindowMessagesTest, PostedCloseReachesAWindowOfAnotherProcess) {
    std::string file = Runtime + "peer-window";
    uint32_t pid = StartPeer({"window", file});
    ASSERT_NE(pid, 0u);
    HWND h = AwaitHandle(file);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(IsWindow(h));
    ASSERT_TRUE(PostMessage(h, WM_USER + 1, 7, -5));
    std::string text;
    ASSERT_TRUE(AwaitFile(file + ".message", &text));
    EXPECT_EQ(text, "7 -5");
    ASSERT_TRUE(PostMessage(h, WM_CLOSE, 0, 0));
    EXPECT_EQ(ExitCode(pid), peer::kGotClose);
    // The window went with its process.
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_CLOSE, 0, 0));
}

// A killed process cannot remove its socket file. The first IsWindow probe finds the stale socket,
// reports no window and deletes the file, which the two lstat calls show.
TEST_F(WindowMessagesTest, WindowOfAKilledProcessIsGoneAtTheFirstProbe) {
    std::string file = Runtime + "peer-window";
    uint32_t pid = StartPeer({"window", file});
    ASSERT_NE(pid, 0u);
    HWND h = AwaitHandle(file);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(IsWindow(h));
    ASSERT_TRUE(KillProcess(pid));
    ASSERT_TRUE(WaitProcess(pid, 5000, nullptr));
    struct stat st {};
    EXPECT_EQ(lstat(SocketPath(h).c_str(), &st), 0); // the killed process left its socket file
    EXPECT_FALSE(IsWindow(h));
    EXPECT_NE(lstat(SocketPath(h).c_str(), &st), 0); // the probe removed it
    EXPECT_FALSE(PostMessage(h, WM_CLOSE, 0, 0));
}

} // namespace
