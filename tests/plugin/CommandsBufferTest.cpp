// The command buffer: the kernel's data blocks of commands buffered with their tags' routing, one
// command per tag, old commands discarded, and batches posted to the shared queue one device at
// a time, at most 16 each.
#include "plugin/CommandsBuffer.h"
#include "tests/plugin/ExchangeFixtures.h"

#include "core/intercom/CommandQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace exchange;

namespace {

// Tag ids: 1000 × device + n for P's devices 1 and 2, 5000 + n for Q's device 1; n in 0..29.
int32_t TagOf(const std::string& prefix, int32_t device, int32_t n) {
    return (prefix == "P" ? 1000 * device : 5000) + n;
}

class CommandsBuffer : public testing::Test, protected TTestInstance {
protected:
    void SetUp() override {
        std::vector<TVariableInfo> kernel;
        for (int32_t n = 0; n < 30; ++n) {
            for (int32_t device : {1, 2}) {
                kernel.push_back(MakeInfo(TagOf("P", device, n), "P" + std::to_string(n),
                                          "P: DEVICE=" + std::to_string(device) +
                                              "; ADDRESS=" + std::to_string(n)));
            }
            kernel.push_back(
                MakeInfo(TagOf("Q", 1, n), "Q" + std::to_string(n), "Q: seg" + std::to_string(n)));
        }
        LoadKernel(kernel);
        ASSERT_TRUE(Tags.BindPrefix("P"));
        ASSERT_TRUE(Tags.BindPrefix("Q"));
        Tags.RebuildIdIndex();
        Queue.Attach(Memory.data(), true);
    }
    void TearDown() override { LoadKernel({}); }

    // A data block of commands (tag id, value); Value2 is -value.
    static std::vector<uint8_t> Block(const std::vector<std::pair<int32_t, float>>& commands) {
        std::vector<uint8_t> block(DataBlockSize(int32_t(commands.size())));
        auto* header = reinterpret_cast<TDataBlockHeader*>(block.data());
        header->DriverId.Set(TestDriverId);
        header->Count.Set(int32_t(commands.size()));
        for (size_t i = 0; i < commands.size(); ++i) {
            TDataBlockItem* item = DataBlockItemAt(block.data(), int32_t(i));
            item->TagId.Set(commands[i].first);
            item->Value.Set(commands[i].second);
            item->Value2.Set(-commands[i].second);
            item->TimeOfDay.Set(1000 + int32_t(i));
            item->Day.Set(739000);
        }
        return block;
    }
    bool Add(const std::vector<std::pair<int32_t, float>>& commands) {
        const std::vector<uint8_t> block = Block(commands);
        return Buffer.AddFromBlock(block.data(), int32_t(commands.size()));
    }
    std::vector<int32_t> BufferedIds() const {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < Buffer.Count(); ++i) {
            ids.push_back(Buffer.Command(i)->TagId);
        }
        return ids;
    }
    // The tag ids of the queue's batch.
    std::vector<int32_t> QueuedIds() {
        TCommandsListLayout copy{};
        EXPECT_TRUE(Queue.Snapshot(copy));
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < copy.UsedCount(); ++i) {
            ids.push_back(copy.Commands[i].TagId.Get());
        }
        return ids;
    }

    TRecordingReporter Reporter;
    TDRVVariableList Tags{&Reporter};
    TCommandsBuffer Buffer{Tags};
    std::vector<uint8_t> Memory = std::vector<uint8_t>(TCommandsList::SectionSize);
    TCommandsList Queue{true};
};

TEST_F(CommandsBuffer, BlockItemsAreBufferedWithTheirTagsRouting) {
    EXPECT_TRUE(Add({{TagOf("P", 2, 7), 1.5f}, {TagOf("Q", 1, 3), 4.0f}}));
    ASSERT_EQ(Buffer.Count(), 2);
    const TBufferedCommand* p = Buffer.Command(0);
    EXPECT_EQ(p->TagId, TagOf("P", 2, 7));
    EXPECT_EQ(p->Routing.Prefix.Get(), "P");
    EXPECT_EQ(p->Routing.DeviceAddress.Get(), 2);
    EXPECT_EQ(p->Routing.Address.Get(), 7);
    EXPECT_EQ(p->Value, 1.5f);
    EXPECT_EQ(p->Value2, -1.5f);
    EXPECT_EQ(p->TimeOfDay, 1000);
    EXPECT_EQ(p->Day, 739000);
    const TBufferedCommand* q = Buffer.Command(1);
    EXPECT_EQ(q->Routing.Segment.Get(), "seg3");
    EXPECT_EQ(q->Routing.DeviceAddress.Get(), -1);
    EXPECT_EQ(q->TimeOfDay, 1001);
}

