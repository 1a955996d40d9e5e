// Binding of kernel variables by the devices' routing prefixes against the Veddomir stand-in, the
// id index, and the dynamic tags' resolution and exchange with a kernel window.
#include "plugin/TagBinding.h"
#include "plugin/ReceivedBuffer.h"
#include "tests/plugin/ExchangeFixtures.h"

#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/errors/ErrorTexts.h"
#include "core/intercom/DynamicTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace exchange;

namespace {

// Each test binds against a fresh list, and its reports go to Reporter so that Taken() can check
// them. TearDown loads an empty kernel database, so no test's tags are left for the next one.
class TagBinding : public testing::Test, protected TTestInstance {
protected:
    void TearDown() override { LoadKernel({}); }

    // Prefixes are added as given, in order. Empty strings, case variants and repeats each become
    // a device of their own, which is what the binding cases rely on.
    void AddDevices(const std::vector<std::string>& prefixes) {
        for (const std::string& prefix : prefixes) {
            Driver.Devices->AddNewDevice()->Device->RoutingPrefix = prefix;
        }
    }

    // Keys come back in table order, which the cases treat as key order. A key has the form
    // prefix:device:address:segment, with -1 for a missing device or address (e.g.
    // "B:-1:-1:ifInOctets.2").
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (int32_t i = 0; i < Tags.Count(); ++i) {
            keys.push_back(Tags.Tag(i)->Key);
        }
        return keys;
    }

    TDriver Driver;
    TRecordingReporter Reporter;
    TDRVVariableList Tags{&Reporter};
};

// The kernel's database of the binding cases: two tags in each of the domains A, B and PLC.
std::vector<TVariableInfo> ThreeDomains() {
    // Tag 4 is written in lower case with spaces, yet the cases expect it as "A:1:2:". This shows
    // that routing text is normalised before keys are made.
    return {MakeInfo(1, "A_ONE", "A: DEVICE=1; ADDRESS=1"),
            MakeInfo(2, "PLC_ONE", "PLC: DEVICE=2; ADDRESS=7"),
            MakeInfo(3, "B_ONE", "B: ROUTING=ifInOctets.2"),
            MakeInfo(4, "A_TWO", "a : device = 1 ; address = 2"),
            MakeInfo(5, "B_TWO", "B: sysUpTime.0"),
            MakeInfo(6, "PLC_TWO", "PLC: DEVICE=2; ADDRESS=8")};
}

struct TBindCase {
    const char* Name;
    std::vector<std::string> Devices;
    bool Result;
    std::string PrefixList;
    std::vector<std::string> Keys; // the table in key order
    std::vector<int32_t> Codes;    // what was reported
};

// The expected values give these rules. A prefix repeated in another letter case is bound and
// listed once. An empty prefix is reported as -3 and skipped, but the result stays true. A prefix
// with no domain makes the result false, yet it is still listed and the other prefixes are still
// bound.
TEST_F(TagBinding, DevicePrefixesAreBoundOnceEachAndListed) {
    const std::string emptyPrefix =
        Ansi("Устройству приписан пустой префикс или такого префикса нет в базе тегов.");
    const std::vector<TBindCase> cases = {
        {"same prefix twice", {"PLC", "plc"}, true, "PLC:", {"PLC:2:7:", "PLC:2:8:"}, {}},
        {"two prefixes",
         {"A", "B"},
         true,
         "A::B:",
         {"A:1:1:", "A:1:2:", "B:-1:-1:ifInOctets.2", "B:-1:-1:sysUpTime.0"},
         {}},
        {"empty prefix",
         {"", "B"},
         true,
         "B:",
         {"B:-1:-1:ifInOctets.2", "B:-1:-1:sysUpTime.0"},
         {-3}},
        {"prefix without a domain",
         {"A", "MISSING", "PLC"},
         false,
         "A::MISSING::PLC:",
         {"A:1:1:", "A:1:2:", "PLC:2:7:", "PLC:2:8:"},
         {}},
        {"no devices", {}, true, "", {}, {}},
    };
    // Each case reloads the kernel and frees devices and tags first, so no case sees another's
    // table. The per-case code lists also depend on Taken() returning only reports made since its
    // last call.
    for (const TBindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        LoadKernel(ThreeDomains());
        Driver.Devices->FreeAll();
        Tags.FreeAll();
        AddDevices(c.Devices);
        // Seeded with junk so that the expected lists prove the call replaces the string rather
        // than appending to it.
        std::string prefixList = "left over";
        EXPECT_EQ(BindDevicePrefixes(*Driver.Devices, Tags, &Reporter, prefixList), c.Result);
        EXPECT_EQ(prefixList, c.PrefixList);
        EXPECT_EQ(Keys(), c.Keys);
        std::vector<int32_t> codes;
        for (const TReport& report : Reporter.Taken()) {
            codes.push_back(report.Code);
            if (report.Code == -3) {
                EXPECT_EQ(report.Text, emptyPrefix);
            }
        }
        EXPECT_EQ(codes, c.Codes);
    }
}

