// The tag picker of Veddomir driven as a user drives it: the filter narrows the list, "Да" and a
// double click choose, "Отмена" chooses nothing, an owner window with a widget makes it that
// widget's modal child, and it works in a process that has no Qt application object.
#include "kernel/Veddomir.h"

#include "platform/AnsiText.h"
#include "platform/WindowMessages.h"
#include "tests/common/ChildRun.h"
#include "tests/ui/QtTestSupport.h"
#include "ui/QtSession.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A private kernel instance, so the windows of this process meet no one else's.
const bool InstanceSet = [] {
    const std::string instance = "t" + std::to_string(::getpid()) + "-navigator";
    return ::setenv("VANTORELIX_INSTANCE", instance.c_str(), 1) == 0;
}();

TVariableInfo Variable(int32_t id, const std::string& name, const std::string& routing) {
    TVariableInfo info{};
    info.Id.Set(id);
    info.TagName.Set(platform::Utf8ToAnsi(name));
    info.Routing.Set(platform::Utf8ToAnsi(routing));
    return info;
}

// The database of every test: names and routings in both scripts and letter cases, one tag
// without a routing prefix.
void LoadDatabase() {
    const std::vector<TVariableInfo> tags = {
        Variable(11, "PUMP_1", "SNMP1: DEVICE=1; ADDRESS=1"),
        Variable(12, "Level", "SNMP2: DEVICE=1; ADDRESS=1"),
        Variable(13, "pump_2", "SNMP1: DEVICE=2; ADDRESS=1"),
        Variable(14, "LOOSE", "no prefix here"),
        Variable(15, "НАСОС_3", "ПР: DEVICE=3; ADDRESS=7"),
        Variable(16, "SNMP1_LINK", "SNMP1: DEVICE=1; LINK"),
    };
    VeddomirLoad(tags.data(), int32_t(tags.size()));
}

template <typename T> T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// The names the list shows, top to bottom.
QStringList ShownNames(QWidget* dialog) {
    QStringList names;
    QTreeWidget* list = Child<QTreeWidget>(dialog, "VariablesList");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (!list->topLevelItem(i)->isHidden())
            names << list->topLevelItem(i)->text(0);
    return names;
}

// Types text as a user does, any script (QTest::keyClicks knows only ASCII keys).
void TypeText(QWidget* field, const char* utf8) {
    for (const QChar c : QString::fromUtf8(utf8))
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// qttest::WhenModal whose action may fail half-way: a picker it left open is closed (and that
// counts as a failure), so a failed check never leaves the test waiting.
void WhenPicker(std::function<void(QWidget*)> action) {
    qttest::WhenModal([action](QWidget* modal) {
        action(modal);
        if (modal->isVisible()) {
            ADD_FAILURE() << "the picker was left open";
            modal->close();
        }
    });
}

// What the caller's buffer holds after the picker returned.
struct TPick {
    uint16_t Result = 0;
    std::string Name;
};

TPick Pick(platform::HWND owner) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof(buffer));
    buffer[sizeof(buffer) - 1] = '\0';
    TPick pick;
    pick.Result = VLNavigatorDialog(owner, buffer);
    pick.Name = platform::AnsiToUtf8(buffer);
    return pick;
}

class Navigator : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        LoadDatabase();
    }
    void TearDown() override { VeddomirLoad(nullptr, 0); }
};

