// Commands posted in the shared command section: the hand-over 1 -> 2 -> 3 over the passes of a
// polling thread, the commanded value and the old value in the static tag, the command-state tag,
// the command terminal and its hand-over to the server window, and the failure paths.
#include "core/polling/DeviceThread.h"
#include "core/polling/ThreadsList.h"
#include "platform/WindowMessages.h"
#include "tests/core/polling/PollingWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Fixture with three static tags T5, T6 and T7 routed to CMD device 1, addresses 5 to 7, plus a
// dynamic CMDSTATE tag. The driver has two devices, "Other" at index 0 and "Dev" at index 1, and
// MakeThread puts both on thread 0.
class Commands : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(OwnInstance());
        // The manual clock lets no time pass during a command, which is why each terminal's last
        // line ends in 0.
        platform::SetClock(&Clock);
        Block.AddDynamicTag("CMDSTATE");
        // Called after the dynamic tag is added, so that CMDSTATE is in the index.
        Block.BuildIndex();
        Driver.AddDevice("Other", {{"RoutingPrefix", "OTHER"}, {"DeviceAddress", "1"}});
        Driver.AddDevice(
            "Dev",
            {{"RoutingPrefix", "cmd"}, {"DeviceAddress", "1"}, {"CommandStateName", " CmdState "}});
        // Polls do not interfere: the devices are never due.
        for (int32_t i = 0; i < Driver.Devices->Count(); ++i) {
            Driver.Devices->Device(i)->Properties->SetProperty("ReqwestInterval", "1000000", 1);
        }
        // The option is reached through a shared accessor, so TearDown switches it off again for
        // the tests that follow.
        DriverOptions().TerminalTextMode = true;
    }
    void TearDown() override {
        DriverOptions().TerminalTextMode = false;
        // The clock is a member of this fixture and dies with it, so it is unset before the
        // pointer would dangle.
        platform::SetClock(nullptr);
    }

    // ASSERT_TRUE here only returns from this helper. A refused post fails the test, but the test
    // body still runs on.
    void Post(const std::string& prefix, const std::vector<TCommandRecord>& batch) {
        ASSERT_TRUE(PostBatch(Block.Channel->Commands, prefix, batch));
    }
    TDeviceThread& MakeThread() {
        Threads.CreateThreads(*Driver.Devices, false);
        return *Threads.Thread(0);
    }
    // Section states as the tests use them: 0 idle or reset, 1 posted, 2 taken by a thread, 3
    // done.
    uint8_t State() const { return Block.Channel->Commands.GetState(); }
    // Device(1) is "Dev"; Device(0) is "Other", which never gets a command here.
    std::vector<std::string> CommandLines(TDeviceThread& thread) const {
        return Lines(thread.Devices->Device(1)->CommandTerminal.GetText());
    }

    TManualClock Clock;
    // StaticValue(i) follows this order: 0 is T5 (address 5), 1 is T6, 2 is T7.
    TTestBlock Block{{{"T5", "CMD: DEVICE=1; ADDRESS=5"},
                      {"T6", "CMD: DEVICE=1; ADDRESS=6"},
                      {"T7", "CMD: DEVICE=1; ADDRESS=7"}}};
    TTestDriver Driver;
    TThreadsList Threads;
};

