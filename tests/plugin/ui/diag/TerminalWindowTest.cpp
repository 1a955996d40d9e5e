// The driver information window over a real block: it follows what the server writes into the
// terminal sections (written here as the server writes them), only when it wrote again; the
// device selection, "Отключить", and the restart of the driver thread with its boxes.
#include "tests/plugin/ui/diag/DiagFixture.h"

#include "plugin/PluginUi.h"
#include "plugin/ui/diag/TerminalWindow.h"

#include "core/errors/DriverError.h"
#include "platform/AnsiText.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

using platform::Utf8ToAnsi;

class TerminalWindowTest : public diagtest::TRuntimeFixture {
protected:
    // Records a non-fatal failure naming the missing object but still returns the null pointer, so
    // a renamed widget shows up in the test output by its name.
    template <typename T> static T* Child(QWidget& window, const char* name) {
        T* child = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Tries a QLabel under the name first and falls back to a QPlainTextEdit, so one helper reads
    // both the status panels and the memos.
    static QString Text(QWidget& window, const char* name) {
        if (auto* label = window.findChild<QLabel*>(QLatin1String(name)))
            return label->text();
        return Child<QPlainTextEdit>(window, name)->toPlainText();
    }
    // The panels, in the order port, connection, interval, duration.
    static QStringList Panels(QWidget& window) {
        return {Text(window, "PortNamePanel"), Text(window, "ConnectionStatePanel"),
                Text(window, "FrequensyPanel"), Text(window, "IntervalPanel")};
    }
    // Clicks the centre of the row's rectangle inside the viewport, so the selection goes through
    // the list's own mouse handling as a user's click does, not through setCurrentRow; the row
    // must exist and be visible.
    static void ClickRow(QWidget& window, int row) {
        auto* list = Child<QListWidget>(window, "DeviceListBox");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // Long enough for several 100 ms ticks.
    static void SomeTicks() { QTest::qWait(450); }
};

// Opening with index 0 selects row 0 and makes device 0 the terminal's owner; clicking row 1 moves
// ownership at once, and closing the window does not take it back.
TEST_F(TerminalWindowTest, OpensOnTheFirstDeviceAndLeavesTheLastSelectedAsOwner) {
    TPluginRuntime& runtime = Start();
    // The owner starts at -1, so reading 0 later proves that opening the window set it.
    Peer->Terminal.SetOwner(-1);
    // The first lambda shows the modal window and the second runs while it is open; the result is
    // expected true, confirming that the checks ran inside a shown window.
    const bool shown = diagtest::WhileOpen(
        [&] { ShowTerminalWindow(runtime, 0); },
        [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), QStringLiteral("Информация о работе драйвера..."));
            EXPECT_EQ(window.size(), QSize(534, 449));
            auto* list = Child<QListWidget>(window, "DeviceListBox");
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("agent 1"));
            EXPECT_EQ(list->item(1)->text(), QStringLiteral("agent 2"));
            EXPECT_TRUE(list->isEnabled());
            EXPECT_EQ(list->currentRow(), 0);
            EXPECT_EQ(Peer->Terminal.GetOwner(), 0);
            auto* pages = Child<QTabWidget>(window, "PageControl");
            ASSERT_EQ(pages->count(), 3);
            EXPECT_EQ(pages->tabText(0), QStringLiteral("Опрос"));
            EXPECT_EQ(pages->tabText(1), QStringLiteral("Команды"));
            EXPECT_EQ(pages->tabText(2), QStringLiteral("Сервис"));
            ClickRow(window, 1);
            EXPECT_EQ(Peer->Terminal.GetOwner(), 1);
            // OkBitBtn has to hide the window so the modal call in the first lambda can return.
            QTest::mouseClick(Child<QPushButton>(window, "OkBitBtn"), Qt::LeftButton);
            EXPECT_FALSE(window.isVisible());
        });
    EXPECT_TRUE(shown);
    // After the window has closed, the owner is still the device selected last.
    EXPECT_EQ(Peer->Terminal.GetOwner(), 1);
}

