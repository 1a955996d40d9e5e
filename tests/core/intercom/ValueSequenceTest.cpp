// The block's value sequence between the server's channel (the writer) and the plug-in's (the
// reader) over one block in memory: where the word lies, how the server moves it, what the
// plug-in takes while a write is in progress, after a server that never moves the word, and
// after one that died in the middle of a write.
#include "core/intercom/IntercomInterface.h"

#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int32_t Records = 2;
constexpr size_t WordAt = 1044; // slot 0's ValueSequence in the block

class TFakeClock : public platform::TClock {
public:
    uint32_t Tick = 5000;
    uint32_t TickCount() override { return Tick; }
    void Sleep(uint32_t ms) override { Tick += ms; }
    double Now() override { return 45000.0; }
};

class ValueSequenceTest : public testing::Test {
protected:
    void SetUp() override {
        platform::SetClock(&Clock);
        std::memset(Memory.data(), 0xA5, Memory.size()); // the creator owes every field it uses
        Plugin = TIntercomInterface::OverMemory(Memory.data(), Memory.size(),
                                                TIntercomInterface::TAttachMode::Create, Records);
        ASSERT_TRUE(Plugin->IsMapped());
        for (int32_t i = 0; i < Records; ++i) {
            TVariableInfo info{};
            info.Id.Set(100 + i);
            info.Value.Set(1.0f);
            ASSERT_TRUE(Plugin->StaticTags.Add(info));
        }
        ASSERT_TRUE(Plugin->DynamicTags.SetValue("LINK", false, 1.0f, 1.0));
        Server = TIntercomInterface::OverMemory(Memory.data(), Memory.size(),
                                                TIntercomInterface::TAttachMode::Open);
        ASSERT_TRUE(Server->IsMapped());
    }
    void TearDown() override { platform::SetClock(nullptr); }

    uint32_t Word() const {
        uint32_t word = 0;
        std::memcpy(&word, Memory.data() + WordAt, 4);
        return word;
    }
    void SetWord(uint32_t word) { std::memcpy(Memory.data() + WordAt, &word, 4); }

    // What the plug-in's passes take of the server's values now: the static Value and the
    // dynamic Value and Time, each or nothing.
    struct TTaken {
        bool Static, Dynamic, Time;
        float StaticValue, DynamicValue;
    };
    TTaken Take() const {
        TTaken taken{};
        double time = 0;
        taken.Static = Plugin->StaticTags.GetStableValue(0, taken.StaticValue);
        taken.Dynamic = Plugin->DynamicTags.GetStableValue(0, taken.DynamicValue);
        taken.Time = Plugin->DynamicTags.GetStableTime(0, time);
        return taken;
    }
    void ExpectTaken(float staticValue, float dynamicValue, const char* when) const {
        const TTaken taken = Take();
        EXPECT_TRUE(taken.Static && taken.Dynamic && taken.Time) << when;
        EXPECT_EQ(taken.StaticValue, staticValue) << when;
        EXPECT_EQ(taken.DynamicValue, dynamicValue) << when;
    }
    void ExpectNothingTaken(const char* when) const {
        const TTaken taken = Take();
        EXPECT_FALSE(taken.Static) << when;
        EXPECT_FALSE(taken.Dynamic) << when;
        EXPECT_FALSE(taken.Time) << when;
    }

    TFakeClock Clock;
    std::vector<uint8_t> Memory = std::vector<uint8_t>(BlockSize(Records));
    std::unique_ptr<TIntercomInterface> Plugin;
    std::unique_ptr<TIntercomInterface> Server;
};

TEST_F(ValueSequenceTest, TheWordIsSlotZerosAlignedWordAndStartsAtZero) {
    EXPECT_EQ(Plugin->ServerData.ValueSequenceWord(), Memory.data() + WordAt);
    EXPECT_EQ(Server->ServerData.ValueSequenceWord(), Memory.data() + WordAt);
    EXPECT_EQ(WordAt % 4, 0u);
    EXPECT_EQ(Word(), 0u);
    EXPECT_TRUE(Plugin->ValueSequence.IsAttached());
    EXPECT_FALSE(Plugin->ValueSequence.IsWriter());
    EXPECT_TRUE(Server->ValueSequence.IsWriter());
    // The server's writes leave the slot's other fields alone.
    SetServerSlot(0);
    Server->ServerData.SetProcessId(77);
    Server->ServerData.SetServerTransactionId(9);
    ASSERT_TRUE(Server->StaticTags.SetValue(0, 3.0f, 2.0));
    EXPECT_EQ(Plugin->ServerData.GetProcessId(), 77u);
    EXPECT_EQ(Plugin->ServerData.GetServerTransactionId(), 9);
    SetServerSlot(-1);
}

