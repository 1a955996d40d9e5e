// The device polling cycle against a scripted connection: the whole terminal frame of each path
// (success, re-reads, no answer, short writes, connection failures, connect messages), the
// link-state machine and the imitator's alternating link state.
#include "core/driver/Device.h"
#include "core/driver/DeviceList.h"
#include "core/driver/ReceiveVariables.h"
#include "tests/core/polling/PollingWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every test runs on a clock that moves only when the cycle sleeps, so durations are exact.
class PollCycle : public testing::Test {
public:
    // The clock is installed before the device is added. The device address 7 is what appears
    // later in the connect-failure text "Панель 7 не отвечает". Text mode is on by default, so
    // terminal payloads are shown as text rather than hex.
    void SetUp() override {
        platform::SetClock(&Clock);
        SetOptions(false, false, true);
        Device = static_cast<TScriptDevice*>(Driver.AddDevice("Dev", {{"DeviceAddress", "7"}}));
    }
    // The options live in a shared instance returned by `DriverOptions()`, so they are reset here
    // and the clock pointer is cleared. Otherwise a later test would inherit imitator flags or a
    // clock owned by a destroyed fixture.
    void TearDown() override {
        SetOptions(false, false, false);
        platform::SetClock(nullptr);
    }
    // Every call also sets `ImitatorRate` to -1, whatever the other flags are.
    static void SetOptions(bool imitator, bool stateChange, bool textMode) {
        TDriverOptions& options = DriverOptions();
        options.ImitatorMode = imitator;
        options.ImitatorStateChange = stateChange;
        options.ImitatorRate = -1;
        options.TerminalTextMode = textMode;
    }

    // Polls through the fixture's block, so link-state values and reports from this helper always
    // land on `Block`; tests that need another destination call `Device->Poll` with their own
    // context.
    bool PollOnce() { return Device->Poll(*Driver.Devices, Block.Context(Received)); }

    // The manual clock is installed in `SetUp`, so the processing times in the terminal only grow
    // when the cycle sleeps (for example on answer delays).
    TManualClock Clock;
    TTestBlock Block{{}};
    TTestDriver Driver;
    // `Link` and `Script` bind into `Driver.World` during construction, so `Driver` must stay
    // declared above them; reordering the members would bind them to an unconstructed world.
    TFakeLink& Link = *Driver.World->Link;
    TDeviceScript& Script = Driver.World->Script;
    // Set in `SetUp`; the cast relies on the test driver creating `TScriptDevice` objects. Tests
    // that free and re-add devices must reassign it.
    TScriptDevice* Device = nullptr;
    TReceiveVariables Received;
};

// Converts each expected UTF-8 line with `Ansi` so it can be compared with the terminal text,
// which is held in that encoding. Empty strings stay empty lines.
std::vector<std::string> AnsiLines(const std::vector<const char*>& utf8) {
    std::vector<std::string> lines;
    for (const char* line : utf8) {
        lines.push_back(Ansi(line));
    }
    return lines;
}