// The memo is rewritten once per server write, not on each 100 ms tick, and an identical text
// written again counts as a new write.
TEST_F(TerminalWindowTest, MemosAreRewrittenOnlyWhenTheServerWroteAgain) {
    TPluginRuntime& runtime = Start();
    TTerminalWindow window(runtime, nullptr);
    window.show();
    auto* memo = Child<QPlainTextEdit>(window, "TerminalMemo");
    auto* commands = Child<QPlainTextEdit>(window, "CommandsTerminalMemo");
    // Each rewrite of a memo fires textChanged once, so these counts equal the number of writes
    // the window has picked up.
    QSignalSpy memoWrites(memo, &QPlainTextEdit::textChanged);
    QSignalSpy commandWrites(commands, &QPlainTextEdit::textChanged);

    // Stored in the ANSI code page as the server writes it; the window converts it back and turns
    // "\r\n" into "\n", as the next checks expect.
    const std::string poll = Utf8ToAnsi("GET 1.3.6.1.2.1.1.3.0\r\nОтвет: 12345");
    // Writes for device 0: the port text, the connection flag (true is shown as "Ok", false as
    // "Lost"), then two numbers shown as text in the last two panels, here "200" and "15".
    ServerWrites(0, poll, "127.0.0.1:16199", true, 200, 15);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return memo->toPlainText().contains(QStringLiteral("Ответ")); }));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("GET 1.3.6.1.2.1.1.3.0\nОтвет: 12345"));
    EXPECT_EQ(Panels(window), QStringList({"127.0.0.1:16199", "Ok", "200", "15"}));
    auto* state = Child<QLabel>(window, "ConnectionStatePanel");
    EXPECT_EQ(state->palette().color(QPalette::WindowText), QColor(Qt::black));
    // Several ticks later the count is still 1, so the periodic refresh leaves an unchanged memo
    // alone.
    SomeTicks();
    EXPECT_EQ(memoWrites.count(), 1);

    // The same text written again is a new write: the memo is rewritten once more.
    ServerWrites(0, poll, "127.0.0.1:16199", false, 210, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memoWrites.count() == 2; }));
    SomeTicks();
    EXPECT_EQ(memoWrites.count(), 2);
    EXPECT_EQ(Panels(window), QStringList({"127.0.0.1:16199", "Lost", "210", "300"}));
    EXPECT_EQ(state->palette().color(QPalette::WindowText), QColor(Qt::darkRed));

    // The command output: shown once per write, and a scrolled memo stays where it is.
    std::string lines;
    // 200 lines make the memo taller than its view, so the scroll bar gets a maximum above zero,
    // which the ASSERT_GT below relies on.
    for (int i = 0; i < 200; ++i)
        lines += "command line " + std::to_string(i) + "\r\n";
    const int before = commandWrites.count();
    Peer->CommandsTerminal.Write(lines);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandWrites.count() == before + 1; }));
    EXPECT_TRUE(commands->toPlainText().startsWith(QStringLiteral("command line 0\n")));
    // Makes the commands page current before its memo's scroll bar is moved.
    window.findChild<QTabWidget*>()->setCurrentIndex(1);
    QScrollBar* bar = commands->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    // Ticks with no new write must neither rewrite the memo nor move it back from the middle
    // position.
    SomeTicks();
    EXPECT_EQ(commandWrites.count(), before + 1);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_FALSE(commands->toPlainText().contains(QLatin1Char('\r')));
}

// Selecting another device empties the memo at once, and it stays empty until the server writes
// for that device; losing ownership to another window empties it as well.
TEST_F(TerminalWindowTest, AnotherDeviceIsShownOnlyOnceTheServerWroteIt) {
    TPluginRuntime& runtime = Start();
    TTerminalWindow window(runtime, nullptr);
    window.show();
    auto* memo = Child<QPlainTextEdit>(window, "TerminalMemo");
    ServerWrites(0, "first device", "agent 1", true, 200, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() == "first device"; }));

    ClickRow(window, 1);
    EXPECT_EQ(Peer->Terminal.GetOwner(), 1);
    // Emptied right on the click, not on a later tick.
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    SomeTicks();
    // Device 0's earlier text is not shown for the new owner, however many ticks pass.
    EXPECT_TRUE(memo->toPlainText().isEmpty());

    ServerWrites(1, "second device", "agent 2", true, 300, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() == "second device"; }));
    EXPECT_EQ(Panels(window), QStringList({"agent 2", "Ok", "300", "20"}));

    // Another window took the terminal: the memo is emptied until it is ours again.
    Peer->Terminal.SetOwner(0);
    // Ownership is taken directly on the terminal, as another window would take it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText().isEmpty(); }));
    Peer->Terminal.SetOwner(1);
    // Once ownership is back, a fresh write is needed before the memo fills again.
    ServerWrites(1, "second again", "agent 2", true, 300, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() == "second again"; }));
}