TEST_F(CommandsBuffer, UnboundTagFailsTheBlockButTheOthersAreBuffered) {
    EXPECT_FALSE(Add({{TagOf("P", 1, 1), 1.0f}, {424242, 2.0f}, {TagOf("P", 1, 2), 3.0f}}));
    EXPECT_EQ(BufferedIds(), (std::vector<int32_t>{TagOf("P", 1, 1), TagOf("P", 1, 2)}));
    EXPECT_TRUE(Buffer.AddFromBlock(nullptr, 3));
    const std::vector<uint8_t> block = Block({{TagOf("P", 1, 3), 1.0f}});
    EXPECT_TRUE(Buffer.AddFromBlock(block.data(), 0));
    EXPECT_EQ(Buffer.Count(), 2);
}

TEST_F(CommandsBuffer, SecondCommandForATagReplacesTheFirst) {
    ASSERT_TRUE(Add({{TagOf("P", 1, 1), 1.0f}, {TagOf("P", 1, 2), 2.0f}}));
    ASSERT_TRUE(Add({{TagOf("P", 1, 1), 9.0f}}));
    EXPECT_EQ(BufferedIds(), (std::vector<int32_t>{TagOf("P", 1, 2), TagOf("P", 1, 1)}));
    EXPECT_EQ(Buffer.Command(1)->Value, 9.0f);
    // Within one block too: the later item wins.
    ASSERT_TRUE(Add({{TagOf("Q", 1, 0), 1.0f}, {TagOf("Q", 1, 0), 2.0f}}));
    EXPECT_EQ(Buffer.Count(), 3);
    EXPECT_EQ(Buffer.Command(2)->Value, 2.0f);
}

// A burst of writes to different tags is kept whole, up to MaxKept; one more is not lost
// silently: it is handed to the driver thread to be failed. A merged write keeps the tag's value
// from before the first write it replaces.
TEST_F(CommandsBuffer, BurstIsKeptUpToTheLimitAndOneMoreIsRefusedVisibly) {
    ASSERT_TRUE(Add({{TagOf("P", 1, 0), 1.0f}}));
    for (int32_t n = 1; n < TCommandsBuffer::MaxKept; ++n) {
        auto* command = new TBufferedCommand;
        command->TagId = 100000 + n;
        Buffer.AddReplacing(command);
    }
    ASSERT_EQ(Buffer.Count(), TCommandsBuffer::MaxKept);
    EXPECT_TRUE(Buffer.TakeRefused().empty());

    // Another tag: refused, and the kernel's call still succeeds.
    ASSERT_TRUE(Add({{TagOf("Q", 1, 3), 5.0f}}));
    EXPECT_EQ(Buffer.LockedCount(), TCommandsBuffer::MaxKept);
    const std::vector<TBufferedCommand> refused = Buffer.TakeRefused();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].TagId, TagOf("Q", 1, 3));
    EXPECT_EQ(refused[0].Value, 5.0f);
    EXPECT_EQ(refused[0].Value2, -5.0f);
    EXPECT_EQ(refused[0].Routing.Prefix.Get(), "Q");
    EXPECT_TRUE(Buffer.TakeRefused().empty());

    // A tag already buffered is merged, whatever the count: the first write's old value stays.
    ASSERT_TRUE(Add({{TagOf("P", 1, 0), 9.0f}}));
    EXPECT_TRUE(Buffer.TakeRefused().empty());
    ASSERT_EQ(Buffer.Count(), TCommandsBuffer::MaxKept);
    const TBufferedCommand* merged = Buffer.Command(Buffer.Count() - 1);
    EXPECT_EQ(merged->TagId, TagOf("P", 1, 0));
    EXPECT_EQ(merged->Value, 9.0f);
    EXPECT_EQ(merged->Value2, -1.0f);

    // Nothing buffered is ever discarded to make room.
    EXPECT_EQ(Buffer.Command(0)->TagId, 100001);
}

TEST_F(CommandsBuffer, PostedRecordCarriesTheRoutingAndBothValues) {
    ASSERT_TRUE(Add({{TagOf("P", 2, 7), 1.5f}}));
    ASSERT_TRUE(Buffer.MoveToShared(&Queue));
    EXPECT_EQ(Buffer.Count(), 0);
    TCommandsListLayout copy{};
    ASSERT_TRUE(Queue.Snapshot(copy));
    EXPECT_EQ(copy.State, CommandIdle); // the caller commits
    EXPECT_EQ(copy.UsedCount(), 1);
    EXPECT_EQ(copy.DeviceName.Get(), "P");
    EXPECT_EQ(copy.DeviceAddress.Get(), 2);
    const TCommandRecord& record = copy.Commands[0];
    EXPECT_EQ(record.TagId.Get(), TagOf("P", 2, 7));
    EXPECT_EQ(record.DeviceName.Get(), "P");
    EXPECT_EQ(record.DeviceAddress.Get(), 2);
    EXPECT_EQ(record.Address.Get(), 7);
    EXPECT_EQ(record.Segment.Get(), "");
    EXPECT_EQ(record.Value.Get(), 1.5f);
    EXPECT_EQ(record.Value2.Get(), -1.5f);
}