// BindPrefix trims and upper-cases the prefix (" plc " binds "PLC"). The segment keeps its case. A
// routing without DEVICE/ADDRESS gives -1 for both. FindById is used only after RebuildIdIndex.
TEST_F(TagBinding, BoundEntryCarriesRoutingAndName) {
    LoadKernel({MakeInfo(40, "LEVEL", " plc : DEVICE=3; ADDRESS=12"),
                MakeInfo(41, "OCTETS", "PLC: ROUTING=ifInOctets.2")});
    ASSERT_TRUE(Tags.BindPrefix(" plc "));
    Tags.RebuildIdIndex();
    const TBoundTag* level = Tags.FindById(40);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->TagName, "LEVEL");
    EXPECT_EQ(level->Prefix(), "PLC");
    EXPECT_EQ(level->DeviceAddress(), 3);
    EXPECT_EQ(level->Address(), 12);
    EXPECT_EQ(level->Segment(), "");
    const TBoundTag* octets = Tags.FindById(41);
    ASSERT_NE(octets, nullptr);
    EXPECT_EQ(octets->Segment(), "ifInOctets.2"); // the letter case as written
    EXPECT_EQ(octets->DeviceAddress(), -1);
    EXPECT_EQ(octets->Address(), -1);
    EXPECT_FALSE(Tags.BindPrefix("   "));
    EXPECT_FALSE(Tags.BindPrefix("NONE"));
}

// SECOND normalises to the same routing as FIRST, so only the first in database order is bound
// (count 2, not 3). The report names the dropped tag before the kept one, after the -2 text.
TEST_F(TagBinding, DuplicateRoutingIsReportedWithBothNamesAndNotBound) {
    LoadKernel({MakeInfo(10, "FIRST", "PLC: DEVICE=1; ADDRESS=5"),
                MakeInfo(11, "SECOND", "plc : device = 1 ; address = 5"),
                MakeInfo(12, "THIRD", "PLC: DEVICE=1; ADDRESS=6")});
    ASSERT_TRUE(Tags.BindPrefix("PLC"));
    Tags.RebuildIdIndex();
    EXPECT_EQ(Tags.Count(), 2);
    EXPECT_EQ(Tags.FindById(11), nullptr);
    ASSERT_NE(Tags.FindById(10), nullptr);
    const std::vector<TReport> reports = Reporter.Taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Code, -2);
    EXPECT_EQ(reports[0].Text, GetErrorText(-2, 11) + " ( SECOND/FIRST )");
}

// PLC_BAD (DEVICE without ADDRESS) and PLC_PORT are each reported as -25. OTHER_BAD carries the
// same fault but is never looked at, because only PLC is bound. The expected text fills the tag
// name into the %s of the template.
TEST_F(TagBinding, RoutingErrorsAreReportedOnlyForTheBoundPrefix) {
    LoadKernel({MakeInfo(1, "PLC_BAD", "PLC: DEVICE=1"), MakeInfo(2, "PLC_OK", "PLC: x.1"),
                MakeInfo(3, "PLC_PORT", "PLC: PORT=3"),
                MakeInfo(4, "OTHER_BAD", "OTHER: DEVICE=1")});
    ASSERT_TRUE(Tags.BindPrefix("PLC"));
    EXPECT_EQ(Keys(), std::vector<std::string>{"PLC:-1:-1:x.1"});
    const std::string text = Ansi("DLM::Тег %s содержит ошибку в строке роутинга.");
    const std::vector<TReport> reports = Reporter.Taken();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].Code, -25);
    EXPECT_EQ(reports[0].Text,
              text.substr(0, text.find("%s")) + "PLC_BAD" + text.substr(text.find("%s") + 2));
    EXPECT_EQ(reports[1].Code, -25);
    EXPECT_NE(reports[1].Text.find("PLC_PORT"), std::string::npos);
}