// The lines from "CONNECTION OK" on, for a poll whose reading phase ends with `reading` and
// whose result is given: the finish with disconnect and close.
std::vector<const char*> Head(std::vector<const char*> rest) {
    // Builds the common opening of every frame that got a connection: from the start marker
    // through the empty line after "CONNECTION OK". `rest` is appended unchanged, so a case
    // decides for itself whether its next line is an empty one (reading) or a broadcast line.
    std::vector<const char*> lines = {"---- START DATA READING.... ----",
                                      "Опрашивается устройство: Dev",
                                      "Opened",
                                      "",
                                      "CONNECTION ----------------",
                                      "Start connection procedure...",
                                      "End connection procedure...",
                                      "CONNECTION OK --------------",
                                      ""};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// Table-driven: each case configures the scripted world, polls once, and compares the poll's
// result and the whole terminal text line by line.
TEST_F(PollCycle, TerminalFrames) {
    struct Case {
        const char* Name;
        std::function<void(PollCycle&)> Setup;
        bool Result;
        std::vector<const char*> Expected;
    };
    const std::vector<Case> cases = {
        {"base device, nothing to send", [](PollCycle&) {}, true,
         Head({"", "READING DATA --------------", "READING OK --------------", "", "",
               "DICSONNECTING -----------", "Disconnected", "Запрос обработан. Время обработки: 0",
               "---- END DATA READING.... ----"})},
        {"answer accepted after one re-read",
         [](PollCycle& t) {
             // A delay of 10 with two reads is what the expected frame reports as a processing
             // time of 20.
             t.Device->AnswerDelay = 10;
             t.Script.ReadRequests = {{"REQ", true}};
             // The first parse returns -5 on the 3 bytes "abc", which triggers one re-read. The
             // re-read appends "de", so the parse sees length 5 "abcde" and accepts it with 0.
             t.Script.ReadParse = {-5, 0};
             t.Link.Reads = {{3, "abc"}, {2, "de"}};
         },
         true,
         Head({"", "READING DATA --------------", "Write to device: Index=0 REQ", "Data write OK",
               "Read from device: Length=3 abc", "Read from device: Length=5 abcde",
               "----- End of rereading data. -----", "READING OK --------------", "", "",
               "DICSONNECTING -----------", "Disconnected", "Запрос обработан. Время обработки: 20",
               "---- END DATA READING.... ----"})},
        {"answer rejected after every re-read",
         [](PollCycle& t) {
             t.Device->AnswerDelay = 10;
             t.Script.ReadRequests = {{"REQ", true}};
             // Both parses reject with -5. With `RereadCount` 1 there is a single re-read, then
             // the failure is reported with the last code and the accumulated length 5.
             t.Script.ReadParse = {-5, -5};
             t.Link.Reads = {{3, "abc"}, {2, "de"}};
         },
         false,
         Head({"", "READING DATA --------------", "Write to device: Index=0 REQ", "Data write OK",
               "Read from device: Length=3 abc", "Read from device: Length=5 abcde",
               "----- End of rereading data. -----", "Disconnected",
               "!!!Invalid received data!. Index = 0 Code = -5 Length = 5", "",
               "DICSONNECTING -----------", "Ошибка доступа к устройству. Время обработки: 20",
               "---- END DATA READING.... ----"})},
        {"a re-read without data turns the code into -12",
         [](PollCycle& t) {
             // The request flagged false is written with no read after it. Only `REQ` (index 1)
             // reads. Its one re-read finds no scripted data, so the reported code becomes -12
             // while the length stays at the 3 bytes already read.
             t.Script.ReadRequests = {{"A", false}, {"REQ", true}};
             t.Script.ReadParse = {-5};
             t.Link.Reads = {{3, "abc"}};
         },
         false,
         Head({"", "READING DATA --------------", "Write to device: Index=0 A", "Data write OK",
               "Write to device: Index=1 REQ", "Data write OK", "Read from device: Length=3 abc",
               "----- End of rereading data. -----", "Disconnected",
               "!!!Invalid received data!. Index = 1 Code = -12 Length = 3", "",
               "DICSONNECTING -----------", "Ошибка доступа к устройству. Время обработки: 0",
               "---- END DATA READING.... ----"})},
        {"a failing re-read passes its own result on, without re-reads nothing is re-read",
         [](PollCycle& t) {
             // With no re-reads allowed, the -3 from the first parse is reported as is with length
             // 3. The second scripted read "de" is never consumed.
             t.Device->RereadCount = 0;
             t.Script.ReadRequests = {{"REQ", true}};
             t.Script.ReadParse = {-3};
             t.Link.Reads = {{3, "abc"}, {2, "de"}};
         },
         false,
         Head({"", "READING DATA --------------", "Write to device: Index=0 REQ", "Data write OK",
               "Read from device: Length=3 abc", "----- End of rereading data. -----",
               "Disconnected", "!!!Invalid received data!. Index = 0 Code = -3 Length = 3", "",
               "DICSONNECTING -----------", "Ошибка доступа к устройству. Время обработки: 0",
               "---- END DATA READING.... ----"})},
        {"device silent",
         [](PollCycle& t) {
             // No scripted reads at all, so after a good write the frame ends with "Device not
             // responded." and no read lines.
             t.Script.ReadRequests = {{"REQ", true}};
         },
         false,
         Head({"", "READING DATA --------------", "Write to device: Index=0 REQ", "Data write OK",
               "Disconnected", "Device not responded.", "", "DICSONNECTING -----------",
               "Ошибка доступа к устройству. Время обработки: 0",
               "---- END DATA READING.... ----"})},
        {"short write of a request",
         [](PollCycle& t) {
             t.Script.ReadRequests = {{"REQ", true}};
             // The write is cut to 2 bytes, which the frame shows as "Data write failure: 2". No
             // read is attempted after it.
             t.Link.ShortWrites = {{0, 2}};
         },
         false,
         Head({"", "READING DATA --------------", "Write to device: Index=0 REQ",
               "Data write failure: 2", "Disconnected", "", "DICSONNECTING -----------",
               "Ошибка доступа к устройству. Время обработки: 0",
               "---- END DATA READING.... ----"})},
        {"broadcast written whole, then a short broadcast does not fail the poll",
         [](PollCycle& t) {
             // The broadcast frame starts with the broadcast lines instead of the empty line. Its
             // short write (1 byte) is logged as a failure, yet the case still expects the poll to
             // succeed.
             t.Script.Broadcast = "ALL";
             t.Link.ShortWrites = {{0, 1}};
         },
         true,
         Head({"Broadcast request: ALL", "Broadcast failure!", "", "READING DATA --------------",
               "READING OK --------------", "", "", "DICSONNECTING -----------", "Disconnected",
               "Запрос обработан. Время обработки: 0", "---- END DATA READING.... ----"})},
        {"no connection object",
         [](PollCycle& t) { t.Link.CreateFails = true; },
         false,
         {"---- START DATA READING.... ----", "Опрашивается устройство: Dev",
          "Ошибка при создании класса доступа к устройству.",
          "Ошибка доступа к устройству. Время обработки: 0", "---- END DATA READING.... ----"}},
        {"connection does not open",
         [](PollCycle& t) { t.Link.OpenFails = true; },
         false,
         {"---- START DATA READING.... ----", "Опрашивается устройство: Dev", "Not opened",
          "Ошибка установки соединения с устройством.",
          "Ошибка доступа к устройству. Время обработки: 0", "---- END DATA READING.... ----"}},
        {"connect message answered on the second read",
         [](PollCycle& t) {
             // The first read returns 0 bytes and the second returns "READY". The connect
             // procedure keeps reading, logs only the non-empty answer, and connects.
             t.Script.ConnectMessages = {{"HELLO", true}};
             t.Link.Reads = {{0, ""}, {5, "READY"}};
         },
         true,
         {"---- START DATA READING.... ----",
          "Опрашивается устройство: Dev",
          "Opened",
          "",
          "CONNECTION ----------------",
          "Start connection procedure...",
          "Data writing: HELLO",
          "Data readed: READY",
          "End connection procedure...",
          "CONNECTION OK --------------",
          "",
          "",
          "READING DATA --------------",
          "READING OK --------------",
          "",
          "",
          "DICSONNECTING -----------",
          "Disconnected",
          "Запрос обработан. Время обработки: 0",
          "---- END DATA READING.... ----"}},
        {"connect message never answered",
         [](PollCycle& t) {
             // With no scripted answer, the connect step fails with the device-address message and
             // the open connection is closed ("Disconnected") before the errors are printed.
             t.Script.ConnectMessages = {{"HELLO", true}};
         },
         false,
         {"---- START DATA READING.... ----", "Опрашивается устройство: Dev", "Opened", "",
          "CONNECTION ----------------", "Start connection procedure...", "Data writing: HELLO",
          "Disconnected", "Панель 7 не отвечает", "Ошибка установки соединения с устройством.",
          "Ошибка доступа к устройству. Время обработки: 0", "---- END DATA READING.... ----"}},
        {"connect message written short",
         [](PollCycle& t) {
             t.Script.ConnectMessages = {{"HELLO", true}};
             // A 1-byte write of "HELLO" fails the connect step, and the written count appears in
             // the message.
             t.Link.ShortWrites = {{0, 1}};
         },
         false,
         {"---- START DATA READING.... ----", "Опрашивается устройство: Dev", "Opened", "",
          "CONNECTION ----------------", "Start connection procedure...", "Data writing: HELLO",
          "Disconnected", "Ошибка записи в физический порт. 1",
          "Ошибка установки соединения с устройством.",
          "Ошибка доступа к устройству. Время обработки: 0", "---- END DATA READING.... ----"}},
        {"connect answer rejected",
         [](PollCycle& t) {
             t.Script.ConnectMessages = {{"HELLO", true}};
             // The scripted connect parse rejects the answer with -1 even though 5 bytes arrived.
             t.Script.ConnectParse = {-1};
             t.Link.Reads = {{5, "WRONG"}};
         },
         false,
         {"---- START DATA READING.... ----", "Опрашивается устройство: Dev", "Opened", "",
          "CONNECTION ----------------", "Start connection procedure...", "Data writing: HELLO",
          "Data readed: WRONG", "Disconnected", "Ошибка длины блока данных.",
          "Ошибка установки соединения с устройством.",
          "Ошибка доступа к устройству. Время обработки: 0", "---- END DATA READING.... ----"}},
    };
    // The device object lives across all cases, so everything a `Setup` may change is restored
    // first: script, link, the shared connection, `AnswerDelay` and `RereadCount`. Without this, a
    // case would inherit the previous case's reads or an open connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Driver.World->Script = {};
        *Driver.World->Link = {};
        Driver.Devices->Connection.reset();
        Device->AnswerDelay = 0;
        Device->RereadCount = 1;
        c.Setup(*this);
        EXPECT_EQ(PollOnce(), c.Result);
        // The whole terminal text is compared, so each poll's text must stand on its own without
        // leftovers from the previous case's poll.
        EXPECT_EQ(Lines(Device->RequestTerminal.GetText()), AnsiLines(c.Expected));
        // A failed exchange never leaves the connection open for the next device.
        const auto& connection = Driver.Devices->Connection;
        // Either no connection object remains, or the one left is closed.
        EXPECT_FALSE(connection && connection->IsOpen());
    }
}