// Each filter shows the variables whose name or routing holds it, letter case ignored; "Да"
// returns the first shown one, and is disabled when nothing is shown.
TEST_F(Navigator, FilterNarrowsTheListAndOkReturnsTheName) {
    struct TCase {
        const char* Filter;
        QStringList Shown;
    };
    const TCase cases[] = {
        {"", {"PUMP_1", "Level", "pump_2", "LOOSE", "НАСОС_3", "SNMP1_LINK"}},
        {"pump", {"PUMP_1", "pump_2"}},
        {"snmp1", {"PUMP_1", "pump_2", "SNMP1_LINK"}},
        {"device=1", {"PUMP_1", "Level", "SNMP1_LINK"}},
        {"насос", {"НАСОС_3"}},
        {"пр:", {"НАСОС_3"}},
        {"  level ", {"Level"}},
        {"PREFIX", {"LOOSE"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        bool seen = false;
        WhenPicker([&](QWidget* modal) {
            seen = true;
            TypeText(Child<QLineEdit>(modal, "FilterEdit"), c.Filter);
            EXPECT_EQ(ShownNames(modal), c.Shown);
            EXPECT_EQ(Child<QLabel>(modal, "CountLabel")->text(),
                      QString::fromUtf8("Показано переменных: %1 из 6").arg(c.Shown.size()));
            QTest::mouseClick(Child<QPushButton>(modal, "OkBitBtn"), Qt::LeftButton);
        });
        const TPick pick = Pick(0);
        ASSERT_TRUE(seen);
        EXPECT_EQ(pick.Result, 1);
        EXPECT_EQ(QString::fromStdString(pick.Name), c.Shown.first());
    }
}

// A filter that matches nothing leaves "Да" disabled (a click chooses nothing); clearing it
// brings every row back with the first one current; a row chosen before narrowing stays chosen.
TEST_F(Navigator, FilterWithoutMatchesChoosesNothing) {
    bool seen = false;
    WhenPicker([&](QWidget* modal) {
        seen = true;
        QTreeWidget* list = Child<QTreeWidget>(modal, "VariablesList");
        QLineEdit* filter = Child<QLineEdit>(modal, "FilterEdit");
        QPushButton* ok = Child<QPushButton>(modal, "OkBitBtn");
        QTest::keyClicks(filter, "zzz");
        EXPECT_TRUE(ShownNames(modal).isEmpty());
        EXPECT_FALSE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(modal->isVisible());
        QTest::keyClick(filter, Qt::Key_Return);
        EXPECT_TRUE(modal->isVisible());

        filter->clear();
        EXPECT_EQ(ShownNames(modal).size(), 6);
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_EQ(list->currentItem()->text(0), "PUMP_1");
        // Level chosen with the mouse stays current while the filter still shows it.
        QTreeWidgetItem* level = list->topLevelItem(1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(level).center());
        QTest::keyClicks(filter, "E");
        EXPECT_EQ(list->currentItem(), level);
        QTest::keyClick(filter, Qt::Key_Return);
    });
    const TPick pick = Pick(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(pick.Result, 1);
    EXPECT_EQ(pick.Name, "Level");
}

TEST_F(Navigator, DoubleClickChoosesTheRow) {
    bool seen = false;
    WhenPicker([&](QWidget* modal) {
        seen = true;
        QTreeWidget* list = Child<QTreeWidget>(modal, "VariablesList");
        QTest::keyClicks(Child<QLineEdit>(modal, "FilterEdit"), "device");
        // PUMP_1, Level, pump_2, НАСОС_3, SNMP1_LINK (all by their routing): the fourth shown.
        ASSERT_EQ(ShownNames(modal).size(), 5);
        QTreeWidgetItem* item = list->topLevelItem(4);
        ASSERT_FALSE(item->isHidden());
        // A double click as the system delivers it: a click, then the second press as a
        // double click.
        const QPoint centre = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    });
    const TPick pick = Pick(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(pick.Result, 1);
    EXPECT_EQ(pick.Name, "НАСОС_3");
}

// "Отмена", Escape and the window's close return 0 and leave the caller's buffer as it was.
TEST_F(Navigator, CancelReturnsZero) {
    const std::function<void(QWidget*)> cancels[] = {
        [](QWidget* modal) {
            QTest::keyClicks(Child<QLineEdit>(modal, "FilterEdit"), "pump");
            QTest::mouseClick(Child<QPushButton>(modal, "CancelBitBtn"), Qt::LeftButton);
        },
        [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); },
        [](QWidget* modal) { modal->close(); },
    };
    for (size_t i = 0; i < std::size(cancels); ++i) {
        SCOPED_TRACE(i);
        bool seen = false;
        WhenPicker([&](QWidget* modal) {
            seen = true;
            cancels[i](modal);
        });
        const TPick pick = Pick(0);
        ASSERT_TRUE(seen);
        EXPECT_EQ(pick.Result, 0);
        EXPECT_EQ(pick.Name, std::string(255, 'x'));
    }
    EXPECT_EQ(VLNavigatorDialog(0, nullptr), 0);
}

// A handle that names a widget makes the picker that widget's window-modal child; any other
// handle (none, a window without a widget) gives an application-modal picker without parent.
TEST_F(Navigator, OwnerWindowWithAWidgetMakesItAChild) {
    QWidget owner;
    owner.show();
    TWidgetWindow ownerWindow(&owner);
    ASSERT_NE(ownerWindow.Handle(), 0u);
    const platform::HWND bare = platform::CreateWindowHandle(
        [](platform::HWND, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    ASSERT_NE(bare, 0u);

    struct TCase {
        const char* Name;
        platform::HWND Handle;
        QWidget* Parent;
        Qt::WindowModality Modality;
    };
    const TCase cases[] = {
        {"widget", ownerWindow.Handle(), &owner, Qt::WindowModal},
        {"none", 0, nullptr, Qt::ApplicationModal},
        {"window without widget", bare, nullptr, Qt::ApplicationModal},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool seen = false;
        WhenPicker([&](QWidget* modal) {
            seen = true;
            EXPECT_EQ(modal->objectName(), "TVarNavigatorDialog");
            EXPECT_EQ(modal->parentWidget(), c.Parent);
            EXPECT_EQ(modal->windowModality(), c.Modality);
            QTest::keyClick(Child<QLineEdit>(modal, "FilterEdit"), Qt::Key_Return);
        });
        const TPick pick = Pick(c.Handle);
        ASSERT_TRUE(seen);
        EXPECT_EQ(pick.Name, "PUMP_1");
    }
    EXPECT_TRUE(owner.findChildren<QDialog*>().isEmpty());
    platform::DestroyWindowHandle(bare);
}

// Processes Qt's events until `done` holds or boundMs have passed.
bool ProcessEventsUntil(const std::function<bool()>& done, uint32_t boundMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Messages sent to this thread's windows are answered while the picker runs, and still after it
// has gone when the caller keeps a session of its own (the plug-in's window around it).
TEST_F(Navigator, ThreadMessagesAreAnsweredDuringAndAfterThePicker) {
    TQtSession outer;
    int received = 0;
    const platform::HWND window = platform::CreateWindowHandle(
        [&](platform::HWND, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == platform::WM_USER + 1)
                ++received;
            return 0;
        });
    ASSERT_NE(window, 0u);
    WhenPicker([&](QWidget* modal) {
        ASSERT_TRUE(platform::PostMessage(window, platform::WM_USER + 1, 0, 0));
        EXPECT_TRUE(ProcessEventsUntil([&] { return received == 1; }));
        QTest::mouseClick(Child<QPushButton>(modal, "CancelBitBtn"), Qt::LeftButton);
    });
    EXPECT_EQ(Pick(0).Result, 0);
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_USER + 1, 0, 0));
    EXPECT_TRUE(ProcessEventsUntil([&] { return received == 2; }));
    platform::DestroyWindowHandle(window);
}

TEST_F(Navigator, ScreenshotWithAFilter) {
    bool seen = false;
    WhenPicker([&](QWidget* modal) {
        seen = true;
        QTest::keyClicks(Child<QLineEdit>(modal, "FilterEdit"), "snmp1");
        EXPECT_FALSE(qttest::SaveScreenshot(*modal, "navigator-filter").isEmpty());
        QTest::mouseClick(Child<QPushButton>(modal, "CancelBitBtn"), Qt::LeftButton);
    });
    Pick(0);
    EXPECT_TRUE(seen);
}

// A process without a Qt application object (the kernel's headless host): the picker makes one
// for as long as it runs and answers the thread's window messages meanwhile; a platform timer
// plays the user. It runs in a child process of its own, where no test made an application.
constexpr const char* NoApplicationVariable = "PLINVAR_NAVIGATOR_NO_APPLICATION";

TEST(NavigatorProcess, WorksWithoutApplicationObject) {
    const childrun::TChildResult child =
        childrun::RunInChild("NavigatorProcess.ChildWithoutApplication", NoApplicationVariable);
    ASSERT_TRUE(child.Started);
    ASSERT_TRUE(child.Ended) << "the child did not end";
    ASSERT_TRUE(child.Exited);
    EXPECT_EQ(child.ExitCode, 0);
    EXPECT_TRUE(child.Marked) << "the check did not run in the child";
}

TEST(NavigatorProcess, ChildWithoutApplication) {
    if (!childrun::InChild(NoApplicationVariable))
        GTEST_SKIP() << "runs only inside WorksWithoutApplicationObject";
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    LoadDatabase();
    int ticks = 0;
    bool answered = false;
    const platform::HWND user = platform::CreateWindowHandle(
        [&](platform::HWND hwnd, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg != platform::WM_TIMER || answered)
                return 0;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr && ++ticks < 200)
                return 0;
            platform::KillTimer(hwnd, 1);
            answered = true;
            if (modal != nullptr) {
                QTest::keyClicks(modal->findChild<QLineEdit*>("FilterEdit"), "level");
                QTest::mouseClick(modal->findChild<QPushButton*>("OkBitBtn"), Qt::LeftButton);
            }
            return 0;
        });
    ASSERT_NE(user, 0u);
    ASSERT_TRUE(platform::SetTimer(user, 1, 20));
    const TPick pick = Pick(0);
    EXPECT_TRUE(answered);
    EXPECT_EQ(pick.Result, 1);
    EXPECT_EQ(pick.Name, "Level");
    // The application object went with the picker.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    platform::DestroyWindowHandle(user);
    VeddomirLoad(nullptr, 0);
    ASSERT_TRUE(childrun::LeaveMarker(NoApplicationVariable));
}

} // namespace
