// The installation dialog as DLMInstallDriver shows it after a failed installation: the message
// for a fatal and for a non-fatal failure, the log, "Закрыть", and "Сохранить..." which ends the
// dialog whether or not a file was chosen.
#include "plugin/ui/install/InstallDialog.h"
#include "plugin/Installation.h"
#include "plugin/PluginUi.h"

#include "tests/ui/QtTestSupport.h"

#include "core/driver/SnmpDriver.h"
#include "platform/AnsiText.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary root with source and target directories; the source holds the
// four files, each containing its own name, and a test breaks one thing so that installation
// fails.
class InstallDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        // mkdtemp overwrites the XXXXXX in place, so the array has to be writable and afterwards
        // holds the created directory's name.
        char pattern[] = "/tmp/plinvar-installui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        // The trailing slash lets names be appended directly, for example Source + "Plinvar.srv".
        Source = Root + "/source/";
        Target = Root + "/target/";
        fs::create_directories(Source);
        fs::create_directories(Target);
        for (const char* name : {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ini", "Plinvar.edd"})
            std::ofstream(Source + name) << name;
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload keeps a failed cleanup from throwing inside TearDown.
        fs::remove_all(Root, error);
    }

    // Runs the dialog of `installation`; `act` works on it and must end it.
    bool ShowDialog(const TInstallation& installation, const std::function<void(QDialog&)>& act) {
        bool seen = false;
        // Registered before the dialog is shown, because ShowInstallDialog does not return until
        // the dialog closes; if `act` leaves it open, a failure is recorded and the dialog is
        // closed so the test does not hang.
        qttest::WhenModal([&](QWidget* window) {
            seen = true;
            act(*qobject_cast<QDialog*>(window));
            if (window->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                window->close();
            }
        });
        ShowInstallDialog(installation, 0);
        return seen;
    }

    static QString LabelText(QDialog& dialog) {
        return dialog.findChild<QLabel*>("MessageLabel")->text();
    }
    static QString LogText(QDialog& dialog) {
        return dialog.findChild<QPlainTextEdit*>("ProcessMemo")->toPlainText();
    }

    std::string Root;
    std::string Source;
    std::string Target;
    TSNMP_Driver Driver;
};

// Converts each log line from ANSI to UTF-8 and joins them with "\n", which is what the log memo
// should show.
QString Joined(const std::vector<std::string>& lines) {
    QStringList all;
    for (const std::string& line : lines)
        all << QString::fromStdString(platform::AnsiToUtf8(line));
    return all.join(QLatin1Char('\n'));
}

TEST_F(InstallDialogTest, FatalFailureShowsTheSeriousMessageAndCloses) {
    // Without the server file the run fails with an error that FatalError reports as fatal.
    fs::remove(Source + "Plinvar.srv");
    TInstallation installation(Driver);
    ASSERT_FALSE(installation.Run(Source, Target));
    ASSERT_TRUE(installation.FatalError());
    EXPECT_TRUE(ShowDialog(installation, [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Установка драйвера..."));
        EXPECT_EQ(dialog.size(), QSize(553, 271));
        EXPECT_EQ(LabelText(dialog), TInstallProcDialog::SeriousErrorsText());
        EXPECT_TRUE(LabelText(dialog).startsWith(
            QStringLiteral("При установке драйвера произошли серьезные ошибки.")));
        auto* label = dialog.findChild<QLabel*>("MessageLabel");
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::darkRed));
        EXPECT_EQ(LogText(dialog), Joined(installation.Log()));
        EXPECT_TRUE(LogText(dialog).contains(QStringLiteral("ERROR: Файл не найден!")));
        auto* close = dialog.findChild<QPushButton*>("CancelBitBtn");
        EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
        // "Закрыть" is the default button; the non-fatal test relies on Return reaching it.
        EXPECT_TRUE(close->isDefault());
        EXPECT_EQ(dialog.findChild<QPushButton*>("SaveLogBitBtn")->text(),
                  QStringLiteral("Сохранить..."));
        qttest::SaveScreenshot(dialog, "install-dialog-fatal");
        QTest::mouseClick(close, Qt::LeftButton);
    }));
}

TEST_F(InstallDialogTest, NonFatalFailureShowsTheMinorMessage) {
    // A non-empty directory named like the configuration file in the target blocks copying it, a
    // failure FatalError reports as non-fatal.
    fs::create_directories(Target + "Plinvar.cfg/inside"); // the configuration cannot be copied
    TInstallation installation(Driver);
    ASSERT_FALSE(installation.Run(Source, Target));
    ASSERT_FALSE(installation.FatalError());
    EXPECT_TRUE(ShowDialog(installation, [&](QDialog& dialog) {
        EXPECT_EQ(LabelText(dialog),
                  QStringLiteral(
                      "При установке драйвера контроллера Dunmere произошли ошибки, не влияющие "
                      "на работоспособность драйвера. Проанализируйте журнал установки драйвера. "
                      "В случае необходимости, сохраните содержимое журнала в файл и свяжитесь со "
                      "службой технической поддержки компании Marendal."));
        EXPECT_TRUE(LogText(dialog).contains(QStringLiteral("ERROR: Ошибка копирвания файла!")));
        qttest::SaveScreenshot(dialog, "install-dialog-nonfatal");
        QTest::keyClick(&dialog, Qt::Key_Return); // the default button closes
    }));
}