// Each case polls the same device once and checks exactly which (code, text) pairs reached the
// reporter.
TEST_F(PollCycle, FailuresAreReportedWithTheirTexts) {
    struct Case {
        std::function<void(PollCycle&)> Setup;
        std::vector<std::pair<int32_t, const char*>> Reports;
    };
    // The cases run in order on one device. The loss of link is reported only in the first case;
    // later failures find the link already down, which is why they carry no loss line.
    const std::vector<Case> cases = {
        // The device's first failure, without retries: the loss of the link is declared too.
        {[](PollCycle& t) { t.Link.CreateFails = true; },
         {{-1, "Ошибка при создании класса доступа к устройству."},
          {-1, "Dev: Потеря связи с устройством."}}},
        {[](PollCycle& t) { t.Link.OpenFails = true; },
         {{-1, "Ошибка установки соединения с устройством."}}},
        {[](PollCycle& t) {
             t.Script.ConnectMessages = {{"HELLO", true}};
         },
         {{-1, "No answer on connect message."},
          {-1, "Dev: Ошибка установки соединения с устройством."}}},
        {[](PollCycle& t) {
             // A silent device produces no reporter entries at all; that failure shows only in the
             // terminal.
             t.Script.ReadRequests = {{"REQ", true}};
         },
         {}},
    };
    for (const Case& c : cases) {
        // A fresh block per case gives each case its own reporter, so the reports from earlier
        // cases do not accumulate.
        TTestBlock block{{}};
        Driver.World->Script = {};
        *Driver.World->Link = {};
        Driver.Devices->Connection.reset();
        c.Setup(*this);
        Device->Poll(*Driver.Devices, block.Context(Received));
        std::vector<std::pair<int32_t, std::string>> expected;
        for (const auto& [code, text] : c.Reports) {
            expected.emplace_back(code, Ansi(text));
        }
        EXPECT_EQ(block.Reporter->Reports(), expected);
    }
}

