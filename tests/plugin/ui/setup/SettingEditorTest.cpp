// The setting editor driven by the keyboard and the mouse: what each property kind lets the
// user type or paste, which list entry it opens with, and what "Да" stores.
#include "plugin/ui/setup/DeviceSetupDialog.h"
#include "tests/plugin/ui/setup/SetupTestSupport.h"

#include "core/driver/DeviceProperties.h"
#include "core/snmpproto/SnmpProperty.h"
#include "kernel/Veddomir.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using setuptest::Named;

// One property of every kind the editor knows, besides the base table.
class SettingEditorTest : public ::testing::Test {
protected:
    // The base defaults plus one property of each kind, all empty except Flag, which starts as
    // "True".
    void SetUp() override {
        qttest::App();
        Table.FillDefaults();
        Table.SetProperty("Text", "", PropertyText);
        Table.SetProperty("Number", "", PropertyUnsigned);
        Table.SetProperty("Decimal", "", PropertyDecimal);
        Table.SetProperty("Tag", "", PropertyTagName);
        Table.SetProperty("Custom", "", PropertyCustom);
        Table.SetProperty("Flag", "True", PropertyBoolean);
    }

    // The editor for `name`, shown and holding the keyboard focus in its text field.
    std::unique_ptr<TSettingEditor> Open(const std::string& name, TDevicePropertyList* table) {
        auto editor = std::make_unique<TSettingEditor>(table, name, nullptr);
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        Field(*editor)->setFocus();
        return editor;
    }
    std::unique_ptr<TSettingEditor> Open(const std::string& name) { return Open(name, &Table); }

    static QLineEdit* Field(TSettingEditor& editor) {
        return Named<QLineEdit>(&editor, "SettingTextEdit");
    }
    static QComboBox* Combo(TSettingEditor& editor) {
        return Named<QComboBox>(&editor, "ListsComboBox");
    }
    static void PressOk(TSettingEditor& editor) {
        QTest::mouseClick(Named<QPushButton>(&editor, "OkBitBtn"), Qt::LeftButton);
    }

    // Reads back what the editor stored in the fixture's table.
    std::string Value(const std::string& name) { return Table.FindProperty(name)->Value; }

    TDevicePropertyList Table;
};

// Shown is the field text after the keys have gone through the editor's filter.
struct TTyping {
    const char* Name;
    const char* Typed;
    const char* Shown;
};

TEST_F(SettingEditorTest, EachKindLetsThroughOnlyItsCharacters) {
    // Number keeps digits only; Decimal also keeps a point but drops the comma, the sign and
    // letters; Text and Tag keep all that is typed here; Custom lets nothing into the field.
    const TTyping cases[] = {
        {"Number", "-12", "12"},        {"Number", "1a2 3+", "123"},
        {"Decimal", "3,5", "35"},       {"Decimal", "-3.25e", "3.25"},
        {"Text", " a-,b. ", " a-,b. "}, {"Tag", "PLC 1:X", "PLC 1:X"},
        {"Custom", "12ab", ""},
    };
    for (const TTyping& c : cases) {
        auto editor = Open(c.Name);
        QTest::keyClicks(Field(*editor), c.Typed);
        EXPECT_EQ(Field(*editor)->text(), c.Shown) << c.Name << " typed " << c.Typed;
    }
}

TEST_F(SettingEditorTest, BackspaceEditsNumbersAndDeleteKeyStillWorks) {
    Table.SetProperty("Number", "1234", PropertyUnsigned);
    auto editor = Open("Number");
    // The field opens holding "1234" with the cursor at the end, so Backspace removes the last
    // digit; Home followed by Delete removes the first.
    QTest::keyClick(Field(*editor), Qt::Key_Backspace);
    EXPECT_EQ(Field(*editor)->text(), "123");
    QTest::keyClick(Field(*editor), Qt::Key_Home);
    QTest::keyClick(Field(*editor), Qt::Key_Delete);
    EXPECT_EQ(Field(*editor)->text(), "23");
}

