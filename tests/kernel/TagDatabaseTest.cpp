// The kernel stand-in's tag database: lines into variable descriptions, and the line that is
// wrong named in the error.
#include "kernel/TagDatabase.h"

#include <gtest/gtest.h>

namespace {

TEST(TagDatabase, ReadsEveryFieldOfALine) {
    TTagDatabase database;
    std::string error;
    // The comment line and the blank line give no tag, so only two tags remain. Blanks around each
    // '|' field are trimmed, so " PUMP_1 " is stored as "PUMP_1". The fields come in this order:
    // name, id, routing, type code, bound 1, bound 2, dead band, scale, inverse, value.
    ASSERT_TRUE(database.LoadFromText("# comment\n\n"
                                      " PUMP_1 | 7 | SNMP1: DEVICE=1; ADDRESS=5 | 1 | -5 | 5 | 0.5 "
                                      "| 10 | 1 | 2.5\n"
                                      "SHORT|8|SNMP1: ROUTING=sysUpTime\n",
                                      error))
        << error;
    ASSERT_EQ(database.Tags.size(), 2u);
    const auto& pump = database.Tags[0];
    EXPECT_EQ(pump.Id.Get(), 7);
    EXPECT_EQ(pump.TagName.Get(), "PUMP_1");
    // Only the edges of a field are trimmed: the blanks and semicolon inside the routing stay as
    // written.
    EXPECT_EQ(pump.Routing.Get(), "SNMP1: DEVICE=1; ADDRESS=5");
    EXPECT_EQ(pump.TypeCode, 1);
    EXPECT_EQ(pump.Bound1.Get(), -5.0f);
    EXPECT_EQ(pump.Bound2.Get(), 5.0f);
    EXPECT_EQ(pump.DeadBand.Get(), 0.5f);
    EXPECT_EQ(pump.Scale.Get(), 10.0f);
    EXPECT_EQ(pump.Inverse.Get(), 1);
    EXPECT_EQ(pump.Value.Get(), 2.5f);
    // SHORT gives only the first three fields, so the rest keep their defaults: bound 2 is 100 and
    // the scale is 0.
    const auto& other = database.Tags[1];
    EXPECT_EQ(other.Bound2.Get(), 100.0f);
    EXPECT_EQ(other.Scale.Get(), 0.0f);
}

TEST(TagDatabase, NamesTheWrongLine) {
    struct Case {
        const char* Text;
        const char* Error;
    };
    const Case cases[] = {
        {"A|1\n", "line 1: expected 3 to 10 fields separated by '|'"},
        {"\nA|x|R\n", "line 2: the id is not an integer"},
        {"A|1|R|300\n", "line 1: the type code is not a number 0..255"},
        {"A|1|R|0|low\n", "line 1: field 5 is not a number"},
        {"A|1|R|0|0|1|0|0|2\n", "line 1: inverse must be 0 or 1"},
        {"|1|R\n", "line 1: the name must have 1 to 40 characters"},
        {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJX|1|R\n",
         "line 1: the name must have 1 to 40 characters"},
    };
    for (const auto& c : cases) {
        // Ties each failure to the input text of its case, since all cases run in one test.
        SCOPED_TRACE(c.Text);
        TTagDatabase database;
        std::string error;
        EXPECT_FALSE(database.LoadFromText(c.Text, error));
        EXPECT_EQ(error, c.Error);
    }
}

// Numbers a float32 field cannot carry: NaN reached the kernel as a value, and a scale of 1e39
// (an infinity once stored) silenced its tag. Ids and names must be unique.
TEST(TagDatabase, RefusesWhatTheKernelCannotHoldNamingTheLine) {
    struct Case {
        const char* Text;
        const char* Error;
    };
    const Case cases[] = {
        {"A|1|R|0|0|1|0|nan\n", "line 1: field 8 is not a finite number within the float range"},
        {"A|1|R|0|0|1|0|1e39\n", "line 1: field 8 is not a finite number within the float range"},
        {"A|1|R|0|-inf\n", "line 1: field 5 is not a finite number within the float range"},
        {"A|1|R|0|0|infinity\n", "line 1: field 6 is not a finite number within the float range"},
        {"A|1|R|0|0|1|NaN\n", "line 1: field 7 is not a finite number within the float range"},
        {"A|1|R|0|0|1|0|0|0|-3.5e38\n",
         "line 1: the value is not a finite number within the float range"},
        {"A|1|R|0|0|1|0|0|0|nan\n",
         "line 1: the value is not a finite number within the float range"},
        {"A|1|R\n# two\nB|1|R2\n", "line 3: the id 1 is already the id of A (line 1)"},
        {"Pump|1|R\nPUMP|2|R2\n", "line 2: the name PUMP is already used on line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TTagDatabase database;
        std::string error;
        EXPECT_FALSE(database.LoadFromText(c.Text, error));
        EXPECT_EQ(error, c.Error);
    }
    // The largest float and the smallest still load.
    TTagDatabase database;
    std::string error;
    // The bounds sit exactly at the float limits, and a scale of 1e-45 is nonzero but below the
    // normal float range; none of these counts as out of range.
    EXPECT_TRUE(database.LoadFromText("A|1|R|0|-3.4028234e38|3.4028234e38|0|1e-45\n", error))
        << error;
}

// SECOND repeats FIRST only once blanks around the prefix and letter case are ignored, while OTHER
// differs by device and draws nothing. CASE differs from NAMED only in the letter case after
// ROUTING= and draws no warning. Each warning names the later line against the first holder, and
// loading still succeeds with all six tags.
TEST(TagDatabase, WarnsAboutTagsOfOneRoutingAddressAndLoadsThem) {
    TTagDatabase database;
    std::string error;
    ASSERT_TRUE(database.LoadFromText("FIRST  | 1 | SNMP1: DEVICE=1; ADDRESS=5\n"
                                      "OTHER  | 2 | SNMP1: DEVICE=2; ADDRESS=5\n"
                                      "SECOND | 3 | snmp1 : device=1; address=5\n"
                                      "NAMED  | 4 | SNMP1: ROUTING=ifInOctets\n"
                                      "AGAIN  | 5 | SNMP1: ROUTING=ifInOctets\n"
                                      "CASE   | 6 | SNMP1: ROUTING=IFINOCTETS\n",
                                      error))
        << error;
    EXPECT_EQ(database.Tags.size(), 6u);
    const std::vector<std::string> expected = {
        "line 3: SECOND has the routing address of FIRST (line 1); a driver binds only FIRST",
        "line 5: AGAIN has the routing address of NAMED (line 4); a driver binds only NAMED"};
    EXPECT_EQ(database.Warnings, expected);
}

} // namespace
