// The received buffer against a kernel window that takes or refuses data blocks: items, delivery,
// what a refused or full block keeps, the busy byte, and the static pass over the static tags.
#include "plugin/ReceivedBuffer.h"
#include "tests/plugin/ExchangeFixtures.h"

#include "core/intercom/StaticTags.h"
#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace exchange;

namespace {

class ReceivedBuffer : public testing::Test, protected TTestInstance {
protected:
    void SetUp() override { Buffer.BusyTimeoutMs = 100; }

    std::vector<int32_t> DeliveredIds() {
        std::vector<int32_t> ids;
        for (const TDelivered& item : Window.Items()) {
            ids.push_back(item.TagId);
        }
        return ids;
    }
    std::vector<int32_t> BufferedIds() const {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < Buffer.Count(); ++i) {
            ids.push_back(DataBlockItemAt(Buffer.Block(), i)->TagId.Get());
        }
        return ids;
    }

    TRecordingReporter Reporter;
    TKernelWindow Window;
    TReceivedBuffer Buffer{Window.Handle, DataBlockMessage, TestDriverId, &Reporter};
};

TEST_F(ReceivedBuffer, PutMakesAnItemOfTheValueAndTheCurrentTime) {
    int32_t timeOfDay = 0;
    int32_t day = 0;
    DateTimeToKernelTime(platform::Now(), timeOfDay, day);
    ASSERT_TRUE(Buffer.Put(12, -2.5f));
    ASSERT_EQ(Buffer.Count(), 1);
    const auto* header = reinterpret_cast<const TDataBlockHeader*>(Buffer.Block());
    EXPECT_EQ(header->DriverId.Get(), TestDriverId);
    const TDataBlockItem* item = DataBlockItemAt(Buffer.Block(), 0);
    EXPECT_EQ(item->TagId.Get(), 12);
    EXPECT_EQ(item->Value.Get(), -2.5f);
    EXPECT_EQ(item->Value2.Get(), -2.5f);
    EXPECT_NEAR(item->Day.Get(), day, 1);
    EXPECT_GE(item->TimeOfDay.Get(), 0);
    EXPECT_LT(item->TimeOfDay.Get(), 86400000);
    EXPECT_NEAR(double(item->TimeOfDay.Get()), double(timeOfDay), 60000.0);

    EXPECT_TRUE(Buffer.Flush());
    EXPECT_EQ(Buffer.Count(), 0);
    EXPECT_EQ(DeliveredIds(), std::vector<int32_t>{12});
}

TEST_F(ReceivedBuffer, FlushOfAnEmptyBlockSendsNothing) {
    EXPECT_TRUE(Buffer.Flush());
    EXPECT_EQ(Window.Offered, 0);
    Window.Answer = 0;
    EXPECT_TRUE(Buffer.Flush()); // nothing to refuse
    EXPECT_EQ(Window.Offered, 0);
}

TEST_F(ReceivedBuffer, RefusedBlockIsKeptUntilTheKernelTakesIt) {
    Window.Answer = 1; // anything but 2002
    ASSERT_TRUE(Buffer.Put(1, 1.0f));
    ASSERT_TRUE(Buffer.Put(2, 2.0f));
    EXPECT_FALSE(Buffer.Flush());
    EXPECT_EQ(Window.Offered, 1);
    EXPECT_EQ(BufferedIds(), (std::vector<int32_t>{1, 2}));
    ASSERT_TRUE(Buffer.Put(3, 3.0f));
    Window.Answer = intptr_t(DataBlockWParam);
    EXPECT_TRUE(Buffer.Flush());
    EXPECT_EQ(DeliveredIds(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Buffer.Count(), 0);
}

struct TFullCase {
    const char* Name;
    int32_t Capacity;
    int32_t DropStep;
    bool Accepting;
    std::vector<int32_t> Kept;      // ids in the block after Put of ids 1..7
    std::vector<int32_t> Delivered; // ids the kernel took meanwhile
    bool Overflow;                  // "Buffer overflow" reported
};

TEST_F(ReceivedBuffer, FullBlockIsSentOrLosesItsOldestItems) {
    const std::vector<TFullCase> cases = {
        {"kernel takes the full block", 5, 2, true, {6, 7}, {1, 2, 3, 4, 5}, false},
        {"oldest DropStep dropped", 5, 2, false, {3, 4, 5, 6, 7}, {}, false},
        {"dropped at each full Put", 3, 1, false, {5, 6, 7}, {}, false},
        {"DropStep not below Capacity", 5, 5, false, {6, 7}, {}, true},
    };
    for (const TFullCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Window.Clear();
        Reporter.Taken();
        Buffer.Reset();
        Buffer.Capacity = c.Capacity;
        Buffer.DropStep = c.DropStep;
        Window.Answer = c.Accepting ? intptr_t(DataBlockWParam) : 0;
        for (int32_t id = 1; id <= 7; ++id) {
            EXPECT_TRUE(Buffer.Put(id, float(id)));
        }
        EXPECT_EQ(BufferedIds(), c.Kept);
        EXPECT_EQ(DeliveredIds(), c.Delivered);
        const std::vector<TReport> reports = Reporter.Taken();
        if (c.Overflow) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].Code, 0);
            EXPECT_EQ(reports[0].Text, "Buffer overflow");
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
}