TEST_F(SettingEditorTest, PasteReachesOnlyTheFreeTextKinds) {
    struct TPaste {
        const char* Name;
        bool Pasted;
    };
    const TPaste cases[] = {{"Number", false}, {"Decimal", false}, {"Text", true}, {"Tag", true}};
    for (const TPaste& c : cases) {
        // Both the platform's paste shortcut and Shift+Insert are tried; the number kinds refuse
        // even the all-digit "42".
        for (const QKeySequence& paste :
             {QKeySequence(QKeySequence::Paste), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}) {
            // Set before each editor opens, so every case pastes the same text.
            QGuiApplication::clipboard()->setText("42");
            auto editor = Open(c.Name);
            QTest::keySequence(Field(*editor), paste);
            EXPECT_EQ(Field(*editor)->text(), c.Pasted ? "42" : "")
                << c.Name << " " << paste.toString().toStdString();
        }
    }
}

TEST_F(SettingEditorTest, OkStoresTheFieldAsTheKindSays) {
    struct TStore {
        const char* Name;
        const char* Initial;
        int Backspaces;
        const char* Typed;
        const char* Stored;
    };
    const TStore cases[] = {
        {"Number", "250", 3, "", "0"},         // an empty number is "0"
        {"Decimal", "1.5", 3, "", "0"},        //
        {"Number", "7", 1, "65", "65"},        //
        {"Decimal", "", 0, "0.25", "0.25"},    //
        {"Tag", "", 0, "  TAG_1  ", "TAG_1"},  // tag names are trimmed
        {"Text", "", 0, "  a b  ", "  a b  "}, // free text keeps its blanks
        {"Custom", "kept", 0, "x", "kept"},    // the table's own editor stores custom values
    };
    for (const TStore& c : cases) {
        // The kind is looked up from the table, so the property keeps its kind while its value is
        // reset.
        Table.SetProperty(c.Name, c.Initial, Table.FindProperty(c.Name)->Kind);
        auto editor = Open(c.Name);
        // The backspace count equals the length of the initial value, so the field is empty before
        // typing.
        for (int i = 0; i < c.Backspaces; ++i)
            QTest::keyClick(Field(*editor), Qt::Key_Backspace);
        QTest::keyClicks(Field(*editor), c.Typed);
        PressOk(*editor);
        EXPECT_EQ(editor->result(), QDialog::Accepted);
        EXPECT_EQ(Value(c.Name), c.Stored) << c.Name << " typed \"" << c.Typed << '"';
    }
    // The emptied number field shows what was stored.
    Table.SetProperty("Number", "9", PropertyUnsigned);
    auto editor = Open("Number");
    QTest::keyClick(Field(*editor), Qt::Key_Backspace);
    PressOk(*editor);
    // The editor object outlives its accept, since the unique_ptr still owns it.
    EXPECT_EQ(Field(*editor)->text(), "0");
}

