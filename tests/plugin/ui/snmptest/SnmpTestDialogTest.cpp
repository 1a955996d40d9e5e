// The SNMP test dialog driven as a user drives it: pings of the loopback address, GETs from a
// private snmpd and from a port where no agent listens, the address kept between openings, and
// the SNMP driver's additional setup opening it over its owner.
#include "plugin/ui/snmptest/SnmpTestDialog.h"

#include "core/driver/SnmpDriver.h"
#include "platform/AnsiText.h"
#include "platform/Ticks.h"
#include "tests/common/ChildRun.h"
#include "tests/snmp/SnmpdRunner.h"
#include "tests/ui/QtTestSupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A private kernel instance, so the windows of this process meet no one else's.
const bool InstanceSet = [] {
    const std::string instance = "t" + std::to_string(::getpid()) + "-snmptest";
    return ::setenv("VANTORELIX_INSTANCE", instance.c_str(), 1) == 0;
}();

constexpr const char* Community = "plinvar-ui";
constexpr const char* UptimeOid = "1.3.6.1.2.1.1.3.0";
constexpr const char* EmptyOid = "1.3.6.1.4.1.99999.2.1.0";

template <typename T> T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Replaces what a field holds by typing, as a user selects all and types over it.
void TypeInto(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void Click(QWidget& dialog, const char* button) {
    QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
}

QString Memo(QWidget& dialog, const char* name) {
    return Child<QPlainTextEdit>(dialog, name)->toPlainText();
}

// What the hexadecimal memo shows for a text of plain ASCII characters, written out by hand.
QString HexOf(const std::string& text) {
    QString hex;
    for (unsigned char c : text)
        hex += QString("$%1 ").arg(int(c), 2, 16, QChar('0')).toUpper();
    return hex;
}

class SnmpTestDialog : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        Dialog = std::make_unique<TSNMPTestDialog>();
        Dialog->show();
    }

    // Fills the fields and presses "Читать".
    void Read(const QString& address, int port, int timeout, const QString& community,
              const QString& oid) {
        TypeInto(Child<QLineEdit>(*Dialog, "IPAddressEdit"), address);
        TypeInto(Child<QSpinBox>(*Dialog, "PortSpinEdit"), QString::number(port));
        TypeInto(Child<QSpinBox>(*Dialog, "TimeOutSpinEdit"), QString::number(timeout));
        TypeInto(Child<QLineEdit>(*Dialog, "GetComunityEdit"), community);
        TypeInto(Child<QLineEdit>(*Dialog, "OIDEdit"), oid);
        ASSERT_EQ(Child<QSpinBox>(*Dialog, "PortSpinEdit")->value(), port);
        ASSERT_EQ(Child<QSpinBox>(*Dialog, "TimeOutSpinEdit")->value(), timeout);
        Click(*Dialog, "TestReadBitBtn");
    }

    std::unique_ptr<TSNMPTestDialog> Dialog;
};

