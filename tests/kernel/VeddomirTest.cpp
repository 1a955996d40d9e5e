// The Veddomir stand-in: routing domains made from the loaded descriptions, and the look-ups
// the plug-in binds its tags with.
#include "kernel/Veddomir.h"

#include "platform/AnsiText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Only id, name, routing and value are set. The rest stays zero from value-initialisation, which
// the byte-for-byte comparison in the look-up test relies on.
TVariableInfo Variable(int32_t id, const std::string& name, const std::string& routing,
                       float value = 0) {
    TVariableInfo info{};
    info.Id.Set(id);
    info.TagName.Set(name);
    info.Routing.Set(routing);
    info.Value.Set(value);
    return info;
}

class Veddomir : public ::testing::Test {
protected:
    // Each test starts from this database, and TearDown loads an empty one so no test sees
    // another's tags.
    void SetUp() override {
        // Domains in the order their prefixes first occur; blanks and letter case of a prefix
        // do not make another domain; a routing without ':' or with an empty prefix makes none.
        Tags = {Variable(11, "PUMP_1", " snmp1 : DEVICE=1; ADDRESS=1", 1.5f),
                Variable(12, "Level", "SNMP2: DEVICE=1; ADDRESS=1"),
                Variable(13, "PUMP_2", "SNMP1: DEVICE=2; ADDRESS=1"),
                Variable(14, "LOOSE", "no prefix here"),
                Variable(15, "EMPTY", " : DEVICE=1"),
                Variable(16, platform::Utf8ToAnsi("НАСОС"), platform::Utf8ToAnsi("пр: DEVICE=1"))};
        // Expected result: " snmp1 " and "SNMP1" form one upper-case domain. LOOSE has no ':' and
        // EMPTY has a blank prefix, so they join no domain, which leaves three domains.
        VeddomirLoad(Tags.data(), int32_t(Tags.size()));
    }
    void TearDown() override { VeddomirLoad(nullptr, 0); }

    // The caller must set Size to the size of the record before the call. The result code goes out
    // through the pointer, so a test can check a refusal and still receive the record.
    static TRoutingDomainInfo Domain(int32_t index, int32_t* result) {
        TRoutingDomainInfo info{};
        info.Size.Set(sizeof(info));
        *result = VLGetRoutingDomainInfo(index, &info);
        return info;
    }

    // The loaded descriptions stay here so a look-up can be compared with exactly what was loaded.
    std::vector<TVariableInfo> Tags;
};

TEST_F(Veddomir, GroupsVariablesIntoDomainsByPrefix) {
    ASSERT_EQ(VLGetRoutingDomainNum(), 3);
    struct Case {
        const char* Name;
        int32_t Count;
        std::vector<int32_t> Ids;
    };
    // Domains follow the first occurrence of each prefix, so SNMP1 (ids 11 and 13, in load order)
    // comes before SNMP2 and ПР. Domain ids are the index plus one.
    const Case cases[] = {{"SNMP1", 2, {11, 13}}, {"SNMP2", 1, {12}}, {"ПР", 1, {16}}};
    for (int32_t index = 0; index < 3; ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.Name);
        int32_t result = -99;
        const TRoutingDomainInfo domain = Domain(index, &result);
        ASSERT_EQ(result, VeddomirOk);
        EXPECT_EQ(domain.DomainId.Get(), index + 1);
        EXPECT_EQ(domain.DomainName.Get(), platform::Utf8ToAnsi(c.Name));
        EXPECT_EQ(domain.VariableCount.Get(), c.Count);
        for (int32_t i = 0; i < c.Count; ++i) {
            TVariableInfo info{};
            // Variable indexes within a domain are 0-based. The index equal to the count is one
            // past the end and is refused as a bad argument rather than as not found.
            ASSERT_EQ(VLGetVariableInfoByDomainId(index + 1, i, &info), VeddomirOk);
            EXPECT_EQ(info.Id.Get(), c.Ids[size_t(i)]);
        }
        TVariableInfo past{};
        EXPECT_EQ(VLGetVariableInfoByDomainId(index + 1, c.Count, &past), VeddomirBadArgument);
    }
}