// A number outside the limits the property table gives, or no number at all, is refused as it
// is typed: the reason is shown, "Да" (and Enter) store nothing and the editor stays open.
TEST_F(SettingEditorTest, NumbersOutsideTheTablesLimitsAreRefusedWithTheReason) {
    struct TNumber {
        const char* Name;
        const char* Typed;
        bool Refused;
    };
    // From the cases: IPPort takes 1..65535, DeviceAddress 1..255, TimeOut up to 2147483647, and
    // RetryCount accepts 0. A decimal with two points, or a lone point, is refused.
    const TNumber cases[] = {
        {"IPPort", "70000", true},
        {"IPPort", "0", true},
        {"IPPort", "", true}, // stored as "0"
        {"IPPort", "65535", false},
        {"IPPort", "1", false},
        {"DeviceAddress", "256", true},
        {"DeviceAddress", "0", true},
        {"DeviceAddress", "255", false},
        {"TimeOut", "2147483648", true},
        {"TimeOut", "99999999999999999999", true},
        {"TimeOut", "2147483647", false},
        {"RetryCount", "0", false},
        {"Decimal", "1.2.3", true},
        {"Decimal", ".", true},
        {"Decimal", "0.5", false},
    };
    for (const TNumber& c : cases) {
        // Cleared first, so a refused case must leave the stored value empty.
        Table.SetProperty(c.Name, "", Table.FindProperty(c.Name)->Kind);
        auto editor = Open(c.Name);
        QTest::keyClicks(Field(*editor), c.Typed);
        // The reason is read right after typing, before Enter or the OK slot is tried.
        const QString reason = Named<QLabel>(editor.get(), "ReasonLabel")->text();
        EXPECT_EQ(reason.isEmpty(), !c.Refused) << c.Name << " " << c.Typed;
        EXPECT_EQ(Named<QPushButton>(editor.get(), "OkBitBtn")->isEnabled(), !c.Refused)
            << c.Name << " " << c.Typed;
        // Enter and then a direct call of the OK slot: a refused value survives both with the
        // editor open, and an accepted one is stored by the first.
        QTest::keyClick(Field(*editor), Qt::Key_Return);
        editor->OnOkButton();
        if (c.Refused) {
            // The limits are named in the reason with "от … до …".
            EXPECT_TRUE(reason.contains("от")) << reason.toStdString();
            EXPECT_TRUE(editor->isVisible()) << c.Name << " " << c.Typed;
            EXPECT_EQ(Value(c.Name), "") << c.Name << " " << c.Typed;
        } else {
            EXPECT_EQ(editor->result(), QDialog::Accepted) << c.Name << " " << c.Typed;
            EXPECT_EQ(Value(c.Name), c.Typed) << c.Name;
        }
    }
    // The limits are named in the reason; a stored value outside them is refused at once.
    Table.SetProperty("IPPort", "70000", PropertyUnsigned);
    auto editor = Open("IPPort");
    EXPECT_EQ(Named<QLabel>(editor.get(), "ReasonLabel")->text(),
              "Значение вне допустимых пределов. Допустимые значения: от 1 до 65535.");
    EXPECT_FALSE(Named<QPushButton>(editor.get(), "OkBitBtn")->isEnabled());
    // Backspace turns 70000 into 7000, which is within the limits, so the reason clears and OK
    // stores it.
    QTest::keyClick(Field(*editor), Qt::Key_Backspace);
    EXPECT_TRUE(Named<QLabel>(editor.get(), "ReasonLabel")->text().isEmpty());
    PressOk(*editor);
    EXPECT_EQ(Value("IPPort"), "7000");
}

// A value the configuration file cannot hold ('"' or '>', which end a value or an element there,
// or a character outside its code page) is refused however it reaches the field: typed, pasted
// or chosen in the kernel's tag picker.
TEST_F(SettingEditorTest, TextTheConfigurationFileCannotHoldIsRefused) {
    // The SNMP table supplies the real property names these cases use.
    TSNMP_Property snmp;
    snmp.FillDefaults();
    struct TText {
        const char* Name;
        const char* Entered;
        bool Paste;
        const char* Reason; // empty: stored
    };
    const char* const quoteReason = "Символы \" и > не могут быть записаны в файл конфигурации.";
    // '<' and an apostrophe pass; only '"' and '>' bring the quote reason. The check mark is
    // refused and named in its own reason, while the Cyrillic text with the numero sign is stored
    // after conversion by Utf8ToAnsi.
    const TText cases[] = {
        {"SNMP_V3_Password", "pa>ss", false, quoteReason},
        {"SNMP_V3_Password", "say \"x\"", false, quoteReason},
        {"DeviceName", "a>b", true, quoteReason},
        {"VarConnectStateName", "TAG\"1", false, quoteReason},
        {"DeviceName", "ok ✓", true, "Символ «✓» не может быть записан в файл конфигурации."},
        {"SNMP_V3_Password", "pa<ss='x'", false, ""},
        {"DeviceName", "Шкаф №3", true, ""},
    };
    for (const TText& c : cases) {
        // "before" has six characters, so End and six Backspaces empty the field.
        snmp.FindProperty(c.Name)->Value = "before";
        auto editor = Open(c.Name, &snmp);
        QTest::keyClick(Field(*editor), Qt::Key_End);
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(Field(*editor), Qt::Key_Backspace);
        if (c.Paste) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.Entered));
            QTest::keySequence(Field(*editor), QKeySequence::Paste);
        } else {
            QTest::keyClicks(Field(*editor), QString::fromUtf8(c.Entered));
        }
        // The field holds the text exactly as entered: the refusal shows in the reason and at OK,
        // not as a filtered field.
        ASSERT_EQ(Field(*editor)->text(), QString::fromUtf8(c.Entered)) << c.Entered;
        EXPECT_EQ(Named<QLabel>(editor.get(), "ReasonLabel")->text(), QString::fromUtf8(c.Reason))
            << c.Entered;
        PressOk(*editor);
        // A direct slot call after the click, so a refused value has to survive both.
        editor->OnOkButton();
        const std::string stored = snmp.FindProperty(c.Name)->Value;
        // An empty Reason marks a case that must be stored.
        if (*c.Reason != 0) {
            EXPECT_TRUE(editor->isVisible()) << c.Entered;
            EXPECT_EQ(stored, "before") << c.Entered;
        } else {
            EXPECT_EQ(stored, platform::Utf8ToAnsi(c.Entered)) << c.Entered;
        }
    }

    // A tag name from the kernel's picker.
    TVariableInfo tag{};
    // The kernel is loaded with one tag whose name contains '>'; picking it fills the field even
    // though the value is then refused.
    tag.Id.Set(1);
    tag.TagName.Set("PUMP>1");
    tag.Routing.Set("SNMP: DEVICE=1; ADDRESS=1");
    VeddomirLoad(&tag, 1);
    Table.SetProperty("Tag", "OLD_TAG", PropertyTagName);
    auto editor = Open("Tag");
    ASSERT_TRUE(setuptest::WithModal(
        [&] {
            QTest::mouseClick(Named<QPushButton>(editor.get(), "VarManagerBitBtn"), Qt::LeftButton);
        },
        [&](QWidget* picker) {
            QTest::mouseClick(Named<QPushButton>(picker, "OkBitBtn"), Qt::LeftButton);
        }));
    // Unloads the kernel's tags so later tests find none.
    VeddomirLoad(nullptr, 0);
    EXPECT_EQ(Field(*editor)->text(), "PUMP>1");
    EXPECT_EQ(Named<QLabel>(editor.get(), "ReasonLabel")->text(), QString::fromUtf8(quoteReason));
    editor->OnOkButton();
    EXPECT_EQ(Value("Tag"), "OLD_TAG");
}