TEST_F(PollCycle, OpenConnectionIsReusedUnlessTheDeviceNeedsAnotherOne) {
    // Keeping the link open after the exchange lets the second poll reuse it: one open for two
    // polls, and no closes.
    Link.CloseAfterExchange = false;
    ASSERT_TRUE(PollOnce());
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Link.Created, 2); // the first object is made, found closed, released, made again
    EXPECT_EQ(Link.Opens, 1);
    EXPECT_EQ(Link.Closes, 0);

    // A link that demands reconnection is closed and opened again, and its object is created anew,
    // on the next poll.
    Link.MustReconnect = true;
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Link.Closes, 1);
    EXPECT_EQ(Link.Opens, 2);
    EXPECT_EQ(Link.Created, 3);
}

// RetryCount 3: the tag stays up through three failures and goes down on the fourth, with one
// report; further failures are silent; the next success brings it up.
TEST_F(PollCycle, LinkStateFollowsTheRetryCount) {
    // The property names the tag "Link1" while the registered tag is "LINK1". The values are still
    // expected on "LINK1", so the lookup does not depend on the letter case.
    Block.AddDynamicTag("LINK1");
    Device->Properties->SetProperty("VarConnectStateName", "Link1", 5);
    Device->Properties->SetProperty("RetryCount", "3", 1);
    Device->ApplyProperties();

    // Each step pairs the poll's success with the expected tag value. The first failures (steps 1
    // to 3) keep 0, the fourth failure (step 4) writes 1, step 5 keeps 1, and the final success
    // writes 0 again.
    const std::vector<std::pair<bool, float>> steps = {
        {true, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 1}, {false, 1}, {true, 0}};
    for (size_t i = 0; i < steps.size(); ++i) {
        Link.OpenFails = !steps[i].first;
        EXPECT_EQ(PollOnce(), steps[i].first) << i;
        EXPECT_EQ(Block.DynamicValue("LINK1"), steps[i].second) << i;
    }
    // One up at the first success, one down at the fourth failure, one up on recovery; the
    // failures in between produce no link reports.
    EXPECT_EQ(Driver.World->LinkReports,
              (std::vector<std::string>{"Dev up", "Dev down", "Dev up"}));
    // Counts only the loss texts, because the reporter also receives a failure report on every
    // poll that cannot open the link.
    int32_t losses = 0;
    for (const auto& report : Block.Reporter->Reports()) {
        losses += report == std::make_pair(-1, Ansi("Dev: Потеря связи с устройством.")) ? 1 : 0;
    }
    EXPECT_EQ(losses, 1);
}