// Key order here is "P:-1:-1:n", "P:1:1:", "P:1:2:", "P:2:1:", "P:3:2:", because '-' sorts before
// digits. So SEVEN_A precedes SEVEN_B, and EIGHT_A precedes EIGHT_B. The index keeps three ids: 7,
// 8 and -4.
TEST_F(TagBinding, IdIndexKeepsTheFirstEntryOfAnIdInTableOrder) {
    // Ids 7 and 8 each appear twice with different routing; table order is key order.
    LoadKernel({MakeInfo(7, "SEVEN_B", "P: DEVICE=2; ADDRESS=1"),
                MakeInfo(7, "SEVEN_A", "P: DEVICE=1; ADDRESS=1"),
                MakeInfo(8, "EIGHT_A", "P: DEVICE=1; ADDRESS=2"),
                MakeInfo(8, "EIGHT_B", "P: DEVICE=3; ADDRESS=2"), MakeInfo(-4, "NEG", "P: n")});
    ASSERT_TRUE(Tags.BindPrefix("P"));
    ASSERT_EQ(Tags.Count(), 5);
    Tags.RebuildIdIndex();
    EXPECT_EQ(Tags.IdIndex->Count(), 3);
    const struct {
        int32_t Id;
        const char* Name; // null: not found
    } lookups[] = {{7, "SEVEN_A"}, {8, "EIGHT_A"}, {-4, "NEG"}, {9, nullptr}, {0, nullptr}};
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(lookup.Id);
        const TBoundTag* tag = Tags.FindById(lookup.Id);
        if (lookup.Name == nullptr) {
            EXPECT_EQ(tag, nullptr);
        } else {
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->TagName, lookup.Name);
        }
    }
    // Rebuilding starts again from the table as it is; an index beyond the table finds nothing.
    Tags.AtFree(Tags.Count() - 1); // "P:3:2:" (EIGHT_B) is last in key order
    Tags.AtFree(Tags.Count() - 1); // then "P:2:1:" (SEVEN_B)
    // EIGHT_A is still in the table, so id 8 is still found even without a rebuild.
    EXPECT_NE(Tags.FindById(8), nullptr);
    Tags.FreeAll();
    EXPECT_EQ(Tags.FindById(7), nullptr);
    Tags.RebuildIdIndex();
    EXPECT_EQ(Tags.IdIndex->Count(), 0);
}

// Unlike BindPrefix, this lookup neither trims nor changes case: "plc" fails where BindPrefix("
// plc ") succeeded. VariableCount 2 counts PLC_ONE and PLC_TWO.
TEST_F(TagBinding, FindRoutingDomainComparesTheNameExactly) {
    LoadKernel(ThreeDomains());
    TRoutingDomainInfo info{};
    ASSERT_TRUE(FindRoutingDomain("PLC", info));
    EXPECT_EQ(info.DomainName.Get(), "PLC");
    EXPECT_EQ(info.VariableCount.Get(), 2);
    EXPECT_FALSE(FindRoutingDomain("plc", info));
    EXPECT_FALSE(FindRoutingDomain("", info));
}

// ---- dynamic tags ---------------------------------------------------------------------------

class DynamicTags : public TagBinding {
protected:
    // Section is laid over the fixture's own Memory. Tests that need a clean section attach it
    // again.
    void SetUp() override {
        Section.Attach(Memory.data(), true);
        Buffer.BusyTimeoutMs = 100;
    }