TEST_F(ReceivedBuffer, FullBlockThatCannotShrinkRefusesTheItem) {
    Buffer.Capacity = 2;
    Buffer.DropStep = 0;
    Window.Answer = 0;
    EXPECT_TRUE(Buffer.Put(1, 1.0f));
    EXPECT_TRUE(Buffer.Put(2, 2.0f));
    EXPECT_FALSE(Buffer.Put(3, 3.0f));
    EXPECT_EQ(BufferedIds(), (std::vector<int32_t>{1, 2}));
}

TEST_F(ReceivedBuffer, WithoutKernelWindowOrMessageTheBlockIsReportedAndEmptied) {
    const struct {
        platform::HWND Window;
        uint32_t Message;
    } cases[] = {{0, DataBlockMessage}, {Window.Handle, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Window << " " << c.Message);
        TReceivedBuffer buffer(c.Window, c.Message, TestDriverId, &Reporter);
        ASSERT_TRUE(buffer.Put(5, 5.0f));
        EXPECT_FALSE(buffer.Send());
        EXPECT_EQ(buffer.Count(), 1);
        EXPECT_TRUE(buffer.Flush());
        EXPECT_EQ(buffer.Count(), 0);
        const std::vector<TReport> reports = Reporter.Taken();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].Code, 0);
        EXPECT_EQ(reports[0].Text, "Invalid message ID or HostWindow");
    }
    EXPECT_EQ(Window.Offered, 0);
}

// A Put made while the block is being delivered (a message handled during SendMessage) finds
// the busy byte taken: it gives up after the bounded wait, and the delivery is not disturbed.
TEST_F(ReceivedBuffer, PutDuringDeliveryGivesUpAfterTheBusyWait) {
    Buffer.BusyTimeoutMs = 60;
    bool nestedResult = true;
    uint32_t nestedMs = 0;
    Window.OnBlock = [&] {
        const uint32_t start = platform::GetTickCount();
        nestedResult = Buffer.Put(99, 9.0f);
        nestedMs = platform::TicksSince(start);
    };
    ASSERT_TRUE(Buffer.Put(1, 1.0f));
    EXPECT_TRUE(Buffer.Flush());
    EXPECT_FALSE(nestedResult);
    EXPECT_GE(nestedMs, 60u);
    EXPECT_LT(nestedMs, 2000u);
    EXPECT_EQ(DeliveredIds(), std::vector<int32_t>{1});
    EXPECT_EQ(Buffer.Count(), 0);
    Window.OnBlock = nullptr;
    EXPECT_TRUE(Buffer.Put(2, 2.0f)); // the byte was released
}

// A kernel window whose procedure does not return within the send's bound: the send gives up at
// the bound with one report and the block's values lost; the block the procedure is reading is
// left alone until it returns (no block is sent meanwhile), and then delivery goes on.
TEST(ReceivedBufferTimeout, AWindowThatDoesNotAnswerCostsTheBlockAndOneReport) {
    TTestInstance instance;
    TRecordingReporter reporter;
    TKernelWindow window(true);
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    window.OnBlock = [&] {
        if (entered.exchange(true)) {
            return;
        }
        // At most 8 s: a sender that waits for the answer gets it then, late.
        const uint32_t start = platform::GetTickCount();
        while (!release.load() && platform::TicksSince(start) < 8000) {
            platform::Sleep(2);
        }
    };
    TReceivedBuffer buffer(window.Handle, DataBlockMessage, TestDriverId, &reporter);
    buffer.SendTimeoutMs = 2000;
    ASSERT_TRUE(buffer.Put(1, 1.0f));
    ASSERT_TRUE(buffer.Put(2, 2.0f));
    const uint32_t start = platform::GetTickCount();
    EXPECT_TRUE(buffer.Flush()); // given up and reported: nothing is kept to send again
    const uint32_t elapsed = platform::TicksSince(start);
    EXPECT_GE(elapsed, 1900u);
    EXPECT_LT(elapsed, 6000u);
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(buffer.Count(), 0);
    std::vector<TReport> reports = reporter.Taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Code, -29);
    EXPECT_EQ(reports[0].Text,
              Ansi("DLM::Ядро Vantorelix не ответило за 2000 мс: блок данных (2 знач.) потерян."));

    // New values go to another block; while the procedure still reads the old one nothing is
    // sent, and the old block is not written.
    ASSERT_TRUE(buffer.Put(3, 3.0f));
    ASSERT_TRUE(buffer.Put(4, 4.0f));
    EXPECT_FALSE(buffer.Flush());
    EXPECT_TRUE(buffer.Waiting());
    EXPECT_EQ(buffer.FlushBlock(), TReceivedBuffer::TFlushResult::Waiting);
    EXPECT_EQ(window.Offered.load(), 1);
    EXPECT_TRUE(reporter.Taken().empty());

    release = true;
    // The late procedure read the block it was given, unchanged.
    const uint32_t wait = platform::GetTickCount();
    while (window.Items().size() < 2 && platform::TicksSince(wait) < 5000) {
        platform::Sleep(2);
    }
    std::vector<int32_t> ids;
    for (const TDelivered& item : window.Items()) {
        ids.push_back(item.TagId);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));

    // Once it has returned, the next block is sent and taken.
    bool flushed = false;
    const uint32_t again = platform::GetTickCount();
    while (!(flushed = buffer.Flush()) && platform::TicksSince(again) < 5000) {
        platform::Sleep(5);
    }
    EXPECT_TRUE(flushed);
    ids.clear();
    for (const TDelivered& item : window.Items()) {
        ids.push_back(item.TagId);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(reporter.Taken().empty());
}