// While the box is checked, neither the memos nor the panels follow the server; unchecking it
// shows whatever was written in the meantime.
TEST_F(TerminalWindowTest, DisabledFreezesMemosAndPanels) {
    TPluginRuntime& runtime = Start();
    TTerminalWindow window(runtime, nullptr);
    window.show();
    auto* memo = Child<QPlainTextEdit>(window, "TerminalMemo");
    auto* commands = Child<QPlainTextEdit>(window, "CommandsTerminalMemo");
    ServerWrites(0, "before", "agent 1", true, 200, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() == "before"; }));

    auto* disabled = Child<QCheckBox>(window, "TerminalDisabledCheckBox");
    EXPECT_EQ(disabled->text(), QStringLiteral("Отключить"));
    // Clicked near the left edge at half height, where the check indicator sits.
    QTest::mouseClick(disabled, Qt::LeftButton, {}, QPoint(8, disabled->height() / 2));
    ASSERT_TRUE(disabled->isChecked());
    // Every value differs from the first write, so any update of a panel would show.
    ServerWrites(0, "while frozen", "agent 1", false, 999, 99);
    Peer->CommandsTerminal.Write("command while frozen");
    SomeTicks();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("before"));
    EXPECT_TRUE(commands->toPlainText().isEmpty());
    EXPECT_EQ(Panels(window), QStringList({"agent 1", "Ok", "200", "10"}));

    QTest::mouseClick(disabled, Qt::LeftButton, {}, QPoint(8, disabled->height() / 2));
    ASSERT_FALSE(disabled->isChecked());
    // The write made while frozen was kept and appears once the box is cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() == "while frozen"; }));
    EXPECT_EQ(commands->toPlainText(), QStringLiteral("command while frozen"));
    EXPECT_EQ(Panels(window), QStringList({"agent 1", "Lost", "999", "99"}));
}

// Without a block (or without devices) the device list stays empty and disabled; without a
// block nothing follows the server, without devices the command output still does.
TEST_F(TerminalWindowTest, WithoutBlockOrDevicesTheListIsDisabled) {
    // With a runtime that has no block, the panels keep "COMX", "Нет", "3000" and "3000" through
    // the ticks, so nothing written by a server reaches them.
    TPluginRuntime& configured = Start(true);
    {
        // Scoped so this window is destroyed before Runtime.reset() destroys the runtime it refers
        // to.
        TTerminalWindow window(configured, nullptr);
        window.show();
        auto* list = Child<QListWidget>(window, "DeviceListBox");
        EXPECT_EQ(list->count(), 0);
        EXPECT_FALSE(list->isEnabled());
        SomeTicks();
        EXPECT_EQ(Panels(window), QStringList({"COMX", "Нет", "3000", "3000"}));
    }
    Runtime.reset();
    // The configuration is replaced with one that has an empty device list before the runtime is
    // started again.
    std::filesystem::remove(Dir + "/Plinvar.cfg");
    std::ofstream(Dir + "/Plinvar.cfg")
        << testconfig::Configuration(testconfig::TDriverOptions{false, 6000, false, 60}, {});
    TPluginRuntime& empty = Start();
    TTerminalWindow window(empty, nullptr);
    window.show();
    auto* list = Child<QListWidget>(window, "DeviceListBox");
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isEnabled());
    // Even without devices, the commands memo follows what is written.
    Peer->CommandsTerminal.Write("command output");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Text(window, "CommandsTerminalMemo") == QStringLiteral("command output"); }));
    // The port panel still reads "COMX": only the command output followed the write.
    EXPECT_EQ(Text(window, "PortNamePanel"), QStringLiteral("COMX"));
}

