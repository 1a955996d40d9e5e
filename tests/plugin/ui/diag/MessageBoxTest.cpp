// The question and error boxes (answers, the lone "Да" in the middle, bold text, no title-bar
// buttons) and the about box, opened over a window of the host when the owner handle names one.
#include "tests/plugin/ui/diag/DiagFixture.h"

#include "plugin/PluginUi.h"
#include "plugin/ui/diag/MessageBoxes.h"

#include "ui/QtSession.h"
#include "ui/QtText.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Error chooses ShowErrorBox over ShowQuestionBox, Bold sets the label font, WithNo shows the
// "Нет" button, and Result is the answer the call must return.
struct TBoxCase {
    const char* Name;
    bool Error;
    bool Bold;
    bool WithNo;
    const char* Click; // object name of the button clicked, or "Escape"
    int Result;
};

TEST(MessageBoxTest, AnswersAndLayout) {
    qttest::App();
    // Escape answers "Нет" for a question. A lone error box has no "Нет" button, so Escape answers
    // "Да" there. An error box that does show "Нет" answers "Нет" when that button is clicked.
    const std::vector<TBoxCase> cases = {
        {"question-yes", false, true, true, "YesBitBtn", MessageBoxYes},
        {"question-no", false, false, true, "NoBitBtn", MessageBoxNo},
        {"question-escape", false, false, true, "Escape", MessageBoxNo},
        {"error-alone", true, true, false, "YesBitBtn", MessageBoxYes},
        {"error-escape", true, false, false, "Escape", MessageBoxYes},
        {"error-with-no", true, false, true, "NoBitBtn", MessageBoxNo},
    };
    const QString question = QStringLiteral("Вы уверены в том, что вам необходимо перезапустить "
                                            "поток драйвера?");
    const QString failure = QStringLiteral("Возникла критическая ошибка при перезапуске потока. "
                                           "Перезапустите сервер Vantorelix.");
    for (const TBoxCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString& text = c.Error ? failure : question;
        bool seen = false;
        // The handler is registered before the Show call, because that call blocks until the box
        // has closed. The handler runs while the box's loop is running.
        qttest::WhenModal([&](QWidget* box) {
            seen = true;
            EXPECT_EQ(box->size(), QSize(351, 129));
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Внимание"));
            // The box has no close button in its title bar.
            EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
            auto* label = box->findChild<QLabel*>("MessageLabel");
            EXPECT_EQ(label->text(), text);
            EXPECT_EQ(label->font().bold(), c.Bold);
            EXPECT_TRUE(label->wordWrap());
            auto* yes = box->findChild<QPushButton*>("YesBitBtn");
            auto* no = box->findChild<QPushButton*>("NoBitBtn");
            EXPECT_EQ(yes->text(), QStringLiteral("Да"));
            EXPECT_TRUE(yes->isDefault());
            EXPECT_EQ(no->isVisible(), c.WithNo);
            if (!c.WithNo) {
                // With "Нет" hidden, the "Да" button must sit within 2 pixels of the middle of the
                // box's width.
                EXPECT_NEAR(yes->geometry().center().x(), box->width() / 2, 2);
            } else {
                EXPECT_EQ(no->text(), QStringLiteral("Нет"));
            }
            if (std::string(c.Name) == "question-yes")
                qttest::SaveScreenshot(*box, "diag-question-box");
            if (std::string(c.Name) == "error-alone")
                qttest::SaveScreenshot(*box, "diag-error-box");
            if (std::string(c.Click) == "Escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QTest::mouseClick(box->findChild<QPushButton*>(c.Click), Qt::LeftButton);
            // The box is closed here if it is still visible, so that the Show call returns even
            // when the click or key did not end it.
            if (box->isVisible())
                box->close();
        });
        // A null owner opens the box over no window.
        const int result =
            c.Error ? ShowErrorBox(nullptr, QStringLiteral("Внимание"), text, c.Bold, c.WithNo)
                    : ShowQuestionBox(nullptr, QStringLiteral("Внимание"), text, c.Bold, c.WithNo);
        // `seen` confirms that the result came from a box that was actually shown.
        EXPECT_TRUE(seen);
        EXPECT_EQ(result, c.Result);
    }
}

// The application quits while a box is open (the host ends, e.g. on SIGTERM): the box's loop
// ends without any button, and the box answers "Нет", with or without that button.
TEST(MessageBoxTest, ABoxEndedByTheApplicationQuittingAnswersNo) {
    qttest::App();
    for (const bool error : {false, true}) {
        for (const bool withNo : {true, false}) {
            SCOPED_TRACE(testing::Message() << "error " << error << ", with no " << withNo);
            bool seen = false;
            // Exiting the application's loop ends the box without any button being pressed. The
            // box must then answer "Нет", even when that button is hidden.
            qttest::WhenModal([&](QWidget*) {
                seen = true;
                QCoreApplication::exit(0);
            });
            const QString text = QStringLiteral("Вы уверены?");
            const int result =
                error ? ShowErrorBox(nullptr, QStringLiteral("Внимание"), text, true, withNo)
                      : ShowQuestionBox(nullptr, QStringLiteral("Внимание"), text, true, withNo);
            EXPECT_TRUE(seen);
            EXPECT_EQ(result, MessageBoxNo);
            // ClearQuit is called after each box has been ended by exit, before the next box is
            // opened.
            qttest::ClearQuit();
        }
    }
}

TEST(AboutDialogTest, ShowsTheAboutTextOverTheHostWindow) {
    qttest::App();
    // The runtime is not initialised; only its Driver's about text is used.
    TPluginRuntime runtime;
    QWidget host;
    host.resize(640, 480);
    host.show();
    // The host widget is wrapped so that it has a window handle. Passing that handle as the owner
    // must make the about box a child of the host widget.
    TWidgetWindow hostWindow(&host);
    bool seen = false;
    qttest::WhenModal([&](QWidget* about) {
        seen = true;
        EXPECT_EQ(about->windowTitle(), QStringLiteral("О драйвере..."));
        EXPECT_EQ(about->size(), QSize(522, 217));
        EXPECT_EQ(about->parentWidget(), &host);
        auto* label = about->findChild<QLabel*>("MsgLabel");
        ASSERT_NE(label, nullptr);
        // The label must show the driver's about text converted from ANSI, with each "\r\n" turned
        // into "\n".
        EXPECT_EQ(label->text(), FromAnsi(runtime.Driver->GetAboutText())
                                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_TRUE(label->text().contains(
            QStringLiteral("Драйвер обмена данными с периферийными устройствами")));
        EXPECT_TRUE(label->wordWrap());
        qttest::SaveScreenshot(*about, "diag-about-box");
        QTest::mouseClick(about->findChild<QPushButton*>("OkBitBtn"), Qt::LeftButton);
        if (about->isVisible())
            about->close();
    });
    // This call blocks while the about box is open, and the handler above runs meanwhile.
    ShowAboutDialog(runtime, hostWindow.Handle());
    EXPECT_TRUE(seen);
}

} // namespace