TEST_F(SnmpTestDialog, FormHasTheNamesTextsAndStartValues) {
    EXPECT_EQ(Dialog->windowTitle(),
              QString::fromUtf8("Проверка связи и доступа к данным по протоколу SNMP..."));
    EXPECT_EQ(Dialog->size(), QSize(565, 411));
    EXPECT_EQ(Dialog->minimumSize(), Dialog->maximumSize());

    struct TText {
        const char* Name;
        const char* Text;
    };
    const TText labels[] = {{"Label1", "IP адрес устройства:"},
                            {"Label2", "Таймаут:"},
                            {"Label3", "GET Community:"},
                            {"Label4", "Порт:"},
                            {"VarOIDLabel", "OID переменной:"},
                            {"ReplayStrLabel", "Строковый эквивалент ответа:"},
                            {"ReplayHEXLabel", "Ответ в шестнадцатеричном виде:"},
                            {"PingResultLabel", "Результат не известен"}};
    for (const TText& l : labels) {
        QLabel* label = Child<QLabel>(*Dialog, l.Name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(l.Text)) << l.Name;
        EXPECT_TRUE(label->font().bold()) << l.Name;
    }
    const TText buttons[] = {
        {"PingBitBtn", "Ping"}, {"TestReadBitBtn", "Читать"}, {"OkBitBtn", "Да"}};
    for (const TText& b : buttons)
        EXPECT_EQ(Child<QPushButton>(*Dialog, b.Name)->text(), QString::fromUtf8(b.Text));
    EXPECT_TRUE(Child<QPushButton>(*Dialog, "OkBitBtn")->isDefault());
    const TText groups[] = {{"TestPINGGrpBox", " Проверка связи по протоколу ICMP  "},
                            {"ReadVariableGrpBox", " Прочитать переменную "}};
    for (const TText& g : groups)
        EXPECT_EQ(Child<QGroupBox>(*Dialog, g.Name)->title(), QString::fromUtf8(g.Text));
    QGroupBox* pingGroup = Child<QGroupBox>(*Dialog, "TestPINGGrpBox");
    EXPECT_NE(pingGroup->findChild<QLabel*>("PingResultLabel"), nullptr);
    EXPECT_NE(pingGroup->findChild<QPushButton*>("PingBitBtn"), nullptr);
    EXPECT_TRUE(Child<QLabel>(*Dialog, "PingResultLabel")->wordWrap());

    struct TSpin {
        const char* Name;
        int Minimum, Maximum, Value;
    };
    const TSpin spins[] = {{"TimeOutSpinEdit", 0, 10000, 1000}, {"PortSpinEdit", 1, 65535, 161}};
    for (const TSpin& s : spins) {
        QSpinBox* spin = Child<QSpinBox>(*Dialog, s.Name);
        EXPECT_EQ(spin->minimum(), s.Minimum) << s.Name;
        EXPECT_EQ(spin->maximum(), s.Maximum) << s.Name;
        EXPECT_EQ(spin->value(), s.Value) << s.Name;
    }
    EXPECT_EQ(Child<QLineEdit>(*Dialog, "GetComunityEdit")->text(), "tarnov");
    EXPECT_TRUE(Memo(*Dialog, "ReplayStrMemo").isEmpty());
    EXPECT_TRUE(Memo(*Dialog, "ReplayHEXMemo").isEmpty());
}

TEST_F(SnmpTestDialog, PingOfTheLoopbackAddressShowsItsTime) {
    TypeInto(Child<QLineEdit>(*Dialog, "IPAddressEdit"), "127.0.0.1");
    Click(*Dialog, "PingBitBtn");
    const QString result = Child<QLabel>(*Dialog, "PingResultLabel")->text();
    const QRegularExpression answered(
        QString::fromUtf8("^Узел 127\\.0\\.0\\.1 ответил на запрос за (\\d+) мсек$"));
    const QRegularExpressionMatch match = answered.match(result);
    ASSERT_TRUE(match.hasMatch()) << result.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 1000);
    qttest::SaveScreenshot(*Dialog, "snmptest-ping-answered");
}

// Addresses written otherwise than a reply's address never match it, even though the loopback
// answers; the label names the address as it was typed.
TEST_F(SnmpTestDialog, PingOfAnAddressWrittenOtherwiseFails) {
    const char* addresses[] = {"127.0.0.01", " 127.0.0.1", "localhost", ""};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        TypeInto(Child<QLineEdit>(*Dialog, "IPAddressEdit"), address);
        const uint32_t start = platform::GetTickCount();
        Click(*Dialog, "PingBitBtn");
        EXPECT_LT(platform::TicksSince(start), 1000u);
        EXPECT_EQ(Child<QLabel>(*Dialog, "PingResultLabel")->text(),
                  QString::fromUtf8("Узел %1 не ответил на PING запрос").arg(address));
    }
}

// In a network namespace of its own (root only) a child brings its loopback up with echo
// requests ignored and runs NoEchoChild there: the ping must fail by its timeout. Nothing
// leaves the namespace.
constexpr const char* NoEchoVariable = "PLINVAR_SNMPTEST_NO_ECHO";

TEST_F(SnmpTestDialog, PingWithoutAnswerFailsAfterItsTimeout) {
    // In the child, before the test program starts again: a namespace of its own, its loopback
    // up, echo requests ignored.
    const childrun::TChildResult child =
        childrun::RunInChild("SnmpTestDialog.NoEchoChild", NoEchoVariable, [] {
            if (::unshare(CLONE_NEWNET) != 0)
                ::_exit(77);
            const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
            ifreq ifr{};
            std::strcpy(ifr.ifr_name, "lo");
            if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0)
                ::_exit(77);
            ifr.ifr_flags |= IFF_UP;
            const int fd = ::open("/proc/sys/net/ipv4/icmp_echo_ignore_all", O_WRONLY);
            if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0 || fd < 0 || ::write(fd, "1", 1) != 1)
                ::_exit(77);
        });
    // The child's own bounds (timeout 300 ms, Qt start-up) end it well within the wait.
    ASSERT_TRUE(child.Started);
    ASSERT_TRUE(child.Ended) << "the child did not end";
    ASSERT_TRUE(child.Exited);
    if (child.ExitCode == 77)
        GTEST_SKIP() << "no private network namespace here (needs root)";
    EXPECT_EQ(child.ExitCode, 0);
    EXPECT_TRUE(child.Marked) << "the check did not run in the child";
}