// The restart asks first. "No", or a host quitting while the question is open, leaves the thread
// running; "Yes" ends the running thread (one end line in the log) and a new one starts.
TEST_F(TerminalWindowTest, RestartAsksFirstAndNoChangesNothing) {
    TPluginRuntime& runtime = Start();
    // Waits until the driver thread is running, so a count of 1 later on means a thread that is
    // already running, not one still starting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime.ActiveThreads.load() == 1; }));
    TTerminalWindow window(runtime, nullptr);
    window.show();
    Child<QTabWidget>(window, "PageControl")->setCurrentIndex(2);
    auto* restart = Child<QPushButton>(window, "ResumeThreadBitBtn");
    EXPECT_EQ(restart->text(), QStringLiteral("Перезапустить..."));
    // Every driver thread that ends says so in the plug-in's log.
    const auto endedThreads = [&] {
        const std::string log = runtime.ErrorReporter->GetLogText();
        size_t count = 0;
        // Each search starts one character past the previous match, so every occurrence is counted
        // once; two end lines give 2.
        for (size_t at = log.find("End of basic thread"); at != std::string::npos;
             at = log.find("End of basic thread", at + 1))
            ++count;
        return count;
    };
    ASSERT_EQ(endedThreads(), 0u);

    bool asked = false;
    // Answers the next modal box with NoBitBtn; the lambda checks the box's title, its bold text
    // and that "No" is offered.
    diagtest::AnswerNextModal("NoBitBtn", [&](QDialog& box) {
        asked = true;
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Внимание"));
        EXPECT_EQ(
            box.findChild<QLabel*>("MessageLabel")->text(),
            QStringLiteral("Вы уверены в том, что вам необходимо перезапустить поток драйвера?"));
        EXPECT_TRUE(box.findChild<QLabel*>("MessageLabel")->font().bold());
        EXPECT_TRUE(box.findChild<QPushButton*>("NoBitBtn")->isVisible());
    });
    QTest::mouseClick(restart, Qt::LeftButton);
    EXPECT_TRUE(asked);
    // Gives an ended thread time to appear in the log before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(endedThreads(), 0u);
    EXPECT_EQ(runtime.ActiveThreads.load(), 1);
    EXPECT_TRUE(restart->isEnabled());

    // The host ends while the question is open (its event loops are told to quit): that is no
    // "Да", and the thread is not restarted.
    asked = false;
    qttest::WhenModal([&](QWidget*) {
        asked = true;
        // Quitting makes the question's event loop return without any button being pressed, which
        // the window must treat as not "Yes".
        QCoreApplication::exit(0);
    });
    QTest::mouseClick(restart, Qt::LeftButton);
    qttest::ClearQuit();
    EXPECT_TRUE(asked);
    QTest::qWait(100);
    EXPECT_EQ(endedThreads(), 0u);
    EXPECT_EQ(runtime.ActiveThreads.load(), 1);
    EXPECT_TRUE(restart->isEnabled());

    // "Да": a new driver thread runs, and no error box follows.
    diagtest::AnswerNextModal("YesBitBtn");
    QTest::mouseClick(restart, Qt::LeftButton);
    // The old thread's end is already in the log when the click returns; only the new thread's
    // start has to be waited for.
    EXPECT_EQ(endedThreads(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime.ActiveThreads.load() == 1; }));
    // No modal widget is left, so no error box followed the restart.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(restart->isEnabled());
}

// With no thread to restart, "Yes" leads to an error box with a single button, shown while the
// restart button is disabled; the button is enabled again afterwards.
TEST_F(TerminalWindowTest, FailedRestartShowsTheErrorBoxAndEnablesTheButtonAgain) {
    // Configured only: there is no driver thread that could be restarted.
    TPluginRuntime& runtime = Start(true);
    TTerminalWindow window(runtime, nullptr);
    window.show();
    Child<QTabWidget>(window, "PageControl")->setCurrentIndex(2);
    auto* restart = Child<QPushButton>(window, "ResumeThreadBitBtn");

    bool errorShown = false;
    // The inner answer is armed only once the question is being answered, so it catches the error
    // box that opens next rather than the question itself.
    diagtest::AnswerNextModal("YesBitBtn", [&](QDialog&) {
        // The question answered: the error box comes next, while the button is disabled.
        diagtest::AnswerNextModal("YesBitBtn", [&](QDialog& box) {
            errorShown = true;
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Внимание"));
            EXPECT_EQ(box.findChild<QLabel*>("MessageLabel")->text(),
                      QStringLiteral("Возникла критическая ошибка при перезапуске потока. "
                                     "Перезапустите сервер Vantorelix."));
            // NoBitBtn is hidden, so the error box offers one answer only.
            EXPECT_FALSE(box.findChild<QPushButton*>("NoBitBtn")->isVisible());
            EXPECT_FALSE(restart->isEnabled());
        });
    });
    QTest::mouseClick(restart, Qt::LeftButton);
    EXPECT_TRUE(errorShown);
    EXPECT_TRUE(restart->isEnabled());
}

} // namespace