// A device that fails from its very first poll: the tag goes down on failure RetryCount + 1,
// also without any tolerance (RetryCount 0: the first failure), with one report of the loss;
// further failures are silent and the first success brings it up.
TEST_F(PollCycle, DeviceFailingFromTheStartLosesItsLinkAfterRetryCountPlusOneFailures) {
    // The same scenario runs for three retry counts. Each pass frees the devices and adds a new
    // one without an address, with a fresh block and cleared link reports, so no pass inherits the
    // link state of the one before.
    Block.AddDynamicTag("LINK1");
    for (int32_t retries : {0, 1, 2}) {
        SCOPED_TRACE("RetryCount " + std::to_string(retries));
        Driver.Devices->FreeAll();
        Driver.World->LinkReports.clear();
        Device = static_cast<TScriptDevice*>(Driver.AddDevice("Dev"));
        TTestBlock fresh{{}};
        fresh.AddDynamicTag("LINK1");
        Device->Properties->SetProperty("VarConnectStateName", "LINK1", 5);
        Device->Properties->SetProperty("RetryCount", std::to_string(retries), 1);
        Device->ApplyProperties();
        Link.OpenFails = true;
        // Failures go two beyond the loss point to check that later failures stay silent. With
        // `RetryCount` 2, failures 1 and 2 leave the link up and failure 3 takes it down.
        for (int32_t failure = 1; failure <= retries + 3; ++failure) {
            EXPECT_FALSE(Device->Poll(*Driver.Devices, fresh.Context(Received)));
            const bool lost = failure > retries;
            EXPECT_EQ(Device->LinkUp, !lost) << failure;
            if (lost) {
                EXPECT_EQ(fresh.DynamicValue("LINK1"), 1.0f) << failure;
            } else {
                // While the link still counts as up, the tag has never been written, which the
                // block shows as NaN.
                EXPECT_TRUE(std::isnan(fresh.DynamicValue("LINK1"))) << failure; // not written
            }
        }
        Link.OpenFails = false;
        EXPECT_TRUE(Device->Poll(*Driver.Devices, fresh.Context(Received)));
        EXPECT_EQ(fresh.DynamicValue("LINK1"), 0.0f);
        // Unlike a device that first succeeds, there is no initial "up": the first link report is
        // the loss.
        EXPECT_EQ(Driver.World->LinkReports, (std::vector<std::string>{"Dev down", "Dev up"}));
        int32_t losses = 0;
        for (const auto& report : fresh.Reporter->Reports()) {
            losses +=
                report == std::make_pair(-1, Ansi("Dev: Потеря связи с устройством.")) ? 1 : 0;
        }
        EXPECT_EQ(losses, 1);
    }
}