TEST_F(ValueSequenceTest, TheServerMakesTheWordOddWhileItWritesValuesAndEvenAfter) {
    ASSERT_TRUE(Server->StaticTags.SetValue(0, 3.0f, 2.0));
    EXPECT_EQ(Word(), 2u);
    ASSERT_TRUE(Server->DynamicTags.SetValue("link", true, 0.0f, 2.0));
    EXPECT_EQ(Word(), 4u);
    {
        intercom::TValueWriteScope write(&Server->ValueSequence);
        EXPECT_EQ(Word(), 5u);
        EXPECT_EQ(Server->ValueSequence.Current(), 5u);
    }
    EXPECT_EQ(Word(), 6u);
    // The plug-in's own writes (command states) never move it: one writer only.
    ASSERT_TRUE(Plugin->DynamicTags.SetValue("LINK", true, 2.0f, 3.0));
    ASSERT_TRUE(Plugin->StaticTags.StoreSent(0, 3.0f));
    { intercom::TValueWriteScope write(&Plugin->ValueSequence); }
    EXPECT_EQ(Word(), 6u);
}

// A field that straddles a cache line is stored in two parts; between them it holds still, half
// old and half new, for as long as the writer is held up there.
TEST_F(ValueSequenceTest, AValueIsTakenOnlyWhenNoWriteIsInProgress) {
    ASSERT_TRUE(Server->StaticTags.SetValue(0, 3.0f, 2.0));
    ASSERT_TRUE(Server->DynamicTags.SetValue("LINK", true, 0.0f, 2.0));
    ExpectTaken(3.0f, 0.0f, "after the writes");
    uint8_t* staticValue = Server->StaticTags.Address() + TDMLVariablesList::HeaderSize +
                           offsetof(TDMLVariable, Value);
    uint8_t* dynamicValue = Server->DynamicTags.Address() +
                            offsetof(TDynemicVariablesListLayout, Records) +
                            offsetof(TDynamicVariable, Value);
    uint8_t newStatic[4], newDynamic[4];
    intercom::StoreFloat32(newStatic, -123.456f);
    intercom::StoreFloat32(newDynamic, 2.0f);
    {
        intercom::TValueWriteScope write(&Server->ValueSequence);
        std::memcpy(staticValue, newStatic, 2);
        std::memcpy(dynamicValue + 2, newDynamic + 2, 2);
        ExpectNothingTaken("half written");
        Clock.Tick += intercom::StuckWriteMs - 1;
        ExpectNothingTaken("still half written just before the write counts as stuck");
        std::memcpy(staticValue + 2, newStatic + 2, 2);
        std::memcpy(dynamicValue, newDynamic, 2);
    }
    ExpectTaken(-123.456f, 2.0f, "after the write");
}

TEST_F(ValueSequenceTest, AServerThatNeverMovesTheWordIsReadAsBefore) {
    ASSERT_EQ(Word(), 0u);
    // An old server stores the values without the word.
    uint8_t* record = Server->StaticTags.Address() + TDMLVariablesList::HeaderSize;
    intercom::StoreFloat32(record + offsetof(TDMLVariable, Value), 8.5f);
    ExpectTaken(8.5f, 1.0f, "word 0");
}

TEST_F(ValueSequenceTest, AWriteLeftHalfDoneIsReadAsBeforeUntilANewServerMovesTheWord) {
    ASSERT_TRUE(Server->StaticTags.SetValue(0, 3.0f, 2.0));
    SetWord(7); // a server killed in the middle of a write
    ExpectNothingTaken("the write has only just begun");
    Clock.Tick += intercom::StuckWriteMs - 1;
    ExpectNothingTaken("one tick before the write counts as stuck");
    Clock.Tick += 1;
    ExpectTaken(3.0f, 1.0f, "stuck: read as before");
    ExpectTaken(3.0f, 1.0f, "stuck, a pass later");

    // A new server goes on from the next even number.
    Server.reset();
    Server = TIntercomInterface::OverMemory(Memory.data(), Memory.size(),
                                            TIntercomInterface::TAttachMode::Open);
    ASSERT_TRUE(Server->StaticTags.SetValue(0, 4.0f, 3.0));
    EXPECT_EQ(Word(), 10u);
    ExpectTaken(4.0f, 1.0f, "the new server's value");
    // Another write caught in progress is waited for again, not read as before at once.
    SetWord(11);
    ExpectNothingTaken("a new write in progress");
}

TEST_F(ValueSequenceTest, TheWordNeverComesBackToZero) {
    const struct {
        uint32_t Before, After;
    } cases[] = {
        {0xFFFFFFFEu, 2u}, // wraps past 0
        {0xFFFFFFFFu, 2u}, // left odd at the wrap
        {0xFFFFFFFCu, 0xFFFFFFFEu},
    };
    for (const auto& c : cases) {
        SetWord(c.Before);
        ASSERT_TRUE(Server->StaticTags.SetValue(1, 6.0f, 2.0));
        EXPECT_EQ(Word(), c.After) << c.Before;
        float value = 0;
        EXPECT_TRUE(Plugin->StaticTags.GetStableValue(1, value)) << c.Before;
        EXPECT_EQ(value, 6.0f) << c.Before;
    }
}

} // namespace