TEST_F(Veddomir, RefusesBadRecordsIndexesAndDomains) {
    int32_t result = 0;
    // There are three domains, so -1 and 3 both fall outside. Size must match exactly: 0 and 266
    // are both refused. Domain ids 0 and 4 are not found, but a negative variable index is a bad
    // argument. A null record is refused by every look-up, while the integer output may be null.
    for (int32_t index : {-1, 3}) {
        Domain(index, &result);
        EXPECT_EQ(result, VeddomirBadArgument) << index;
    }
    TRoutingDomainInfo unsized{};
    EXPECT_EQ(VLGetRoutingDomainInfo(0, &unsized), VeddomirBadArgument);
    unsized.Size.Set(266);
    EXPECT_EQ(VLGetRoutingDomainInfo(0, &unsized), VeddomirBadArgument);
    EXPECT_EQ(VLGetRoutingDomainInfo(0, nullptr), VeddomirBadArgument);

    TVariableInfo info{};
    EXPECT_EQ(VLGetVariableInfoByDomainId(0, 0, &info), VeddomirNotFound);
    EXPECT_EQ(VLGetVariableInfoByDomainId(4, 0, &info), VeddomirNotFound);
    EXPECT_EQ(VLGetVariableInfoByDomainId(1, -1, &info), VeddomirBadArgument);
    EXPECT_EQ(VLGetVariableInfoByDomainId(1, 0, nullptr), VeddomirBadArgument);
    EXPECT_EQ(VLGetVariableInfoById(11, nullptr, nullptr), VeddomirBadArgument);
    EXPECT_EQ(VLGetVariableInfoByName(nullptr, nullptr, &info), VeddomirBadArgument);
}

TEST_F(Veddomir, FindsVariablesByIdAndByNameInAnyCase) {
    struct Case {
        int32_t Id; // 0: look up by name
        std::string Name;
        int32_t Result;
        int32_t FoundId;
    };
    // Names must match in full, ignoring letter case, and Cyrillic in the ANSI code page matches
    // too. "PUMP" is only a prefix of PUMP_1, so it finds nothing, and the record then stays zero.
    const Case cases[] = {{14, "", VeddomirOk, 14},
                          {99, "", VeddomirNotFound, 0},
                          {0, "pump_2", VeddomirOk, 13},
                          {0, "LEVEL", VeddomirOk, 12},
                          {0, platform::Utf8ToAnsi("насос"), VeddomirOk, 16},
                          {0, "PUMP", VeddomirNotFound, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id != 0 ? std::to_string(c.Id) : c.Name);
        TVariableInfo info{};
        int32_t value = -1;
        const int32_t result = c.Id != 0 ? VLGetVariableInfoById(c.Id, &value, &info)
                                         : VLGetVariableInfoByName(c.Name.c_str(), &value, &info);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(info.Id.Get(), c.FoundId);
        if (result == VeddomirOk) {
            EXPECT_EQ(value, 0);
        }
    }
    // The whole description comes back as loaded.
    TVariableInfo pump{};
    // The record comes back equal to the loaded one byte for byte, including the value 1.5 and the
    // routing with its blanks.
    ASSERT_EQ(VLGetVariableInfoById(11, nullptr, &pump), VeddomirOk);
    EXPECT_EQ(std::memcmp(&pump, &Tags[0], sizeof pump), 0);
}

TEST_F(Veddomir, HostSetsValuesAndReloads) {
    // Setting a value reports whether the id exists; 99 was never loaded. A look-up by name
    // afterwards sees the new value.
    EXPECT_TRUE(VeddomirSetValue(12, -3.25f));
    EXPECT_FALSE(VeddomirSetValue(99, 1.0f));
    TVariableInfo info{};
    ASSERT_EQ(VLGetVariableInfoByName("Level", nullptr, &info), VeddomirOk);
    EXPECT_EQ(info.Value.Get(), -3.25f);

    // A new load replaces the whole database, domains included.
    const TVariableInfo one = Variable(5, "ONLY", "modbus: DEVICE=1");
    // The prefix "modbus" becomes the domain "MODBUS", upper-cased like snmp1. Level's id 12 is
    // gone. Loading nothing with a count of 0 empties the database and leaves zero domains.
    VeddomirLoad(&one, 1);
    ASSERT_EQ(VLGetRoutingDomainNum(), 1);
    int32_t result = 0;
    EXPECT_EQ(Domain(0, &result).DomainName.Get(), "MODBUS");
    EXPECT_EQ(VLGetVariableInfoById(12, nullptr, &info), VeddomirNotFound);
    VeddomirLoad(nullptr, 0);
    EXPECT_EQ(VLGetRoutingDomainNum(), 0);
}

} // namespace