// A device writes its link state into the block it is lent and reports through the reporter it
// is lent, whatever the server runtime holds: here another block with the same tag registered.
TEST_F(PollCycle, LinkStateAndReportsGoOnlyWhereTheContextSays) {
    TTestBlock lent{{}};
    // The server runtime is pointed at the fixture's block. The test then checks that polling with
    // `lent`'s context ignores these globals.
    ServerRuntime().Channel = Block.Channel.get(); // the fixture's block stays the installed one
    ServerRuntime().ErrorReporter = Block.Reporter.get();
    Block.AddDynamicTag("LINK1");
    lent.AddDynamicTag("LINK1");
    Device->Properties->SetProperty("VarConnectStateName", "LINK1", 5);
    Device->ApplyProperties();

    for (const bool success : {true, false}) {
        Link.OpenFails = !success;
        // The first pass succeeds and writes 0 into `lent`; the second fails and writes 1 there.
        EXPECT_EQ(Device->Poll(*Driver.Devices, lent.Context(Received)), success);
        EXPECT_EQ(lent.DynamicValue("LINK1"), success ? 0.0f : 1.0f);
    }
    // The fixture's tag was never written and its reporter stayed empty, although the runtime
    // points at it.
    EXPECT_TRUE(std::isnan(Block.DynamicValue("LINK1")));
    EXPECT_TRUE(Block.Reporter->Reports().empty());
    EXPECT_EQ(lent.Reporter->Reports(),
              (std::vector<std::pair<int32_t, std::string>>{
                  {-1, Ansi("Ошибка установки соединения с устройством.")},
                  {-1, Ansi("Dev: Потеря связи с устройством.")}}));

    // Lent nothing, a device still polls: the link state and the reports go nowhere.
    Link.OpenFails = false;
    // A context holding only the receive variables: the success is neither written into `lent` (it
    // keeps 1) nor reported (still 2 entries).
    EXPECT_TRUE(Device->Poll(*Driver.Devices, TPollContext{Received}));
    EXPECT_EQ(lent.DynamicValue("LINK1"), 1.0f);
    EXPECT_EQ(lent.Reporter->Reports().size(), 2u);
}

