// The text a received number is written as before its expression is evaluated: the evaluator
// reads it back as exactly that number, for every value a converted type can carry.
#include "core/eval/EvalValue.h"
#include "core/eval/Evaluations.h"
#include "core/eval/ValuePlaceholder.h"
#include "core/snmpproto/SnmpDevice.h"

#include <gtest/gtest.h>

#include <string>

TEST(SnmpValueText, EvaluatorReadsBackExactlyTheValue) {
    // As the device holds them: single-precision numbers (above 2^24 only 24 significant bits).
    const double values[] = {
        0,
        1,
        -1,
        65535,
        -32768,
        16777217,       // the first integer a float cannot hold
        2147483647.0,   // 2^31 - 1, held as 2^31
        -2147483648.0,  // -2^31, the least INTEGER
        2147483648.0,   // 2^31
        4294967295.0,   // 2^32 - 1, the largest Counter32, Gauge32, TimeTicks
        9999999999.0,   // ten digits
        99999999999.0,  // eleven digits
        100000000000.0, // twelve digits: general format with 11 digits takes an exponent here
        -99999999999.0,
        1099511627776.0, // 2^40
        0.5,
        -0.25,
    };
    const char* formulas[] = {"%VALUE%", "%value%*1", "(%VALUE%)+0"};
    for (double original : values) {
        const float value = float(original);
        const std::string text = TSNMP_Device::ValueText(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
        for (const char* formula : formulas) {
            SCOPED_TRACE(formula);
            TEvaluation evaluation;
            std::string error;
            const TEvalValue result =
                evaluation.Evaluation(ReplaceValuePlaceholder(formula, text), error);
            ASSERT_TRUE(error.empty()) << error;
            double back = 0;
            ASSERT_TRUE(ValueToDouble(result, back, error)) << error;
            EXPECT_EQ(back, double(value));
        }
    }
    EXPECT_EQ(TSNMP_Device::ValueText(4294967295.0f), "4294967296");
    EXPECT_EQ(TSNMP_Device::ValueText(-2147483648.0f), "-2147483648");
    EXPECT_EQ(TSNMP_Device::ValueText(-0.0f), "0");
}