TEST_F(Commands, BatchOfThreeIsTakenExecutedInOrderAndMarkedDone) {
    // Records the messages and texts the thread hands to the server window.
    TRefreshWindow window;
    // Selects Dev, device index 1, in the server window.
    ServerRuntime().SelectedDeviceIndex = 1;
    Post("CMD", {CommandRecord("CMD", 1, 5, 50, 1), CommandRecord("CMD", 1, 6, 60, 2),
                 CommandRecord("CMD", 1, 7, 70, 3)});
    TDeviceThread& thread = MakeThread();

    // One command runs per pass. Pass 0 writes 50 to T5 and leaves the section at 2, pass 1 writes
    // 60 to T6, and pass 2 writes 70 to T7 and marks the batch done (3).
    const std::vector<uint8_t> states = {2, 2, 3};
    for (size_t pass = 0; pass < states.size(); ++pass) {
        thread.RunPass();
        EXPECT_EQ(State(), states[pass]) << pass;
        // Status 3 is success; the outcomes test below shows 2 for a rejection, 1 for no
        // connection and 0 for a stopping server.
        EXPECT_EQ(thread.CommandStatus, 3);
        EXPECT_EQ(Block.StaticValue(int32_t(pass)), 50.0f + 10.0f * float(pass));
    }
    EXPECT_EQ(Block.DynamicValue("CMDSTATE"), 1.0f);
    EXPECT_EQ(Block.StaticValue(2), 70.0f);
    // Once done, the thread holds no commands and owes no acknowledgement. Snapshot still keeps
    // the batch's device name.
    EXPECT_EQ(thread.Commands->Count(), 0);
    EXPECT_FALSE(thread.Commands->AckPending);
    EXPECT_EQ(thread.Commands->Snapshot.DeviceName.Get(), "CMD");
    // The command terminal holds only the last command's lines; no message lines appear because
    // this fixture scripts no command messages.
    EXPECT_EQ(CommandLines(thread),
              (std::vector<std::string>{Ansi("Запись команды...."), "Opened", "Disconnected",
                                        Ansi("Команда успешно обработана."),
                                        "Command is successful procesed.",
                                        Ansi("Время на обслуживание команды 0")}));
    // Each command hands its terminal to the window (wParam 1).
    ASSERT_EQ(window.Messages, (std::vector<uintptr_t>{1, 1, 1}));
    EXPECT_EQ(window.Texts.back().CommandsText,
              thread.Devices->Device(1)->CommandTerminal.GetText());
    // A successful batch reports nothing.
    EXPECT_TRUE(Block.Reporter->Reports().empty());

    // The next pass polls again: nothing is posted any more.
    thread.RunPass();
    // A batch in state 3 is left alone, not taken again.
    EXPECT_EQ(State(), 3);
}