// ---- the static pass --------------------------------------------------------------------------

class StaticPass : public ReceivedBuffer {
protected:
    static constexpr int32_t Capacity = 8;

    void SetUp() override {
        ReceivedBuffer::SetUp();
        Section.Attach(Memory.data(), true);
    }

    // A record whose value was last sent as `sent` and is now `value`.
    int32_t AddRecord(int32_t id, float sent, float value, float deadBand) {
        EXPECT_TRUE(Section.Add(MakeInfo(id, "T" + std::to_string(id), "P: x", sent, deadBand)));
        const int32_t index = Section.Count() - 1;
        EXPECT_TRUE(Section.SetValue(index, value, 45000.0));
        return index;
    }
    float SentValue(int32_t index) {
        TDMLVariable record;
        EXPECT_TRUE(Section.GetRecord(index, record));
        return record.SentValue.Get();
    }
    std::vector<float> Pass() {
        Window.Clear();
        EXPECT_TRUE(Buffer.CollectStatic(Section));
        EXPECT_TRUE(Buffer.Flush());
        std::vector<float> values;
        for (const TDelivered& item : Window.Items()) {
            values.push_back(item.Value);
        }
        return values;
    }

    std::vector<uint8_t> Memory = std::vector<uint8_t>(TDMLVariablesList::SizeFor(Capacity));
    TDMLVariablesList Section{Capacity};
};

struct TStaticCase {
    float Sent;
    float Value;
    float DeadBand;
    bool IsSent;
};

TEST_F(StaticPass, SendsChangesOfAtLeastTheDeadBandAndMarksThemSent) {
    const TStaticCase cases[] = {
        {5.0f, 5.0f, 0.0f, false},  // no change, even with dead band 0
        {1.0f, 1.5f, 0.5f, true},   // exactly the dead band
        {1.0f, 1.4f, 0.5f, false},  // less than the dead band
        {1.0f, 0.5f, 0.5f, true},   // downwards too
        {0.0f, -3.0f, 0.0f, true},  // any change with dead band 0
        {2.0f, 2.25f, 1.0f, false}, // within a wide band
    };
    for (const TStaticCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Sent << " -> " << c.Value << " band " << c.DeadBand);
        Section.Attach(Memory.data(), true);
        const int32_t index = AddRecord(3, c.Sent, c.Value, c.DeadBand);
        EXPECT_EQ(Pass(), c.IsSent ? std::vector<float>{c.Value} : std::vector<float>{});
        EXPECT_EQ(SentValue(index), c.IsSent ? c.Value : c.Sent);
        EXPECT_EQ(Pass(), std::vector<float>{}); // nothing more until the value moves again
    }
}

TEST_F(StaticPass, ItemsCarryTheKernelIdsInRecordOrder) {
    AddRecord(30, 0.0f, 1.0f, 0.0f);
    AddRecord(10, 0.0f, 0.0f, 0.0f);
    AddRecord(20, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ(Pass(), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(DeliveredIds(), (std::vector<int32_t>{30, 20}));
}

// A value that could not be queued is reported and left unsent, and goes on the next pass.
TEST_F(StaticPass, ValueThatCouldNotBeQueuedIsSentOnALaterPass) {
    const int32_t index = AddRecord(4, 1.0f, 2.0f, 0.0f);
    Buffer.Capacity = 1;
    Buffer.DropStep = 0;
    Window.Answer = 0;
    ASSERT_TRUE(Buffer.Put(999, 0.0f)); // the block is full and the kernel refuses it
    EXPECT_TRUE(Buffer.CollectStatic(Section));
    EXPECT_EQ(SentValue(index), 1.0f);
    const std::vector<TReport> reports = Reporter.Taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Code, -26);
    EXPECT_EQ(reports[0].Text, Ansi("DLM::Ошибка доступа к внутреннему буферу драйвера."));

    Window.Answer = intptr_t(DataBlockWParam);
    EXPECT_TRUE(Buffer.Flush()); // takes item 999
    EXPECT_EQ(Pass(), std::vector<float>{2.0f});
    EXPECT_EQ(SentValue(index), 2.0f);
}

} // namespace
