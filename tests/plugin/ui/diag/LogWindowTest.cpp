// The log window: the plug-in's log as it is, every report shown at once (also one made on
// another thread), and no notification once the window has closed.
#include "tests/plugin/ui/diag/DiagFixture.h"

#include "plugin/PluginTexts.h"
#include "plugin/PluginUi.h"

#include "core/errors/DriverError.h"
#include "platform/AnsiText.h"
#include "platform/WindowMessages.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <thread>

namespace {

using platform::Utf8ToAnsi;

class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        Runtime.ErrorReporter = std::make_unique<TDriverErrorClass>();
    }
    TDriverErrorClass& Reporter() { return *Runtime.ErrorReporter; }
    static QString Memo(QDialog& window) {
        return window.findChild<QPlainTextEdit*>("LogMemo")->toPlainText();
    }
    TPluginRuntime Runtime;
};

TEST_F(LogWindowTest, ShowsEveryReportAtOnceWhileOpenAndNoneAfterwards) {
    // Two reports are made before the window opens, so it must show them at once. The second is
    // stored in ANSI encoding and must come back as the same Cyrillic text. Each line of the memo
    // has the form "code: text", and the lines are joined by "\n", as the check below shows.
    Reporter().ReportText(-5, "first");
    Reporter().ReportText(0, Utf8ToAnsi("второе"));
    platform::HWND handle = 0;
    const bool shown = diagtest::WhileOpen(
        [&] { ShowLogWindow(Runtime, 0); },
        [&](QDialog& w) {
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Журнал работы драйвера..."));
            EXPECT_EQ(w.size(), QSize(501, 421));
            EXPECT_TRUE(w.findChild<QLabel*>("HintLabel")->font().bold());
            // The handle is taken while the window is open so that, after it has closed, the test
            // can check that the handle no longer names a window.
            handle = LogWindowHandle();
            EXPECT_NE(handle, 0u);
            EXPECT_TRUE(platform::IsWindow(handle));
            EXPECT_EQ(Memo(w), QStringLiteral("-5: first\n0: второе"));

            // A report from another thread returns only once the window has reloaded its memo.
            std::atomic<bool> reported{false};
            // The report runs on a second thread while this thread keeps the window's Qt loop
            // going. Both the thread and the flag are captured by reference, so the thread is
            // joined before the lambda returns.
            std::thread reporter([&] {
                Reporter().ReportText(-8, "from the driver thread");
                reported = true;
            });
            // qWaitFor processes Qt events while it polls. Once `reported` is true, the memo must
            // already hold the new line, so the next check does not wait.
            const bool returned = QTest::qWaitFor([&] { return reported.load(); });
            EXPECT_TRUE(returned);
            EXPECT_EQ(Memo(w), QStringLiteral("-5: first\n0: второе\n-8: from the driver thread"));
            reporter.join();
            // One made on this thread is shown as well.
            Reporter().ReportText(1, "on the window's thread");
            EXPECT_TRUE(Memo(w).endsWith(QStringLiteral("\n1: on the window's thread")));

            // The Close button itself must hide the window; WhileOpen only rejects a window that
            // is still visible.
            QTest::mouseClick(w.findChild<QPushButton*>("CloseBitBtn"), Qt::LeftButton);
            EXPECT_FALSE(w.isVisible());
        });
    ASSERT_TRUE(shown);
    EXPECT_EQ(LogWindowHandle(), 0u);
    EXPECT_FALSE(platform::IsWindow(handle));
    // Later reports go only to the log; none waits for a window.
    std::thread later([&] { Reporter().ReportText(-1, "after closing"); });
    later.join();
    EXPECT_NE(Reporter().GetLogText().find("after closing"), std::string::npos);
}

TEST_F(LogWindowTest, FilledLogAndMissingReporter) {
    const TPluginTexts& texts = PluginTexts();
    Reporter().ReportText(0, texts.ConfigurationNotFound);
    Reporter().ReportText(-3, texts.EmptyOrUnknownPrefix);
    Reporter().ReportText(0,
                          Utf8ToAnsi("Динамический тег AGENT1_CMD не описан в базе Vantorelix."));
    for (int i = 0; i < 3; ++i)
        Reporter().ReportText(-1, texts.ServerStartFailed +
                                      " /opt/vantorelix/Plinvar.srv /opt/vantorelix/Plinvar.cfg");
    // The text that the reporter gives for code -6 is logged under that same code.
    Reporter().ReportText(-6, Reporter().GetErrorText(-6, 0));
    for (int i = 0; i < 12; ++i)
        Reporter().ReportText(-1, "DLM::Command for SNMP1 device 1 failed after 6000 ms (" +
                                      std::to_string(i + 1) + ")");
    Reporter().ReportText(-1, texts.ThreadEnded);
    const bool shown = diagtest::WhileOpen(
        [&] { ShowLogWindow(Runtime, 0); },
        [&](QDialog& w) {
            // There are 1 + 1 + 1 + 3 + 1 + 12 + 1 = 20 reports, so 20 lines joined by 19
            // newlines, provided no report text holds a newline itself.
            EXPECT_EQ(Memo(w).count(QLatin1Char('\n')), 19);
            EXPECT_TRUE(
                Memo(w).startsWith(QStringLiteral("0: Конфигурационный файл не найден.\n")));
            EXPECT_FALSE(qttest::SaveScreenshot(w, "diag-log-window").isEmpty());
        });
    EXPECT_TRUE(shown);

    // Without a reporter, the window still opens and registers its handle, but its memo is empty.
    // After the window closes, the handle is cleared as before.
    Runtime.ErrorReporter.reset();
    EXPECT_TRUE(diagtest::WhileOpen([&] { ShowLogWindow(Runtime, 0); },
                                    [&](QDialog& w) {
                                        EXPECT_TRUE(Memo(w).isEmpty());
                                        EXPECT_NE(LogWindowHandle(), 0u);
                                    }));
    EXPECT_EQ(LogWindowHandle(), 0u);
}

} // namespace