struct TPostCase {
    const char* Name;
    std::vector<std::pair<std::string, int32_t>> Commands; // (prefix, device), in buffer order
    std::vector<std::vector<int32_t>> Batches;             // indexes into Commands per post
};

// Each post takes the oldest commands up to the first one of another device (prefix or device
// address), at most 16; the server finishes each batch before the next post.
TEST_F(CommandsBuffer, EachPostCarriesTheOldestCommandsOfOneDevice) {
    std::vector<std::pair<std::string, int32_t>> twenty(20, {"P", 1});
    std::vector<int32_t> first16;
    for (int32_t i = 0; i < 16; ++i) {
        first16.push_back(i);
    }
    const std::vector<TPostCase> cases = {
        {"P P Q P", {{"P", 1}, {"P", 1}, {"Q", 1}, {"P", 1}}, {{0, 1}, {2}, {3}}},
        {"P1 P1 P2 Q1 P1",
         {{"P", 1}, {"P", 1}, {"P", 2}, {"Q", 1}, {"P", 1}},
         {{0, 1}, {2}, {3}, {4}}},
        {"P1 P2 P1", {{"P", 1}, {"P", 2}, {"P", 1}}, {{0}, {1}, {2}}},
        {"20 commands of one device", twenty, {first16, {16, 17, 18, 19}}},
    };
    for (const TPostCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Buffer.FreeAll();
        std::vector<int32_t> ids;
        for (size_t i = 0; i < c.Commands.size(); ++i) {
            const auto& [prefix, device] = c.Commands[i];
            ids.push_back(TagOf(prefix, device, int32_t(i)));
            TBufferedCommand* command = new TBufferedCommand;
            command->TagId = ids.back();
            command->Routing = Tags.FindById(ids.back())->Routing;
            command->Value = float(i);
            Buffer.AddReplacing(command);
        }
        for (const std::vector<int32_t>& batch : c.Batches) {
            Queue.Reset();
            ASSERT_TRUE(Buffer.MoveToShared(&Queue));
            std::vector<int32_t> expected;
            for (int32_t i : batch) {
                expected.push_back(ids[size_t(i)]);
            }
            EXPECT_EQ(QueuedIds(), expected);
            const auto& [prefix, device] = c.Commands[size_t(batch.front())];
            EXPECT_EQ(Queue.GetDeviceName(), prefix);
            EXPECT_EQ(Queue.GetDeviceAddress(), prefix == "Q" ? -1 : device);
        }
        EXPECT_EQ(Buffer.Count(), 0);
        Queue.Reset();
        EXPECT_FALSE(Buffer.MoveToShared(&Queue)); // nothing left
    }
}

TEST_F(CommandsBuffer, NothingMovesWhileTheQueueIsBusy) {
    ASSERT_TRUE(Add({{TagOf("P", 1, 1), 1.0f}}));
    for (uint8_t state : {CommandPosted, CommandTaken, CommandDone}) {
        SCOPED_TRACE(int(state));
        Queue.Reset();
        Queue.SetState(state);
        EXPECT_FALSE(Buffer.MoveToShared(&Queue));
        EXPECT_EQ(Queue.GetState(), state);
    }
    Queue.Reset();
    TCommandRecord left{};
    left.TagId.Set(77);
    ASSERT_TRUE(Queue.Add(left)); // not yet reset by the plug-in
    EXPECT_FALSE(Buffer.MoveToShared(&Queue));
    EXPECT_EQ(QueuedIds(), std::vector<int32_t>{77});
    EXPECT_FALSE(Buffer.MoveToShared(nullptr));
    TCommandsList unmapped(true);
    EXPECT_FALSE(Buffer.MoveToShared(&unmapped));
    EXPECT_EQ(Buffer.Count(), 1); // still there for the next post

    Queue.Reset();
    EXPECT_TRUE(Buffer.MoveToShared(&Queue));
    Queue.Reset();
    Queue.SetDeviceName("STALE");
    EXPECT_FALSE(Buffer.MoveToShared(&Queue)); // empty buffer: the queue is left reset
    EXPECT_EQ(Queue.GetDeviceName(), "");
    EXPECT_EQ(Queue.GetDeviceAddress(), -1);
}

} // namespace