    // A record resolved with this kernel id and dead band.
    int32_t AddResolved(const std::string& name, int32_t id, float deadBand, float value) {
        // Relies on SetValue appending a new name as the last record. The id and dead band are
        // then written through a read-modify-write of that record.
        EXPECT_TRUE(Section.SetValue(name, false, value, 45000.0));
        const int32_t index = Section.Count() - 1;
        TDynamicVariable record{};
        EXPECT_TRUE(Section.GetRecord(index, record));
        record.Info.Id.Set(id);
        record.Info.DeadBand.Set(deadBand);
        EXPECT_TRUE(Section.PutRecord(index, record));
        return index;
    }

    // The values the kernel received in this cycle's exchange.
    std::vector<float> Cycle() {
        // Clears the window first, so the result holds only this cycle's deliveries, in the order
        // the kernel got them.
        Window.Clear();
        EXPECT_TRUE(Dynamic.Exchange(Section, Buffer));
        EXPECT_TRUE(Buffer.Flush());
        std::vector<float> values;
        for (const TDelivered& item : Window.Items()) {
            values.push_back(item.Value);
        }
        return values;
    }

    // Sized to SectionSize so that Section can be attached over it. The dead-band cases reattach
    // it to start from an empty section.
    std::vector<uint8_t> Memory = std::vector<uint8_t>(TDynemicVariablesList::SectionSize);
    TDynemicVariablesList Section{true};
    TKernelWindow Window;
    TReceivedBuffer Buffer{Window.Handle, DataBlockMessage, TestDriverId, &Reporter};
    TDynamicTagList Dynamic{&Reporter};
};

// Resolution ignores case: "link_a" takes the kernel's name LINK_A, id 50 and dead band 0.25. An
// unknown name is marked DynamicIdUnknown and reported once, upper-cased, with code 0. A record
// that already has an id keeps it.
TEST_F(DynamicTags, ResolveAllFillsKnownNamesAndMarksUnknownOnes) {
    TVariableInfo known = MakeInfo(50, "LINK_A", "K: x", 0, 0.25f);
    LoadKernel({known});
    ASSERT_TRUE(Section.SetValue("link_a", false, 0, 1.0));
    ASSERT_TRUE(Section.SetValue("unknown_x", false, 0, 1.0));
    AddResolved("ALREADY", 77, 0, 0); // resolved before: left alone
    Dynamic.ResolveAll(Section);

    TDynamicVariable record{};
    ASSERT_TRUE(Section.GetRecord(0, record));
    EXPECT_EQ(record.Info.Id.Get(), 50);
    EXPECT_EQ(record.Info.DeadBand.Get(), 0.25f);
    EXPECT_EQ(record.Name.Get(), "LINK_A");
    ASSERT_TRUE(Section.GetRecord(1, record));
    EXPECT_EQ(record.Info.Id.Get(), DynamicIdUnknown);
    ASSERT_TRUE(Section.GetRecord(2, record));
    EXPECT_EQ(record.Info.Id.Get(), 77);

    const std::vector<TReport> reports = Reporter.Taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Code, 0);
    EXPECT_EQ(reports[0].Text, Ansi("Динамический тег UNKNOWN_X не описан в базе Vantorelix."));

    // An unknown name is never sent; a second resolution does not ask again.
    Dynamic.ResolveAll(Section);
    EXPECT_TRUE(Reporter.Taken().empty());
    // Two zeros: link_a and ALREADY, whose values are both 0. The unknown record sends nothing.
    EXPECT_EQ(Cycle(), (std::vector<float>{0.0f, 0.0f}));
}

struct TDeadBandCase {
    float DeadBand;
    float First;
    float Second;
    bool SecondSent;
};