// "Сохранить..." ends the dialog: with a name given the log is written there (the system's code
// page, a line break after each line), without one nothing is written.
TEST_F(InstallDialogTest, SaveEndsTheDialogWhetherOrNotAFileWasChosen) {
    fs::remove(Source + "Plinvar.srv");
    TInstallation installation(Driver);
    ASSERT_FALSE(installation.Run(Source, Target));
    const std::string saved = Root + "/journal";
    // Both passes use the same installation; the chosen file is removed after the first pass, so
    // the cancelled pass can check that nothing was written.
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "file chosen" : "cancelled");
        bool asked = false;
        EXPECT_TRUE(ShowDialog(installation, [&](QDialog& dialog) {
            qttest::WhenModal([&](QWidget* window) {
                auto* files = qobject_cast<QFileDialog*>(window);
                ASSERT_NE(files, nullptr);
                asked = true;
                EXPECT_EQ(files->windowTitle(), QStringLiteral("Сохранить журнал как..."));
                EXPECT_EQ(files->nameFilters(),
                          QStringList({QStringLiteral("Текстовые файлы (*.txt)")}));
                EXPECT_EQ(files->defaultSuffix(), QStringLiteral("txt"));
                if (!choose) {
                    // Rejecting the file dialog is the user's cancel; the install dialog must
                    // still end.
                    files->reject();
                    return;
                }
                auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                // Set rather than typed: typing opens the completer's list, which takes the
                // next click for itself once the directory has been read.
                name->setText(QString::fromStdString(saved));
                auto* buttons = files->findChild<QDialogButtonBox*>("buttonBox");
                ASSERT_NE(buttons, nullptr);
                QPushButton* save = buttons->button(QDialogButtonBox::Save);
                ASSERT_NE(save, nullptr);
                QTest::mouseClick(save, Qt::LeftButton);
                // A file dialog still open means the name was refused; it is rejected so the test
                // can go on.
                if (files->isVisible()) {
                    ADD_FAILURE() << "the file name was not taken";
                    files->reject();
                }
            });
            QTest::mouseClick(dialog.findChild<QPushButton*>("SaveLogBitBtn"), Qt::LeftButton);
        }));
        EXPECT_TRUE(asked);
        if (choose) {
            // The default suffix is added to a name without one, so "journal" is saved as
            // "journal.txt".
            std::ifstream in(saved + ".txt", std::ios::binary);
            // Read in binary mode so the CRLF line ends are compared byte for byte.
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            std::string expected;
            for (const std::string& line : installation.Log())
                expected += line + "\r\n";
            EXPECT_EQ(bytes, expected);
            fs::remove(saved + ".txt");
        } else {
            EXPECT_FALSE(fs::exists(saved + ".txt"));
            // Checked both with and without the suffix, so no file at all came from the cancelled
            // pass.
            EXPECT_FALSE(fs::exists(saved));
        }
    }
}

// A log that cannot be written where the user asked (here: into a directory that does not
// exist) is not lost silently: an error box says so, and the dialog still ends.
TEST_F(InstallDialogTest, AFailedSaveIsShownInAnErrorBox) {
    fs::remove(Source + "Plinvar.srv");
    TInstallation installation(Driver);
    ASSERT_FALSE(installation.Run(Source, Target));
    // The name already ends in ".txt", so no suffix is added; its parent directory does not exist.
    const std::string saved = Root + "/missing/journal.txt";
    bool reported = false;
    EXPECT_TRUE(ShowDialog(installation, [&](QDialog& dialog) {
        qttest::WhenModal([&](QWidget* window) {
            auto* files = qobject_cast<QFileDialog*>(window);
            ASSERT_NE(files, nullptr);
            files->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(saved));
            // The error box comes after the file dialog has closed.
            qttest::WhenModal([&](QWidget* box) {
                // Only the message box, known by its object name, is answered; any other modal
                // except the install dialog is closed so it cannot block the test.
                if (box->objectName() == QStringLiteral("TMessageBoxDialog")) {
                    reported = true;
                    EXPECT_EQ(box->windowTitle(), QStringLiteral("Внимание"));
                    const QString text = box->findChild<QLabel*>("MessageLabel")->text();
                    // Compared by prefix: SaveFailedText with an empty reason gives the fixed
                    // part, and the reason that follows it varies.
                    EXPECT_TRUE(text.startsWith(TInstallProcDialog::SaveFailedText(
                        QString::fromStdString(saved), QString())))
                        << text.toStdString();
                    QTest::mouseClick(box->findChild<QPushButton*>("YesBitBtn"), Qt::LeftButton);
                }
                if (box->isVisible() && box != &dialog)
                    box->close();
            });
            QTest::mouseClick(
                files->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save),
                Qt::LeftButton);
            if (files->isVisible()) {
                ADD_FAILURE() << "the file name was not taken";
                files->reject();
            }
        });
        QTest::mouseClick(dialog.findChild<QPushButton*>("SaveLogBitBtn"), Qt::LeftButton);
    }));
    EXPECT_TRUE(reported);
    // The failed save did not create the missing directory.
    EXPECT_FALSE(fs::exists(Root + "/missing"));
}

} // namespace