TEST_F(Commands, OutcomesShowInTheTagsAndTheTerminal) {
    struct Case {
        const char* Name;
        std::function<void(TWorld&)> Setup;
        uint8_t Status;
        float TagValue;
        float StateTag;
        std::vector<const char*> Lines;
        int32_t Reports8;
    };
    // Each case gives the thread's status, T5 afterwards (50 commanded, 1 old), the CMDSTATE value
    // (1 done, 2 no connection, 3 rejected), the terminal lines and how many -8 reports appear.
    // Every failing case restores the old value 1.
    const std::vector<Case> cases = {
        {"device rejects the command",
         [](TWorld& w) {
             w.Script.CommandMessages = {{"SET", true}};
             // A parse result of -1 makes the device's answer a rejection: status 2, state tag 3.
             w.Script.CommandParse = {-1};
             w.Link->Reads = {{2, "NO"}};
         },
         2,
         1,
         3,
         {"Запись команды....", "Opened", "Write to device: SET", "Read from device: 2 NO",
          "Disconnected", "Команда устройством не обработана.", "Command not supported.",
          "Время на обслуживание команды 0"},
         1},
        {"device does not answer",
         [](TWorld& w) {
             w.Script.CommandMessages = {{"SET", true}};
         },
         1,
         1,
         2,
         {"Запись команды....", "Opened", "Write to device: SET", "Disconnected",
          "Команда устройством не обработана.", "No connection to device.",
          "Время на обслуживание команды 0"},
         1},
        {"the answer says the device did not answer",
         [](TWorld& w) {
             w.Script.CommandMessages = {{"SET", true}};
             // CommandNotAnswered from the parse counts as no connection (status 1, state tag 2),
             // even though an answer was read.
             w.Script.CommandParse = {TDevice::CommandNotAnswered};
             w.Link->Reads = {{2, "OK"}};
         },
         1,
         1,
         2,
         {"Запись команды....", "Opened", "Write to device: SET", "Read from device: 2 OK",
          "Disconnected", "Команда устройством не обработана.", "No connection to device.",
          "Время на обслуживание команды 0"},
         1},
        {"connection does not open",
         [](TWorld& w) { w.Link->OpenFails = true; },
         1,
         1,
         2,
         {"Запись команды....", "Not opened", "Ошибка при создании класса доступа к устройству.",
          "Команда устройством не обработана.", "No connection to device.",
          "Время на обслуживание команды 0"},
         1},
        {"no connection object",
         [](TWorld& w) { w.Link->CreateFails = true; },
         1,
         1,
         2,
         {"Запись команды....", "Ошибка при создании класса доступа к устройству.",
          "No connection to device.", "Время на обслуживание команды 0"},
         1},
        {"server stopping",
         [](TWorld&) { ServerRuntime().Stopping = true; },
         0,
         1,
         2,
         {"Запись команды....", "No connection to device.", "Время на обслуживание команды 0"},
         1},
        {"handled by the device itself",
         [](TWorld& w) { w.Script.HandleLocally = true; },
         3,
         50,
         1,
         {"Запись команды....", "Command is successful procesed.",
          "Время на обслуживание команды 0"},
         0},
        {"written and answered",
         [](TWorld& w) {
             // Two messages are queued but only one read. The terminal shows a read after SET and
             // none after GO, the message marked false.
             w.Script.CommandMessages = {{"SET", true}, {"GO", false}};
             w.Link->Reads = {{2, "OK"}};
         },
         3,
         50,
         1,
         {"Запись команды....", "Opened", "Write to device: SET", "Read from device: 2 OK",
          "Write to device: GO", "Disconnected", "Команда успешно обработана.",
          "Command is successful procesed.", "Время на обслуживание команды 0"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh block, driver and threads for each case, so no section state or report carries
        // into the next one.
        TTestBlock block{{{"T5", "CMD: DEVICE=1; ADDRESS=5"}}};
        block.AddDynamicTag("CMDSTATE");
        block.BuildIndex();
        TTestDriver driver;
        driver.AddDevice("Dev", {{"RoutingPrefix", "CMD"},
                                 {"DeviceAddress", "1"},
                                 {"CommandStateName", "CMDSTATE"},
                                 {"ReqwestInterval", "1000000"}});
        // The world is scripted before the threads exist, so the first pass already meets the
        // scripted link.
        c.Setup(*driver.World);
        TCommandsList& section = block.Channel->Commands;
        // The batch is posted by hand: Reset, device name, one command, then Commit, which leaves
        // it posted (1).
        section.Reset();
        section.SetDeviceName("CMD");
        section.Add(CommandRecord("CMD", 1, 5, 50, 1));
        section.Commit();

        TThreadsList threads;
        threads.CreateThreads(*driver.Devices, false);
        TDeviceThread& thread = *threads.Thread(0);
        thread.RunPass();
        // Stopping is cleared right after the pass. EXPECT failures do not return, so later cases
        // and tests still run with a live server.
        ServerRuntime().Stopping = false;
        EXPECT_EQ(thread.CommandStatus, c.Status);
        EXPECT_EQ(block.StaticValue(0), c.TagValue);
        EXPECT_EQ(block.DynamicValue("CMDSTATE"), c.StateTag);
        std::vector<std::string> expected;
        // Each expected line goes through Ansi because the terminal text is compared in that form.
        for (const char* line : c.Lines) {
            expected.push_back(Ansi(line));
        }
        EXPECT_EQ(Lines(thread.Devices->Device(0)->CommandTerminal.GetText()), expected);
        EXPECT_EQ(block.Reporter->CountOf(-8), c.Reports8);
        if (c.Reports8 > 0) {
            // Every failing case ends with this -8 report; its text is fixed.
            EXPECT_EQ(block.Reporter->Reports().back(),
                      std::make_pair(-8, Ansi("Ошибка обработки команды (Адрес=-1).")));
        }
        // Every outcome, failures included, completes the batch.
        EXPECT_EQ(section.GetState(), 3);
    }
}

// The commanded value and the restored old value are the tag's own: a scaled or inverted tag
// holds them as they are, not divided or inverted as a device's value would be.
TEST_F(Commands, ScaledAndInvertedTagsHoldTheCommandedAndTheRestoredValue) {
    struct Case {
        const char* Name;
        float Scale;
        bool Invert;
        bool Rejected;
        float Value;
        float Old;
        float Expected;
    };
    // The scaled tag commanded to 7 holds 7, not 7 divided by 4; rejected, it gets its old 2 back
    // unchanged. Inverted and rejected, commanded 1 with old 0, it holds 0, not 1.
    const Case cases[] = {
        {"scaled, done", 4, false, false, 7, 2, 7},
        {"scaled, rejected", 4, false, true, 7, 2, 2},
        {"inverted, done", 0, true, false, 0, 1, 0},
        {"inverted, rejected", 0, true, true, 1, 0, 0},
        {"scaled and inverted, done", 4, true, false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTagSpec tag{"T5", "CMD: DEVICE=1; ADDRESS=5"};
        tag.Scale = c.Scale;
        tag.Invert = c.Invert;
        TTestBlock block{{tag}};
        block.BuildIndex();
        TTestDriver driver;
        driver.AddDevice(
            "Dev",
            {{"RoutingPrefix", "CMD"}, {"DeviceAddress", "1"}, {"ReqwestInterval", "1000000"}});
        driver.World->Script.CommandMessages = {{"SET", true}};
        // A parse result of 0 accepts the command and -1 rejects it.
        driver.World->Script.CommandParse = {c.Rejected ? -1 : 0};
        driver.World->Link->Reads = {{2, "OK"}};
        TCommandsList& section = block.Channel->Commands;
        section.Reset();
        section.SetDeviceName("CMD");
        section.Add(CommandRecord("CMD", 1, 5, c.Value, c.Old));
        section.Commit();

        TThreadsList threads;
        threads.CreateThreads(*driver.Devices, false);
        threads.Thread(0)->RunPass();
        // 2 means rejected, 3 means done.
        EXPECT_EQ(threads.Thread(0)->CommandStatus, c.Rejected ? 2 : 3);
        EXPECT_EQ(block.StaticValue(0), c.Expected);
    }
}

TEST_F(Commands, BatchForNoDeviceOfTheThreadStaysPosted) {
    // The command names device 2, while Dev is device 1.
    Post("CMD", {CommandRecord("CMD", 2, 5, 50, 1)});
    TDeviceThread& thread = MakeThread();
    // -1: no device of this thread has a command waiting.
    EXPECT_EQ(PendingCommandDevice(*thread.Devices), -1);
    thread.RunPass();
    // Still 1: the batch stays posted for a thread that serves device 2.
    EXPECT_EQ(State(), 1);
    EXPECT_EQ(thread.Commands->Count(), 0);

    // Fetching for another prefix or address leaves it too.
    FetchCommands(*thread.Commands, "OTHER", 2);
    // The thread's own prefix and address 1 do not match the batch's device 2 either.
    FetchCommands(*thread.Commands, "CMD", 1);
    EXPECT_EQ(State(), 1);
    EXPECT_EQ(thread.Commands->Count(), 0);
}

TEST_F(Commands, CommandForAnUnknownSegmentIsDroppedAndTheBatchStillCompletes) {
    // The first command names a segment that matches nothing; the second is a valid command for
    // T6.
    Post("CMD", {CommandRecord("NOWHERE", 1, 5, 50, 1), CommandRecord("CMD", 1, 6, 60, 2)});
    TDeviceThread& thread = MakeThread();
    thread.RunPass();
    // A dropped command gets status 0. It is reported once as -1 and writes nothing to Dev's
    // terminal.
    EXPECT_EQ(thread.CommandStatus, 0);
    EXPECT_EQ(Block.Reporter->Reports(), (std::vector<std::pair<int32_t, std::string>>{
                                             {-1, Ansi("Неизвестное имя сегмента для команды.")}}));
    EXPECT_TRUE(thread.Devices->Device(1)->CommandTerminal.GetText().empty());
    // Still 2 after the first pass: the batch keeps its second command for the next pass.
    EXPECT_EQ(State(), 2);
    thread.RunPass();
    EXPECT_EQ(State(), 3);
    EXPECT_EQ(Block.StaticValue(1), 60);
}

TEST_F(Commands, AcknowledgementWaitsForTheTakenState) {
    Post("CMD", {CommandRecord("CMD", 1, 5, 50, 1)});
    TDeviceThread& thread = MakeThread();
    // The plug-in gives up on the batch (resets the section) while the command runs.
    FetchCommands(*thread.Commands, "cmd", 1);
    EXPECT_EQ(State(), 2);
    // The plug-in resets the section to 0 while the taken command is still held by the thread.
    Block.Channel->Commands.Reset();
    thread.RunPass();
    // The pass runs the command, but the section is no longer at 2, so it is not marked done and
    // the acknowledgement stays owed.
    EXPECT_TRUE(thread.Commands->AckPending);
    EXPECT_EQ(State(), 0);
    // A later acknowledgement attempt still finds 0. It leaves the reset section alone rather than
    // moving it to 3.
    AcknowledgeCommands(*thread.Commands);
    EXPECT_TRUE(thread.Commands->AckPending);
    EXPECT_EQ(State(), 0);
}

// Posts a batch with the plug-in's batch number.
void PostNumbered(TCommandsList& section, uint32_t number,
                  const std::vector<TCommandRecord>& batch) {
    // Reset first so nothing of the previous batch is left. The batch number is set after the
    // commands and before Commit.
    section.Reset();
    section.SetDeviceName("CMD");
    for (const TCommandRecord& command : batch) {
        ASSERT_TRUE(section.Add(command));
    }
    section.SetBatchNumber(number);
    ASSERT_TRUE(section.Commit());
}

// The plug-in timed batch 7 out and posted batch 8, which another thread took: the first thread's
// acknowledgement, late, must leave batch 8 in the server's hands; only its own thread marks it.
TEST_F(Commands, LateAcknowledgementNeverMarksTheNextBatchDone) {
    TCommandsList& section = Block.Channel->Commands;
    PostNumbered(section, 7, {CommandRecord("CMD", 1, 5, 50, 1)});
    TDeviceCommandsList late;
    // The late thread takes batch 7, which carries the command for address 5.
    FetchCommands(late, "cmd", 1);
    ASSERT_EQ(State(), 2);
    ASSERT_EQ(late.Count(), 1);

    // Batch 8 is posted over batch 7, which is still taken.
    PostNumbered(section, 8, {CommandRecord("CMD", 1, 6, 60, 2)});
    TDeviceCommandsList next;
    FetchCommands(next, "CMD", 1);
    ASSERT_EQ(State(), 2);
    // Address 6 shows that the second thread holds batch 8's command, not batch 7's.
    ASSERT_EQ(next.Item(0)->Address.Get(), 6);

    // Set by hand, as a thread would once it has run its commands.
    late.AckPending = true;
    AcknowledgeCommands(late);
    // The section stays 2. The late list's batch is no longer the taken one, so its
    // acknowledgement stays owed and marks nothing.
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(late.AckPending);
    EXPECT_FALSE(BatchStillTaken(late));

    next.AckPending = true;
    // Only the thread that took batch 8 finds it still taken; its acknowledgement moves the
    // section to 3 and clears the owed flag.
    EXPECT_TRUE(BatchStillTaken(next));
    AcknowledgeCommands(next);
    EXPECT_EQ(State(), 3);
    EXPECT_FALSE(next.AckPending);
}

// A batch the plug-in has timed out (told the kernel it failed) is not executed any further,
// whether the section is left idle or holds the next batch.
TEST_F(Commands, BatchTimedOutByThePlugInIsNotExecutedFurther) {
    // Both runs use the fixture's Block, so in the second run T5 starts at 50, left by the first.
    for (const bool nextPosted : {false, true}) {
        SCOPED_TRACE(nextPosted ? "next batch posted" : "section reset");
        TTestBlock& block = Block;
        TCommandsList& section = block.Channel->Commands;
        // T6 and T7 hold the same value before the batch; both must still hold it after the
        // time-out.
        const float untouched = block.StaticValue(1);
        ASSERT_EQ(block.StaticValue(2), untouched);
        PostNumbered(section, 7,
                     {CommandRecord("CMD", 1, 5, 50, 1), CommandRecord("CMD", 1, 6, 60, 2),
                      CommandRecord("CMD", 1, 7, 70, 3)});
        TThreadsList threads;
        threads.CreateThreads(*Driver.Devices, false);
        TDeviceThread& thread = *threads.Thread(0);
        // The first pass runs only the first command: 50 goes to T5 and the section stays 2.
        thread.RunPass();
        ASSERT_EQ(block.StaticValue(0), 50.0f);
        ASSERT_EQ(section.GetState(), 2);

        // The plug-in's time-out.
        section.Reset();
        if (nextPosted) {
            // Batch 8 commands T5 to 55, with 50 as its old value.
            PostNumbered(section, 8, {CommandRecord("CMD", 1, 5, 55, 50)});
        }
        // Four passes are more than enough for batch 7's remaining two commands plus batch 8, so
        // nothing left of batch 7 could still be pending.
        for (int pass = 0; pass < 4; ++pass) {
            thread.RunPass();
        }
        // Batch 7's commands for T6 and T7, with values 60 and 70, were never written.
        EXPECT_EQ(block.StaticValue(1), untouched);
        EXPECT_EQ(block.StaticValue(2), untouched);
        EXPECT_EQ(thread.Commands->Count(), 0);
        if (nextPosted) {
            // Batch 8 is taken and run in full: T5 holds 55 and the section is done.
            EXPECT_EQ(block.StaticValue(0), 55.0f);
            EXPECT_EQ(section.GetState(), 3);
        } else {
            // With nothing posted, the reset section stays idle and is never marked done.
            EXPECT_EQ(section.GetState(), 0);
        }
    }
}

} // namespace