TEST_F(SettingEditorTest, BooleanOpensOnTheMatchingEntryOrFalse) {
    struct TOpen {
        const char* Stored;
        int Selected;
    };
    // Only a case-insensitive "true" selects entry 1, TRUE; "yes", "1" and empty all open on
    // FALSE.
    const TOpen cases[] = {{"True", 1}, {"true", 1}, {"TRUE", 1}, {"False", 0},
                           {"yes", 0},  {"1", 0},    {"", 0}};
    for (const TOpen& c : cases) {
        Table.SetProperty("Flag", c.Stored, PropertyBoolean);
        auto editor = Open("Flag");
        QComboBox* combo = Combo(*editor);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), "FALSE");
        EXPECT_EQ(combo->itemText(1), "TRUE");
        EXPECT_EQ(combo->currentIndex(), c.Selected) << c.Stored;
        // isVisibleTo checks visibility relative to the editor, so list kinds hide the field and
        // the browse button.
        EXPECT_FALSE(Field(*editor)->isVisibleTo(editor.get()));
        EXPECT_FALSE(
            Named<QPushButton>(editor.get(), "VarManagerBitBtn")->isVisibleTo(editor.get()));
        // A value that is neither entry shows the first one instead.
        const bool matches = QString(c.Stored).compare("true", Qt::CaseInsensitive) == 0 ||
                             QString(c.Stored).compare("false", Qt::CaseInsensitive) == 0;
        EXPECT_EQ(Field(*editor)->text(), matches ? QString(c.Stored) : QString("FALSE"));
    }
}