TEST_F(SnmpTestDialog, NoEchoChild) {
    if (!childrun::InChild(NoEchoVariable))
        GTEST_SKIP() << "runs only inside PingWithoutAnswerFailsAfterItsTimeout";
    TypeInto(Child<QLineEdit>(*Dialog, "IPAddressEdit"), "127.0.0.1");
    TypeInto(Child<QSpinBox>(*Dialog, "TimeOutSpinEdit"), "300");
    const uint32_t start = platform::GetTickCount();
    Click(*Dialog, "PingBitBtn");
    const uint32_t elapsed = platform::TicksSince(start);
    EXPECT_EQ(Child<QLabel>(*Dialog, "PingResultLabel")->text(),
              QString::fromUtf8("Узел 127.0.0.1 не ответил на PING запрос"));
    EXPECT_GE(elapsed + 5, 300u);
    EXPECT_LT(elapsed, 1300u);
    ASSERT_TRUE(childrun::LeaveMarker(NoEchoVariable));
}

class SnmpTestDialogRead : public SnmpTestDialog {
protected:
    static void SetUpTestSuite() {
        Agent = new snmptest::TSnmpdRunner;
        snmptest::TSnmpdConfig config = snmptest::StandardSnmpdConfig();
        config.Community = Community;
        config.ExtraLines.push_back(std::string("override .") + EmptyOid + " octet_str \"\"");
        Started = Agent->Start(config);
    }
    static void TearDownTestSuite() {
        delete Agent;
        Agent = nullptr;
    }
    void SetUp() override {
        SnmpTestDialog::SetUp();
        ASSERT_TRUE(Started) << (Agent != nullptr ? Agent->Log() : std::string());
    }

    static inline snmptest::TSnmpdRunner* Agent = nullptr;
    static inline bool Started = false;
};

TEST_F(SnmpTestDialogRead, UptimeOfTheAgentAsTextAndBytes) {
    Read("127.0.0.1", Agent->Port(), 1000, Community, UptimeOid);
    const QString text = Memo(*Dialog, "ReplayStrMemo");
    // Hundredths of a second since the agent started a moment ago.
    ASSERT_TRUE(QRegularExpression("^\\d+$").match(text).hasMatch()) << text.toStdString();
    EXPECT_LT(text.toLongLong(), 60 * 100);
    QString hex;
    for (QChar digit : text)
        hex += QString("$3%1 ").arg(digit);
    EXPECT_EQ(Memo(*Dialog, "ReplayHEXMemo"), hex);
    qttest::SaveScreenshot(*Dialog, "snmptest-read-ok");
}

