// The kernel host's parts that need no plug-in: its command line, its input commands, the
// routing prefixes it compares, and its output lines.
#include "kernel/HostOptions.h"
#include "kernel/HostOutput.h"
#include "kernel/TagDatabase.h"

#include "platform/AnsiText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Each case lists the arguments and the expected result. Only the error text is checked for a
// refusal. The cases show what is refused: no --dir at all, an option missing its value, and
// anything after the options. "--help" is accepted even next to an unknown option and without
// --dir.
TEST(HostOptions, ReadsTheCommandLine) {
    struct Case {
        std::vector<std::string> Args;
        bool Ok;
        std::string Directory, TagsFile;
        uint32_t Seconds;
        bool Json, Help;
    };
    const Case cases[] = {
        {{"--dir", "k"}, true, "k", "", 0, false, false},
        {{"--json", "--seconds", "15", "--tags", "t.db", "--dir", "k"},
         true,
         "k",
         "t.db",
         15,
         true,
         false},
        {{"--dir", "k", "--seconds", "0"}, true, "k", "", 0, false, false},
        {{"--bogus", "--help"}, true, "", "", 0, false, true},
        {{}, false, "", "", 0, false, false},
        {{"--json"}, false, "", "", 0, false, false},
        {{"--dir"}, false, "", "", 0, false, false},
        {{"--dir", "k", "--seconds"}, false, "", "", 0, false, false},
        {{"--dir", "k", "--seconds", "1.5"}, false, "", "", 0, false, false},
        {{"--dir", "k", "--seconds", "+3"}, false, "", "", 0, false, false},
        {{"--dir", "k", "--seconds", "99999999999"}, false, "", "", 0, false, false},
        {{"--dir", "k", "extra"}, false, "", "", 0, false, false},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.Args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        THostOptions options;
        std::string error;
        // ASSERT inside the loop ends the whole test at the first case whose parse result differs.
        ASSERT_EQ(ParseHostArguments(c.Args, options, error), c.Ok);
        if (!c.Ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.Directory, c.Directory);
        EXPECT_EQ(options.TagsFile, c.TagsFile);
        EXPECT_EQ(options.Seconds, c.Seconds);
        EXPECT_EQ(options.Json, c.Json);
        EXPECT_EQ(options.Help, c.Help);
    }
}