TEST_F(SettingEditorTest, ChoosingAListEntryStoresItsStoredForm) {
    struct TChoice {
        const char* Name;
        const char* Stored;
        // Some lists store a form that differs from what they show. ByteSize opens on "8", one
        // Down shows "7", and "4" is stored; Parity opens on "2", one Down shows "Mark", and "3"
        // is stored. Flag shows upper case but stores "True" and "False".
        int Downs; // key presses down from the entry it opens with
        const char* Shown;
        const char* Result;
    };
    TSNMP_Property snmp;
    snmp.FillDefaults();
    const TChoice cases[] = {
        {"Flag", "False", 1, "TRUE", "True"},
        {"Flag", "True", 0, "TRUE", "True"},
        {"Flag", "maybe", 0, "FALSE", "False"},
        {"RS232ByteSize", "8", 1, "7", "4"}, // shown "7", stored "4"
        {"RS232Parity", "2", 1, "Mark", "3"},
        {"RS232StopBits", "1", 0, "1.5", "1"},
        {"SNMPVersion", "SNMPv1", 1, "SNMPv2c", "SNMPv2c"},
        {"V3Priv", "PrivDES", 2, "PrivAES", "PrivAES"},
    };
    for (const TChoice& c : cases) {
        // Takes the fixture's table when it holds the name, and the SNMP table otherwise.
        TDevicePropertyList* table = Table.FindProperty(c.Name) != nullptr
                                         ? static_cast<TDevicePropertyList*>(&Table)
                                         : &snmp;
        table->FindProperty(c.Name)->Value = c.Stored;
        auto editor = Open(c.Name, table);
        QComboBox* combo = Combo(*editor);
        combo->setFocus();
        for (int i = 0; i < c.Downs; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        EXPECT_EQ(combo->currentText(), c.Shown) << c.Name;
        // The chosen entry is copied into the (hidden) text field.
        if (c.Downs > 0) {
            EXPECT_EQ(Field(*editor)->text(), c.Shown) << c.Name;
        }
        PressOk(*editor);
        EXPECT_EQ(table->FindProperty(c.Name)->Value, c.Result) << c.Name;
    }
}

TEST_F(SettingEditorTest, ShowsTheValueAndDescriptionAndTheBrowseButtonOnlyForTags) {
    struct TLook {
        const char* Name;
        bool Browse;
        bool List;
    };
    const TLook cases[] = {{"DeviceName", false, false},
                           {"IPPort", false, false},
                           {"VarConnectStateName", true, false},
                           {"RS232Port", false, true}};
    Table.FindProperty("VarConnectStateName")->Value = "LINK_1";
    for (const TLook& c : cases) {
        auto editor = Open(c.Name);
        // Every property gets the same title; the description comes from the table's
        // GetDescription, converted from ANSI.
        EXPECT_EQ(editor->windowTitle(), "Изменить значение параметра...");
        std::string description;
        Table.GetDescription(c.Name, description);
        EXPECT_EQ(Named<QLabel>(editor.get(), "DescriptionLabel")->text(),
                  QString::fromStdString(platform::AnsiToUtf8(description)));
        // The browse button shows only for the tag property, and the combo only for list
        // properties, which hide the text field.
        EXPECT_EQ(Named<QPushButton>(editor.get(), "VarManagerBitBtn")->isVisible(), c.Browse)
            << c.Name;
        EXPECT_EQ(Combo(*editor)->isVisible(), c.List) << c.Name;
        EXPECT_EQ(Field(*editor)->isVisible(), !c.List) << c.Name;
        if (!c.List) {
            EXPECT_EQ(Field(*editor)->text().toStdString(),
                      platform::AnsiToUtf8(Table.FindProperty(c.Name)->Value));
        }
    }
    // RS232Port offers COM1 .. COM255 and opens on the stored port.
    auto editor = Open("RS232Port");
    // One entry per port, COM1 through COM255.
    EXPECT_EQ(Combo(*editor)->count(), 255);
    EXPECT_EQ(Combo(*editor)->currentText(), "COM1");
}

TEST_F(SettingEditorTest, UnknownNameOrNoTableShowsNothingAndStoresNothing) {
    const auto before = Table.FindProperty("DeviceName")->Value;
    for (TDevicePropertyList* table :
         {static_cast<TDevicePropertyList*>(&Table), static_cast<TDevicePropertyList*>(nullptr)}) {
        // The null table is paired with a real name, so both ways of having no property are
        // covered.
        auto editor = Open(table != nullptr ? "NoSuchProperty" : "DeviceName", table);
        EXPECT_TRUE(Field(*editor)->text().isEmpty());
        EXPECT_TRUE(Named<QLabel>(editor.get(), "DescriptionLabel")->text().isEmpty());
        // With no property, every control stays visible, nothing typed gets in, and OK accepts
        // without writing.
        EXPECT_TRUE(Field(*editor)->isVisible());
        EXPECT_TRUE(Combo(*editor)->isVisible());
        EXPECT_TRUE(Named<QPushButton>(editor.get(), "VarManagerBitBtn")->isVisible());
        // Nothing can be typed without a property to ask about.
        QTest::keyClicks(Field(*editor), "abc");
        EXPECT_TRUE(Field(*editor)->text().isEmpty());
        PressOk(*editor);
        EXPECT_EQ(editor->result(), QDialog::Accepted);
    }
    EXPECT_EQ(Table.FindProperty("DeviceName")->Value, before);
    // The unknown name is not added to the table.
    EXPECT_EQ(Table.FindProperty("NoSuchProperty"), nullptr);
}

TEST_F(SettingEditorTest, CancelStoresNothing) {
    Table.SetProperty("Text", "before", PropertyText);
    auto editor = Open("Text");
    QTest::keyClicks(Field(*editor), " and after");
    QTest::mouseClick(Named<QPushButton>(editor.get(), "CancelBitBtn"), Qt::LeftButton);
    // Cancel rejects, and the typed text never reaches the table.
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_EQ(Value("Text"), "before");
}

TEST_F(SettingEditorTest, EnterIsTheDefaultButton) {
    auto editor = Open("Number");
    QTest::keyClicks(Field(*editor), "17");
    // Return in the field acts as OK and stores the typed "17".
    QTest::keyClick(Field(*editor), Qt::Key_Return);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(Value("Number"), "17");
}

// The kernel's tag picker over the editor: a chosen tag replaces the field, a cancelled
// picker leaves it.
TEST_F(SettingEditorTest, BrowseTakesTheTagChosenInTheKernelsPicker) {
    // Two tags are loaded into the kernel. Filtering on "fan" and accepting takes FAN_2_LINK; an
    // empty filter takes the first tag, PUMP_1_LINK; a cancelled picker leaves OLD_TAG.
    TVariableInfo tags[2]{};
    tags[0].Id.Set(1);
    tags[0].TagName.Set("PUMP_1_LINK");
    tags[0].Routing.Set("SNMP: DEVICE=1; ADDRESS=1");
    tags[1].Id.Set(2);
    tags[1].TagName.Set("FAN_2_LINK");
    tags[1].Routing.Set("SNMP: DEVICE=2; ADDRESS=1");
    VeddomirLoad(tags, 2);
    struct TBrowse {
        const char* Filter;
        const char* Button;
        const char* Field;
    };
    const TBrowse cases[] = {{"fan", "OkBitBtn", "FAN_2_LINK"},
                             {"", "OkBitBtn", "PUMP_1_LINK"},
                             {"fan", "CancelBitBtn", "OLD_TAG"}};
    for (const TBrowse& c : cases) {
        Table.SetProperty("Tag", "OLD_TAG", PropertyTagName);
        auto editor = Open("Tag");
        QWidget* pickerParent = nullptr;
        const bool opened = setuptest::WithModal(
            [&] {
                QTest::mouseClick(Named<QPushButton>(editor.get(), "VarManagerBitBtn"),
                                  Qt::LeftButton);
            },
            [&](QWidget* picker) {
                pickerParent = picker->parentWidget();
                QTest::keyClicks(Named<QLineEdit>(picker, "FilterEdit"), c.Filter);
                QTest::mouseClick(Named<QPushButton>(picker, c.Button), Qt::LeftButton);
            });
        EXPECT_TRUE(opened);
        // The picker is parented to the editor that opened it.
        EXPECT_EQ(pickerParent, editor.get());
        EXPECT_EQ(Field(*editor)->text(), c.Field) << c.Filter << " " << c.Button;
        PressOk(*editor);
        EXPECT_EQ(Value("Tag"), c.Field);
    }
    // Unloads the tags once all cases have run.
    VeddomirLoad(nullptr, 0);
}

TEST_F(SettingEditorTest, Screenshots) {
    TSNMP_Property snmp;
    snmp.FillDefaults();
    snmp.FindProperty("DeviceName")->Value = platform::Utf8ToAnsi("Коммутатор этажа 3");
    snmp.FindProperty("SNMPVersion")->Value = "SNMPv2c";
    snmp.FindProperty("VarConnectStateName")->Value = "SW3_LINK";
    const std::pair<const char*, const char*> shots[] = {
        {"DeviceName", "setup-editor-text"},
        {"SNMPVersion", "setup-editor-list"},
        {"VarConnectStateName", "setup-editor-tag"},
    };
    for (const auto& [name, file] : shots) {
        auto editor = Open(name, &snmp);
        EXPECT_FALSE(qttest::SaveScreenshot(*editor, file).isEmpty());
        // The editor is at least 504 by 157 for each kind of editor shot.
        EXPECT_GE(editor->width(), 504);
        EXPECT_GE(editor->height(), 157);
    }
}

} // namespace