// Each answer the dialog can give, from the agent's fixed values, an empty string, and
// exchanges that fail: the failure shows the client's code and a short reason in words.
TEST_F(SnmpTestDialogRead, AnswersAndFailures) {
    const QString rejected = QString::fromUtf8("Запрос отвергнут... (Код ошибки: %1)");
    struct TCase {
        const char* Name;
        const char* Community;
        const char* Oid;
        int Timeout;
        bool NoAgent;
        QString Text;
        QString Hex;
    };
    const TCase cases[] = {
        {"integer", Community, "1.3.6.1.4.1.99999.1.1.0", 1000, false, "-42", HexOf("-42")},
        {"leading dot", Community, ".1.3.6.1.4.1.99999.1.1.0", 1000, false, "-42", HexOf("-42")},
        {"octet string", Community, "1.3.6.1.4.1.99999.1.2.0", 1000, false, "hello world",
         HexOf("hello world")},
        {"counter", Community, "1.3.6.1.4.1.99999.1.3.0", 1000, false, "4000000000",
         HexOf("4000000000")},
        {"empty string", Community, EmptyOid, 1000, false, "<empty>", ""},
        // An object the agent does not have answers with an exception value, no text.
        {"no such object", Community, "1.3.6.1.4.1.99999.3.1.0", 1000, false, "<empty>", ""},
        // snmpd does not answer a community it does not know.
        {"wrong community", "nobody", UptimeOid, 300, false,
         rejected.arg(QString::fromUtf8("10060 — нет ответа за время таймаута")), ""},
        {"no agent on the port", Community, UptimeOid, 1000, true,
         rejected.arg(QString::fromUtf8("10061 — узел ответил, что на порту нет агента")), ""},
        {"not an OID", Community, "sysUpTime.0", 1000, false,
         rejected.arg(QString::fromUtf8("0 — запрос не отправлен или ответ не разобран")), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The memos of the previous case must not survive into this one.
        Child<QPlainTextEdit>(*Dialog, "ReplayHEXMemo")->setPlainText("$FF ");
        const int port = c.NoAgent ? snmptest::FreeUdpPort() : Agent->Port();
        Read("127.0.0.1", port, c.Timeout, QString::fromUtf8(c.Community), c.Oid);
        EXPECT_EQ(Memo(*Dialog, "ReplayStrMemo"), c.Text);
        EXPECT_EQ(Memo(*Dialog, "ReplayHEXMemo"), c.Hex);
        if (c.NoAgent)
            qttest::SaveScreenshot(*Dialog, "snmptest-read-failed");
    }
}

// Bytes of the code page above 127 and control bytes as well.
TEST(SnmpTestHexBytes, EveryByteAsDollarAndTwoUpperCaseDigits) {
    EXPECT_EQ(SnmpTestHexBytes("12"), "$31 $32 ");
    EXPECT_EQ(SnmpTestHexBytes(""), "");
    EXPECT_EQ(SnmpTestHexBytes(std::string("\x00\xff\x0a", 3)), "$00 $FF $0A ");
    EXPECT_EQ(SnmpTestHexBytes(platform::Utf8ToAnsi("Яа")), "$DF $E0 ");
}

class SnmpTestDialogSetup : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        InstallSnmpTestDialog();
    }
    void TearDown() override { TSNMP_Driver::SetAdditionalSetupHook({}); }
};

// The driver's additional setup opens the dialog as the modal child of the calling dialog and
// releases it; the next opening shows the address entered before and the timeout 1000 again.
TEST_F(SnmpTestDialogSetup, OpensOverItsOwnerAndRemembersTheAddress) {
    QDialog owner;
    owner.show();
    TSNMP_Driver driver;
    ASSERT_TRUE(driver.HasAdditionalSetup());

    bool seen = false;
    qttest::WhenModal([&](QWidget* modal) {
        seen = true;
        EXPECT_EQ(modal->objectName(), "TSNMPTestDialog");
        EXPECT_EQ(modal->parentWidget(), &owner);
        EXPECT_EQ(modal->windowModality(), Qt::WindowModal);
        TypeInto(modal->findChild<QLineEdit*>("IPAddressEdit"), "127.0.0.7");
        TypeInto(modal->findChild<QSpinBox*>("TimeOutSpinEdit"), "5000");
        QTest::mouseClick(modal->findChild<QPushButton*>("OkBitBtn"), Qt::LeftButton);
    });
    driver.ShowAdditionalSetup(&owner, "Plinvar.ini");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(owner.findChildren<TSNMPTestDialog*>().isEmpty());

    seen = false;
    qttest::WhenModal([&](QWidget* modal) {
        seen = true;
        EXPECT_EQ(modal->findChild<QLineEdit*>("IPAddressEdit")->text(), "127.0.0.7");
        EXPECT_EQ(modal->findChild<QSpinBox*>("TimeOutSpinEdit")->value(), 1000);
        EXPECT_EQ(modal->findChild<QLabel*>("PingResultLabel")->text(),
                  QString::fromUtf8("Результат не известен"));
        // Closing by the window's own close also remembers the address.
        TypeInto(modal->findChild<QLineEdit*>("IPAddressEdit"), "127.0.0.8");
        modal->close();
    });
    driver.ShowAdditionalSetup(&owner, "");
    ASSERT_TRUE(seen);

    seen = false;
    qttest::WhenModal([&](QWidget* modal) {
        seen = true;
        EXPECT_EQ(modal->findChild<QLineEdit*>("IPAddressEdit")->text(), "127.0.0.8");
        EXPECT_EQ(modal->parentWidget(), nullptr);
        EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
        QTest::keyClick(modal, Qt::Key_Return);
    });
    driver.ShowAdditionalSetup(nullptr, "");
    ASSERT_TRUE(seen);
}

// Without the user interface's hook (the server) the additional setup shows nothing.
TEST_F(SnmpTestDialogSetup, NothingWithoutTheHook) {
    TSNMP_Driver::SetAdditionalSetupHook({});
    TSNMP_Driver driver;
    const uint32_t start = platform::GetTickCount();
    driver.ShowAdditionalSetup(nullptr, "");
    EXPECT_LT(platform::TicksSince(start), 1000u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