// Only a lowercase "set" followed by exactly a name and a number counts as a command. Spaces and
// tabs may surround the tokens, and the name may be UTF-8. A number with trailing characters is
// Malformed, as is nan, inf, or 1e39, which is beyond FLT_MAX (about 3.4e38).
TEST(HostOptions, ReadsInputCommands) {
    struct Case {
        const char* Line;
        TCommandParse Result;
        const char* Name;
        float Value;
    };
    const Case cases[] = {
        {"set PUMP 5", TCommandParse::Command, "PUMP", 5.0f},
        {"  set\tPUMP   -1.5e2  ", TCommandParse::Command, "PUMP", -150.0f},
        {"set НАСОС 0.1", TCommandParse::Command, "НАСОС", 0.1f},
        {"", TCommandParse::Blank, "", 0},
        {" \t ", TCommandParse::Blank, "", 0},
        {"SET PUMP 5", TCommandParse::Malformed, "", 0},
        {"set PUMP", TCommandParse::Malformed, "", 0},
        {"set PUMP 5 6", TCommandParse::Malformed, "", 0},
        {"set PUMP 5x", TCommandParse::Malformed, "", 0},
        {"set PUMP nan", TCommandParse::Malformed, "", 0},
        {"set PUMP inf", TCommandParse::Malformed, "", 0},
        {"set PUMP 1e39", TCommandParse::Malformed, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        THostCommand command;
        std::string error;
        ASSERT_EQ(ParseHostCommand(c.Line, command, error), c.Result);
        if (c.Result == TCommandParse::Command) {
            EXPECT_EQ(command.Name, c.Name);
            // Exact float comparison: "0.1" must parse to the same float as the literal 0.1f, and
            // "-1.5e2" to exactly -150.
            EXPECT_EQ(command.Value, c.Value);
        } else if (c.Result == TCommandParse::Malformed) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// A get line is lowercase "get" with exactly one name. A missing name, an extra token or an
// uppercase "GET" is Malformed and gives an error text.
TEST(HostOptions, ReadsGetLines) {
    struct Case {
        const char* Line;
        TCommandParse Result;
        const char* Name;
    };
    const Case cases[] = {
        {"get PUMP", TCommandParse::Command, "PUMP"},
        {" \tget  насос ", TCommandParse::Command, "насос"},
        {"get", TCommandParse::Malformed, ""},
        {"get PUMP 5", TCommandParse::Malformed, ""},
        {"GET PUMP", TCommandParse::Malformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        THostCommand command;
        command.Value = 7;
        std::string error;
        ASSERT_EQ(ParseHostCommand(c.Line, command, error), c.Result);
        if (c.Result == TCommandParse::Command) {
            EXPECT_EQ(command.Kind, THostCommand::Get);
            EXPECT_EQ(command.Name, c.Name);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    // A set line parsed through the same call gets Set as its kind, so Kind tells the two line
    // forms apart.
    THostCommand command;
    std::string error;
    ASSERT_EQ(ParseHostCommand("set PUMP 5", command, error), TCommandParse::Command);
    EXPECT_EQ(command.Kind, THostCommand::Set);
}

// What a get line prints: the tag line without a time, or one JSON object.
TEST(HostOutput, GetLinesShowTheValueTheHostHolds) {
    // The output goes to an open_memstream stream so the exact bytes of both modes can be
    // compared. text and size are valid only after fclose, and the caller must free text.
    for (const bool json : {false, true}) {
        char* text = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        {
            THostOutput output(json, out, stderr);
            output.TagGet("НАСОС \"1\"", 104, 42.5f);
            output.TagGet("LEVEL", 7, std::numeric_limits<float>::quiet_NaN());
        }
        std::fclose(out);
        const std::string lines(text, size);
        std::free(text);
        // JSON escapes the quotes in the name and writes NaN as null. Plain text prints "name (id)
        // = value  [get]" with no time, and NaN as "nan".
        EXPECT_EQ(lines, json ? "{\"get\":\"НАСОС \\\"1\\\"\",\"id\":104,\"value\":42.5}\n"
                                "{\"get\":\"LEVEL\",\"id\":7,\"value\":null}\n"
                              : "НАСОС \"1\" (104) = 42.5  [get]\nLEVEL (7) = nan  [get]\n");
    }
}

// The routing prefix is the text before the first colon, trimmed and uppercased, including
// Cyrillic in the ANSI code page. Text with no colon gives "". The prefix list splits on colons,
// trims and uppercases each part, and drops empty ones.
TEST(HostOptions, ComparesRoutingPrefixesAsTheDriverBindsThem) {
    EXPECT_EQ(RoutingPrefixOf(" snmp1 : DEVICE=1; ADDRESS=2"), "SNMP1");
    EXPECT_EQ(RoutingPrefixOf("A:B:C"), "A");
    EXPECT_EQ(RoutingPrefixOf("no colon"), "");
    EXPECT_EQ(RoutingPrefixOf(platform::Utf8ToAnsi("пр: X")), platform::Utf8ToAnsi("ПР"));

    using List = std::vector<std::string>;
    EXPECT_EQ(SplitPrefixList("PLC:"), List{"PLC"});
    EXPECT_EQ(SplitPrefixList("A::B:"), (List{"A", "B"}));
    EXPECT_EQ(SplitPrefixList(":snmp1: b "), (List{"SNMP1", "B"}));
    EXPECT_EQ(SplitPrefixList(""), List{});
    EXPECT_EQ(SplitPrefixList(":::"), List{});
}

// Each finite value, including the denormal FLT_TRUE_MIN and ±FLT_MAX, must print as text that
// strtof reads back to the same float. The text may hold only digits, signs, a point and e.
// Non-finite values become null.
TEST(HostOutput, JsonNumbersReadBackAsTheSameFloat) {
    for (float value : {0.0f, -0.0f, 0.1f, 2.5f, -1234.5678f, 16777217.0f, FLT_MAX, -FLT_MAX,
                        FLT_MIN, FLT_TRUE_MIN, 1.0f / 3.0f}) {
        const std::string text = JsonNumber(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value);
        EXPECT_EQ(text.find_first_not_of("0123456789+-.e"), std::string::npos);
    }
    EXPECT_EQ(JsonNumber(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<float>::infinity()), "null");
}

TEST(HostOutput, EscapesNamesAndFormatsTimes) {
    EXPECT_EQ(JsonEscape("PUMP_1"), "PUMP_1");
    EXPECT_EQ(JsonEscape("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(JsonEscape(std::string("t\n\t\x01\x1f", 5)), "t\\n\\t\\u0001\\u001F");
    EXPECT_EQ(JsonEscape("НАСОС"), "НАСОС"); // UTF-8 passes as it is

    // The time is milliseconds since midnight: 3723004 = 3600000 + 120000 + 3000 + 4, giving
    // 01:02:03.004. Values outside 0..86399999 print as dashes.
    EXPECT_EQ(FormatTimeOfDay(0), "00:00:00.000");
    EXPECT_EQ(FormatTimeOfDay(3723004), "01:02:03.004");
    EXPECT_EQ(FormatTimeOfDay(86399999), "23:59:59.999");
    EXPECT_EQ(FormatTimeOfDay(86400000), "--:--:--.---");
    EXPECT_EQ(FormatTimeOfDay(-1), "--:--:--.---");
}

} // namespace
