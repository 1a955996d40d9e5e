// A commanded tag value on its way to the agent: the tag's inversion and scale undone, rounded
// half away from zero into the text of a writable type, refused where the type cannot hold it.
#include "core/snmpproto/SnmpDevice.h"
#include "snmp/Ber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(SnmpCommandValue, InversionAndScaleAreUndoneInTheRightOrder) {
    struct {
        double Value;
        double Scale;
        bool Invert;
        double Expected;
    } cases[] = {
        {7, 0, false, 7},  // no scale: as it is
        {7, 5, false, 35}, // the server divides by 5, so the device holds 5 times the tag
        {2.5, 0.1, false, 0.25}, {-3, 2, false, -6},
        {0, 0, true, 1}, // inverted: 0 is 1, anything else 0
        {1, 0, true, 0},         {-4, 0, true, 0},
        {0, 2, true, 2}, // inverted first, then scaled: the device's 2 reads as 2/2 = 1 -> 0
        {1, 2, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TSNMP_Device::CommandValueForDevice(c.Value, c.Scale, c.Invert),
                         c.Expected)
            << c.Value << " scale " << c.Scale << " invert " << c.Invert;
    }
}

TEST(SnmpCommandValue, RoundedHalfAwayFromZeroWithinTheType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double Value;
        uint8_t Type;
        const char* Text; // null: refused
    } cases[] = {
        {2.5, snmp::TagInteger, "3"},
        {-2.5, snmp::TagInteger, "-3"},
        {2.4999, snmp::TagInteger, "2"},
        {-0.4, snmp::TagInteger, "0"},
        {2147483647, snmp::TagInteger, "2147483647"},
        {2147483647.4, snmp::TagInteger, "2147483647"},
        {2147483647.5, snmp::TagInteger, nullptr},
        {-2147483648.0, snmp::TagInteger, "-2147483648"},
        {-2147483648.5, snmp::TagInteger, nullptr},
        {0.5, snmp::TagGauge32, "1"},
        {4294967295.0, snmp::TagGauge32, "4294967295"},
        {4294967295.5, snmp::TagGauge32, nullptr},
        {-0.4, snmp::TagGauge32, "0"}, // rounds to 0, which fits
        {-0.5, snmp::TagGauge32, nullptr},
        {360000.5, snmp::TagTimeTicks, "360001"},
        {-1, snmp::TagTimeTicks, nullptr},
        {nan, snmp::TagInteger, nullptr},
        {inf, snmp::TagGauge32, nullptr},
        // Types a command cannot write, whatever the value.
        {1, snmp::TagCounter32, nullptr},
        {1, snmp::TagCounter64, nullptr},
        {1, snmp::TagOctetString, nullptr},
        {1, snmp::TagNull, nullptr},
        {1, snmp::TagNoSuchObject, nullptr},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        const bool written = TSNMP_Device::WireValue(c.Value, c.Type, text);
        EXPECT_EQ(written, c.Text != nullptr) << c.Value << " type " << int(c.Type);
        EXPECT_EQ(text, c.Text != nullptr ? c.Text : "") << c.Value << " type " << int(c.Type);
    }
}