TEST_F(PollCycle, UnregisteredLinkTagIsNotAdded) {
    // The tag name is not registered in the block, and polling must not create it: the block's
    // dynamic tags stay at zero.
    Device->Properties->SetProperty("VarConnectStateName", "NOT_REGISTERED", 5);
    Device->ApplyProperties();
    ASSERT_TRUE(PollOnce());
    EXPECT_EQ(Block.Channel->DynamicTags.Count(), 0);
}

// With state change on, the first poll writes 1 (imitated) and then 0 (its link update); the
// following polls alternate 0, 1, 0.
TEST_F(PollCycle, ImitatorAlternatesTheLinkState) {
    // Imitator mode with state change: the link value is produced by the imitator instead of
    // contacting a device.
    SetOptions(true, true, true);
    Block.AddDynamicTag("LINK1");
    Device->Properties->SetProperty("VarConnectStateName", "LINK1", 5);
    Device->ApplyProperties();

    const std::vector<float> values = {0, 0, 1, 0};
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(PollOnce());
        EXPECT_EQ(Block.DynamicValue("LINK1"), values[i]) << i;
    }
    // Five reports for four polls: the first poll adds "down" from the imitated state and then
    // "up" from its link update.
    EXPECT_EQ(Driver.World->LinkReports,
              (std::vector<std::string>{"Dev down", "Dev up", "Dev up", "Dev down", "Dev up"}));
    // No connection object is ever created in imitator mode.
    EXPECT_EQ(Link.Created, 0); // nothing is contacted
    // The imitator's frame has no start marker, no device line and no connection sections, only
    // the imitator lines and the finish.
    EXPECT_EQ(
        Lines(Device->RequestTerminal.GetText()),
        AnsiLines({"Imitator start action:", "Imitator end action.",
                   "Запрос обработан. Время обработки: 0", "---- END DATA READING.... ----"}));
}

TEST_F(PollCycle, ImitatorWithoutStateChangeKeepsTheLinkUp) {
    // Without state change, every poll keeps the tag at 0 and only the first poll reports "up".
    SetOptions(true, false, true);
    Block.AddDynamicTag("LINK1");
    Device->Properties->SetProperty("VarConnectStateName", "LINK1", 5);
    Device->ApplyProperties();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(PollOnce());
        EXPECT_EQ(Block.DynamicValue("LINK1"), 0.0f);
    }
    EXPECT_EQ(Driver.World->LinkReports, std::vector<std::string>{"Dev up"});
}

TEST_F(PollCycle, HexBytesOutsideTextMode) {
    // Text mode is off for this test only, so payloads are printed as parenthesized two-digit hex
    // bytes: the two request bytes become "(0A)(1F)" and the one read byte becomes "(FF)".
    SetOptions(false, false, false);
    Script.ReadRequests = {{std::string("\x0A\x1F", 2), true}};
    Link.Reads = {{1, std::string(1, '\xFF')}};
    ASSERT_TRUE(PollOnce());
    const auto lines = Lines(Device->RequestTerminal.GetText());
    // Only the presence of the two payload lines is checked, not the rest of the frame.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Write to device: Index=0 (0A)(1F)"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Read from device: Length=1 (FF)"),
              lines.end());
}

} // namespace
