// Values the server writes while the plug-in reads them, between two real processes: a peer
// alternates two values in a static and a dynamic record whose Value straddles a cache line.
// A plain load may return half of one and half of the other; the stable reads, and so the static
// pass and the dynamic exchange, never hand such a mix on.
//
// The peer writes as the server does, inside writes of the block's value sequence, every
// WriterPeriodUs microseconds (thousands of times more often than a server writes one tag, once
// per poll) or back to back without pause. Reads that merely agree hold only against a writer
// that leaves a value in place longer than the reads take; against one that stores back to back
// the memory is in transition most of the time and only the sequence word tells a whole value.
#include "plugin/ReceivedBuffer.h"
#include "plugin/TagBinding.h"
#include "tests/plugin/ExchangeFixtures.h"
#include "tests/plugin/TornValues.h"

#include "core/intercom/IntercomInterface.h"
#include "platform/Process.h"
#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using namespace exchange;

namespace {

constexpr int32_t Records = 64; // the strides 777 and 1029 reach every offset within a line
constexpr uint32_t WriterMs = 2500;
constexpr uint32_t PlainPhaseMs = 1000;
constexpr int32_t WriterPeriodUs = 50;

class TornValues : public testing::Test, protected TTestInstance {
protected:
    void TearDown() override {
        if (Peer != 0) {
            int code = 0;
            if (!platform::WaitProcess(Peer, 0, &code)) {
                platform::KillProcess(Peer);
                platform::WaitProcess(Peer, 5000, &code);
            }
        }
    }

    // A record index whose Value splits across a line as evenly as possible.
    template <class TAddress> static int32_t Straddling(TAddress address) {
        int32_t best = -1;
        for (int32_t i = 0; i < Records; ++i) {
            const int32_t split = torn::SplitAt(address(i));
            if (split == 2) {
                return i;
            }
            if (split != 0 && best < 0) {
                best = i;
            }
        }
        return best;
    }

    void Race(int32_t writerPeriodUs);

    uint32_t Peer = 0;
};

// The race: the peer alternates the two values every writerPeriodUs microseconds (0: back to
// back) for WriterMs while this process reads them, first directly, then through the static
// pass and the dynamic exchange.
void TornValues::Race(int32_t writerPeriodUs) {
    const std::string name = "Torn" + std::to_string(platform::GetCurrentProcessId()) + "-" +
                             std::to_string(writerPeriodUs) + ".dat";
    auto channel = TIntercomInterface::Create(name, Records);
    ASSERT_TRUE(channel->IsMapped());
    for (int32_t i = 0; i < Records; ++i) {
        ASSERT_TRUE(channel->StaticTags.Add(
            MakeInfo(i, "S" + std::to_string(i), "P: s" + std::to_string(i), torn::ValueA)));
        ASSERT_TRUE(
            channel->DynamicTags.SetValue("D" + std::to_string(i), false, torn::ValueA, 1.0));
    }
    const int32_t staticIndex =
        Straddling([&](int32_t i) { return torn::StaticValueAddress(*channel, i); });
    const int32_t dynamicIndex =
        Straddling([&](int32_t i) { return torn::DynamicValueAddress(*channel, i); });
    ASSERT_GE(staticIndex, 0);
    ASSERT_GE(dynamicIndex, 0);
    TDynamicVariable resolved{};
    ASSERT_TRUE(channel->DynamicTags.GetRecord(dynamicIndex, resolved));
    resolved.Info.Id.Set(500);
    ASSERT_TRUE(channel->DynamicTags.PutRecord(dynamicIndex, resolved));

    ASSERT_TRUE(platform::StartProcess(PLUGIN_EXCHANGE_PEER,
                                       {"torn-writer", name, std::to_string(staticIndex),
                                        std::to_string(dynamicIndex), std::to_string(WriterMs),
                                        std::to_string(writerPeriodUs)},
                                       &Peer));
    const uint8_t* staticValue = torn::StaticValueAddress(*channel, staticIndex);
    const uint8_t* dynamicValue = torn::DynamicValueAddress(*channel, dynamicIndex);
    const uint32_t start = platform::GetTickCount();
    // Wait (bounded) until the writer runs.
    bool started = false;
    while (!started && platform::TicksSince(start) < 5000) {
        started = intercom::LoadFloat32(staticValue) != torn::ValueA;
        platform::Sleep(1);
    }
    ASSERT_TRUE(started) << "the writer did not start";

    // Phase 1: plain loads against stable reads of the same fields.
    int64_t plainReads = 0, plainMixes = 0, stableReads = 0, stableMixes = 0, unstable = 0;
    const uint32_t phase1 = platform::GetTickCount();
    while (platform::TicksSince(phase1) < PlainPhaseMs) {
        for (int i = 0; i < 1000; ++i) {
            plainReads += 2;
            plainMixes += !torn::IsOneOfThem(intercom::LoadFloat32(staticValue));
            plainMixes += !torn::IsOneOfThem(intercom::LoadFloat32(dynamicValue));
            float value = 0;
            if (channel->StaticTags.GetStableValue(staticIndex, value)) {
                ++stableReads;
                stableMixes += !torn::IsOneOfThem(value);
            } else {
                ++unstable;
            }
            if (channel->DynamicTags.GetStableValue(dynamicIndex, value)) {
                ++stableReads;
                stableMixes += !torn::IsOneOfThem(value);
            } else {
                ++unstable;
            }
        }
    }
    std::cout << "plain loads: " << plainReads << ", mixed: " << plainMixes
              << "; stable reads: " << stableReads << ", mixed: " << stableMixes
              << ", gave up: " << unstable << "\n";
    RecordProperty("PlainMixes", std::to_string(plainMixes));
    EXPECT_EQ(stableMixes, 0);
    EXPECT_GT(stableReads, 0);

    // Phase 2: the static pass and the dynamic exchange hand only whole values to the kernel
    // and mark only whole values sent.
    TRecordingReporter reporter;
    TKernelWindow window;
    TReceivedBuffer buffer(window.Handle, DataBlockMessage, TestDriverId, &reporter);
    TDynamicTagList dynamic(&reporter);
    int64_t delivered = 0, deliveredMixes = 0, sentMixes = 0;
    while (platform::TicksSince(start) < WriterMs + 200 && platform::IsProcessAlive(Peer)) {
        window.Clear();
        EXPECT_TRUE(buffer.CollectStatic(channel->StaticTags));
        EXPECT_TRUE(dynamic.Exchange(channel->DynamicTags, buffer));
        EXPECT_TRUE(buffer.Flush());
        for (const TDelivered& item : window.Items()) {
            ++delivered;
            deliveredMixes += !torn::IsOneOfThem(item.Value);
        }
        TDMLVariable record;
        ASSERT_TRUE(channel->StaticTags.GetRecord(staticIndex, record));
        sentMixes += !torn::IsOneOfThem(record.SentValue.Get());
    }
    std::cout << "delivered: " << delivered << ", mixed: " << deliveredMixes << "\n";
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(deliveredMixes, 0);
    EXPECT_EQ(sentMixes, 0);

    int code = -1;
    ASSERT_TRUE(platform::WaitProcess(Peer, 10000, &code));
    Peer = 0;
    EXPECT_EQ(code, 0);
}

TEST_F(TornValues, StableReadsNeverReturnAMixOfTwoWrites) {
    Race(WriterPeriodUs);
}

// A writer that stores back to back keeps the field in transition most of the time: agreeing
// reads prove nothing against it, the server's sequence word does.
TEST_F(TornValues, StableReadsNeverReturnAMixOfBackToBackWrites) {
    Race(0);
}

} // namespace