TEST_F(DynamicTags, ExchangeSendsTheFirstValueThenChangesOfAtLeastTheDeadBand) {
    const TDeadBandCase cases[] = {
        {0.1f, 1.0f, 1.05f, false},  {0.1f, 1.0f, 1.2f, true}, {0.0f, 1.0f, 1.0f, false},
        {0.0f, 1.0f, 1.0001f, true}, {0.5f, 2.0f, 1.0f, true}, {0.5f, 2.0f, 1.75f, false},
    };
    int32_t id = 100;
    for (const TDeadBandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DeadBand << ": " << c.First << " -> " << c.Second);
        // Freeing the list and reattaching the section gives each case a fresh record with a new
        // id (101 to 106). This way no case compares against another's last sent value.
        Dynamic.FreeAll();
        Section.Attach(Memory.data(), true);
        AddResolved("TAG", ++id, c.DeadBand, c.First);
        EXPECT_EQ(Cycle(), std::vector<float>{c.First});
        ASSERT_TRUE(Section.SetValue("TAG", true, c.Second, 45001.0));
        EXPECT_EQ(Cycle(), c.SecondSent ? std::vector<float>{c.Second} : std::vector<float>{});
        EXPECT_EQ(Cycle(), std::vector<float>{}); // never sent again while it stays
    }
}

// Only a record with a real kernel id is sent and tracked, so Dynamic.Count() is 1. A record never
// resolved and one marked unknown are both skipped.
TEST_F(DynamicTags, UnresolvedAndUnknownRecordsAreNotSent) {
    ASSERT_TRUE(Section.SetValue("NOT_RESOLVED", false, 3.0f, 1.0));
    AddResolved("UNKNOWN", DynamicIdUnknown, 0, 4.0f);
    AddResolved("KNOWN", 9, 0, 5.0f);
    Window.Clear();
    EXPECT_TRUE(Dynamic.Exchange(Section, Buffer));
    EXPECT_TRUE(Buffer.Flush());
    const std::vector<TDelivered> items = Window.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].TagId, 9);
    EXPECT_EQ(items[0].Value, 5.0f);
    EXPECT_EQ(Dynamic.Count(), 1);
}

// A change that could not be queued (the kernel refuses blocks and the block is full) is sent
// once the kernel takes blocks again, for a tag seen before and for a new one alike.
TEST_F(DynamicTags, ChangeThatCouldNotBeQueuedIsSentLater) {
    AddResolved("SEEN", 1, 0, 1.0f);
    EXPECT_EQ(Cycle(), std::vector<float>{1.0f});

    // The kernel answers 0, so blocks are refused. The one-item block is already full of item 999,
    // and DropStep 0 keeps it. Exchange still returns true, though neither change can be queued.
    Buffer.Capacity = 1;
    Buffer.DropStep = 0; // a full block keeps everything
    Window.Answer = 0;
    ASSERT_TRUE(Buffer.Put(999, -1.0f)); // fills the block
    ASSERT_TRUE(Section.SetValue("SEEN", true, 2.0f, 45002.0));
    AddResolved("NEW", 2, 0, 7.0f);
    EXPECT_TRUE(Dynamic.Exchange(Section, Buffer));
    EXPECT_EQ(Buffer.Count(), 1); // neither could be queued
    EXPECT_FALSE(Buffer.Flush());

    Window.Answer = intptr_t(DataBlockWParam);
    Buffer.Capacity = 10;
    // The filler -1 goes first, then SEEN's 2 and NEW's 7 from the cycle that could not queue
    // them. The next cycle sends nothing.
    EXPECT_EQ(Cycle(), (std::vector<float>{-1.0f, 2.0f, 7.0f}));
    EXPECT_EQ(Cycle(), std::vector<float>{});
}

// FlushAll sends every resolved value, even B, whose dead band of 100 would block any change. The
// unresolved record is still left out.
TEST_F(DynamicTags, FlushAllQueuesEveryResolvedValueOnce) {
    AddResolved("A", 1, 0, 1.0f);
    AddResolved("B", 2, 100.0f, 2.0f);
    ASSERT_TRUE(Section.SetValue("UNRESOLVED", false, 3.0f, 1.0));
    EXPECT_EQ(Cycle(), (std::vector<float>{1.0f, 2.0f}));
    Window.Clear();
    EXPECT_TRUE(Dynamic.FlushAll(Section, Buffer));
    EXPECT_TRUE(Buffer.Flush());
    const std::vector<TDelivered> items = Window.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].TagId, 1);
    EXPECT_EQ(items[1].TagId, 2);
    EXPECT_EQ(items[1].Value, 2.0f);
}

} // namespace
