// Names of the error-status values as agents' refusals are reported.
#include "snmp/ErrorStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Values 0 through 18 must map, in order, to the names in the table, and the named constants must
// agree with that numbering.
TEST(ErrorStatus, EveryDefinedValueHasItsProtocolName) {
    const char* const expected[] = {
        "noError",
        "tooBig",
        "noSuchName",
        "badValue",
        "readOnly",
        "genErr",
        "noAccess",
        "wrongType",
        "wrongLength",
        "wrongEncoding",
        "wrongValue",
        "noCreation",
        "inconsistentValue",
        "resourceUnavailable",
        "commitFailed",
        "undoFailed",
        "authorizationError",
        "notWritable",
        "inconsistentName",
    };
    // Guards the loop bound below: if the table changed size without the loop changing, the loop
    // would read past the array or leave names unchecked.
    ASSERT_EQ(std::size(expected), 19u);
    for (int32_t status = 0; status < 19; ++status) {
        EXPECT_EQ(snmp::ErrorStatusName(status), expected[status]) << status;
    }
    EXPECT_EQ(snmp::ErrorStatusName(snmp::ErrorStatusNotWritable), "notWritable");
    EXPECT_EQ(snmp::ErrorStatusName(snmp::ErrorStatusTooBig), "tooBig");
}

// 19 and -1 lie outside 0..18, so the name is empty and the text falls back to "errorStatus(n)";
// every text ends with " index " and the index.
TEST(ErrorStatus, TextNamesValueAndIndexAndSurvivesUnknownValues) {
    struct TCase {
        int32_t Status;
        int32_t Index;
        const char* Text;
    };
    const TCase cases[] = {
        {6, 2, "noAccess(6) index 2"},      {2, 1, "noSuchName(2) index 1"},
        {1, 0, "tooBig(1) index 0"},        {19, 3, "errorStatus(19) index 3"},
        {-1, 0, "errorStatus(-1) index 0"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(snmp::ErrorStatusText(c.Status, c.Index), c.Text);
    }
    EXPECT_TRUE(snmp::ErrorStatusName(19).empty());
    EXPECT_TRUE(snmp::ErrorStatusName(-1).empty());
}

} // namespace
