/*
 * Runs two modal editors over a device's property table. EditDeviceProperties shows
 * TDeviceSetupDialog, which lists every property of a working copy that the device makes. A double
 * click opens TSettingEditor on the selected property, or the table's own editor for custom
 * properties. The copy replaces the caller's table only when the dialog ends with "Да".
 * TSettingEditor edits one value in place: a key filter drops characters the property's kind does
 * not take, Refusal re-checks the whole value after each change and disables "Да" while it
 * explains the problem, and OnOkButton stores the value in the form its kind needs.
 */
#include "plugin/ui/setup/DeviceSetupDialog.h"

#include "plugin/ui/Pictures.h"
#include "plugin/ui/setup/PropertyRows.h"
#include "plugin/ui/setup/SetupWidgets.h"

#include "core/driver/Device.h"
#include "core/driver/DeviceProperties.h"
#include "kernel/Veddomir.h"
#include "platform/AnsiText.h"
#include "ui/QtSession.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

using setupui::Button;
using setupui::FixClientSize;

// The device setup dialog's designed client size, and how wide long values may make it.
constexpr int DesignedWidth = 455;
constexpr int DesignedHeight = 373;
constexpr int MaximumWidth = 640;

// The character a key press types into a text field, as the field would receive it; none for
// keys that type nothing (cursor movement, Delete) and for the keys the dialog answers itself
// (Enter, Escape, Tab). The editing shortcuts type their control characters.
std::optional<char16_t> TypedCharacter(const QKeyEvent& event) {
    // Shortcuts are checked before the plain keys so that paste, cut, undo and redo get the same
    // code as Ctrl with their letter under the rule below. Ctrl+V gives 'V' - 'A' + 1 = 22 = 0x16,
    // and X, Y, Z give 0x18, 0x19, 0x1A. These codes then reach AcceptsCharacter like any other
    // typed character.
    if (event.matches(QKeySequence::Paste))
        return 0x16;
    if (event.matches(QKeySequence::Cut))
        return 0x18;
    if (event.matches(QKeySequence::Undo))
        return 0x1A;
    if (event.matches(QKeySequence::Redo))
        return 0x19;
    switch (event.key()) {
    // Backspace is reported as character 8, so the number kinds can let it through while they
    // refuse every other control code.
    case Qt::Key_Backspace:
        return 8;
    // These keys give nullopt, so the filter lets them pass unchanged.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::nullopt;
    default:
        break;
    }
    // Any other Ctrl+letter maps to its control code, e.g. Ctrl+A gives 1, which only the text
    // kinds accept.
    if (event.modifiers().testFlag(Qt::ControlModifier) && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z)
        return static_cast<char16_t>(event.key() - Qt::Key_A + 1);
    // Keys with no text, such as the arrows and Home, give nullopt and pass the filter. Only the
    // first character of a longer text is returned; eventFilter checks the rest.
    const QString text = event.text();
    if (text.isEmpty())
        return std::nullopt;
    return text.at(0).unicode();
}

// Why the configuration file cannot hold this text; empty when it can.
QString TextRefusal(const QString& text) {
    // Each character is checked on its own by a round trip through the ANSI code page. One that
    // comes back different cannot be stored, and the message names the first such character.
    for (const QChar c : text) {
        if (FromAnsi(ToAnsi(QString(c))) != QString(c))
            return QStringLiteral("Символ «%1» не может быть записан в файл конфигурации.").arg(c);
    }
    // Only when every character survives the round trip is the whole encoded text handed to
    // IsStorableValue.
    if (!IsStorableValue(ToAnsi(text)))
        return QStringLiteral("Символы \" и > не могут быть записаны в файл конфигурации.");
    return {};
}

// Why a number field's text is not a number within [minimum, maximum]; empty when it is. An
// empty field counts as 0 (that is what is stored for it).
QString NumberRefusal(const QString& field, bool decimal, int32_t minimum, int32_t maximum) {
    // Surrounding spaces are ignored for the check, e.g. " 42 " is judged as "42".
    QString text = field.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("0");
    const QString limits =
        QStringLiteral("Допустимые значения: от %1 до %2.").arg(minimum).arg(maximum);
    // Only digits and, for decimal fields, dots are allowed, so a sign or an exponent is reported
    // as not a number, whatever the limits.
    int digits = 0;
    int points = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (decimal && c == u'.')
            ++points;
        else
            return QStringLiteral("Значение не является числом. ") + limits;
    }
    // At least one digit and at most one dot are needed, e.g. "." and "1.2.3" are refused here
    // before any conversion.
    if (digits == 0 || points > 1)
        return QStringLiteral("Значение не является числом. ") + limits;
    bool number = false;
    const double value = text.toDouble(&number);
    if (!number || value < double(minimum) || value > double(maximum))
        return QStringLiteral("Значение вне допустимых пределов. ") + limits;
    return {};
}

} // namespace

// The dialog owns the working copy, so the copy is read before the dialog is destroyed at the end
// of this function.
bool EditDeviceProperties(QWidget* owner, TDevice& device, TDevicePropertyList& properties) {
    TDeviceSetupDialog dialog(device, properties, owner);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    // Clearing first makes Assign a full replacement. When the device made no table, the caller's
    // table is left empty.
    properties.FreeAll();
    if (dialog.WorkingTable() != nullptr)
        properties.Assign(*dialog.WorkingTable());
    return true;
}

// The editor writes the value into table itself, so the result only reports how the dialog ended.
bool EditPropertyValue(QWidget* owner, TDevicePropertyList* table, const std::string& name) {
    TSettingEditor editor(table, name, owner);
    return ExecModal(editor) == QDialog::Accepted;
}

// ---- Device setup dialog ----

TDeviceSetupDialog::TDeviceSetupDialog(TDevice& device, const TDevicePropertyList& properties,
                                       QWidget* parent)
    : QDialog(parent) {
    // If CreatePropertyList returns null, FTable stays empty and OnCreateDialog shows a disabled,
    // empty list.
    setWindowTitle(QStringLiteral("Свойства устройства..."));
    FTable.reset(device.CreatePropertyList());
    if (FTable)
        FTable->Assign(properties);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(IconLabel(this, QStyle::SP_ComputerIcon, 32), 0, Qt::AlignTop);
    FDescriptionLabel = new QLabel;
    FDescriptionLabel->setObjectName("DescriptionLabel");
    FDescriptionLabel->setAlignment(Qt::AlignCenter);
    FDescriptionLabel->setWordWrap(true);
    // Room for the longest description, so the rows below do not move as it changes.
    FDescriptionLabel->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 4);
    top->addWidget(FDescriptionLabel, 1);
    layout->addLayout(top);

    auto* group = new QGroupBox(QStringLiteral(" Настройки "));
    auto* groupLayout = new QVBoxLayout(group);
    FRows = new TPropertyRowsView("SettingListBox");
    groupLayout->addWidget(FRows);
    layout->addWidget(group, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* ok = Button("OkBitBtn", QStringLiteral("Да"));
    ok->setDefault(true);
    QPushButton* cancel = Button("CancelBitBtn", QStringLiteral("Отмена"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Selecting a row only updates the description; a double click opens the editor on the current
    // row.
    connect(FRows->List(), &QListWidget::currentRowChanged, this,
            [this] { OnChangeSettingIndex(); });
    connect(FRows->List(), &QListWidget::itemDoubleClicked, this,
            [this] { OnChangeSettingValue(); });

    // Rows are filled before sizing so that WidthForRows measures the real texts.
    OnCreateDialog();
    // Wider than designed only as far as the rows need to be shown whole.
    FRows->setMinimumWidth(FRows->WidthForRows());
    layout->invalidate();
    const int wanted = layout->totalMinimumSize().width();
    // The rows' width is imposed only long enough to read the layout's minimum width, then
    // released so the list does not keep that floor.
    FRows->setMinimumWidth(0);
    layout->invalidate();
    // Example: a wanted width of 500 gives 500, 300 is raised to 455, and 800 is capped at 640.
    FixClientSize(*this, std::clamp(wanted, DesignedWidth, MaximumWidth), DesignedHeight);
}

TDeviceSetupDialog::~TDeviceSetupDialog() = default;

void TDeviceSetupDialog::OnCreateDialog() {
    QListWidget* list = FRows->List();
    if (!FTable) {
        FRows->Clear();
        list->setEnabled(false);
        return;
    }
    QStringList rows;
    for (int32_t i = 0; i < FTable->Count(); ++i)
        rows << PropertyRowText(*FTable, *FTable->Item(i));
    {
        // Signals are blocked while the rows are replaced and row 0 is selected, so
        // OnChangeSettingIndex runs once, explicitly, after the list is complete.
        const QSignalBlocker quiet(list);
        FRows->SetRows(rows);
        if (list->count() > 0)
            list->setCurrentRow(0);
    }
    // An empty table leaves the list disabled, so no double click can reach OnChangeSettingValue.
    list->setEnabled(list->count() > 0);
    OnChangeSettingIndex();
}

void TDeviceSetupDialog::OnChangeSettingIndex() {
    // The label is cleared first so that no selection, or a row beyond the table, leaves it blank
    // rather than stale.
    FDescriptionLabel->clear();
    const int row = FRows->List()->currentRow();
    if (!FTable || row < 0 || row >= FTable->Count())
        return;
    std::string description;
    FTable->GetDescription(FTable->Item(row)->Name, description);
    FDescriptionLabel->setText(FromAnsi(description));
}

void TDeviceSetupDialog::OnChangeSettingValue() {
    const int row = FRows->List()->currentRow();
    if (!FTable || row < 0 || row >= FTable->Count())
        return;
    TDevicePropertyItem* item = FTable->Item(row);
    // Custom properties use the table's own editor. Every other kind goes through TSettingEditor,
    // which writes the value into FTable directly.
    const bool changed = item->Kind == PropertyCustom
                             ? FTable->EditCustomProperty(static_cast<QWidget*>(this), *item)
                             : EditPropertyValue(this, FTable.get(), item->Name);
    // The row is checked against Count again because the edit may change the table. Only that
    // row's text is redrawn, and the selection stays.
    if (changed && row < FTable->Count())
        FRows->SetRowText(row, PropertyRowText(*FTable, *FTable->Item(row)));
}

// ---- Setting editor ----

TSettingEditor::TSettingEditor(TDevicePropertyList* table, const std::string& name, QWidget* parent)
    : QDialog(parent), FTable(table), FName(name.substr(0, 255)) {
    // FName is already cut to 255 characters here, so every lookup uses at most that many
    // characters of the name.
    setWindowTitle(QStringLiteral("Изменить значение параметра..."));

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral(" Значение параметра "));
    auto* groupLayout = new QVBoxLayout(group);
    FDescriptionLabel = new QLabel;
    FDescriptionLabel->setObjectName("DescriptionLabel");
    FDescriptionLabel->setAlignment(Qt::AlignCenter);
    FDescriptionLabel->setWordWrap(true);
    QFont bold = FDescriptionLabel->font();
    bold.setBold(true);
    FDescriptionLabel->setFont(bold);
    groupLayout->addWidget(FDescriptionLabel, 1);

    auto* line = new QHBoxLayout;
    FSettingTextEdit = new QLineEdit;
    FSettingTextEdit->setObjectName("SettingTextEdit");
    // The filter (eventFilter) sees each key press in the field before the field does.
    FSettingTextEdit->installEventFilter(this);
    line->addWidget(FSettingTextEdit, 1);
    FVarManagerBitBtn = Button("VarManagerBitBtn", QStringLiteral("..."));
    FVarManagerBitBtn->setAutoDefault(false);
    // The button is as wide as its height plus 8, which keeps the small "..." button nearly
    // square.
    FVarManagerBitBtn->setFixedWidth(FVarManagerBitBtn->sizeHint().height() + 8);
    line->addWidget(FVarManagerBitBtn);
    FListsComboBox = new QComboBox;
    FListsComboBox->setObjectName("ListsComboBox");
    FListsComboBox->setEditable(false);
    line->addWidget(FListsComboBox, 1);
    groupLayout->addLayout(line);
    layout->addWidget(group, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FReasonLabel = new QLabel;
    FReasonLabel->setObjectName("ReasonLabel");
    FReasonLabel->setWordWrap(true);
    FReasonLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    // Room for one line, so the dialog does not change its size when a reason appears.
    FReasonLabel->setMinimumHeight(QFontMetrics(font()).lineSpacing());
    groupLayout->addWidget(FReasonLabel);

    FOkBitBtn = Button("OkBitBtn", QStringLiteral("Да"));
    QPushButton* ok = FOkBitBtn;
    ok->setDefault(true);
    QPushButton* cancel = Button("CancelBitBtn", QStringLiteral("Отмена"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, [this] { OnOkButton(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FVarManagerBitBtn, &QPushButton::clicked, this, [this] { OnVarNavigatorDialog(); });

    OnCreateDialog();
    // Both change handlers are connected only after OnCreateDialog, so filling the combo and
    // setting the field's first text run neither. UpdateRefusal is then called once by hand.
    connect(FListsComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        OnChangeComboBoxItem(index);
        UpdateRefusal();
    });
    // Typed, pasted or taken from the tag picker: every change is looked at.
    connect(FSettingTextEdit, &QLineEdit::textChanged, this, [this] { UpdateRefusal(); });
    UpdateRefusal();
    FixClientSize(*this, 504, 157);
}

void TSettingEditor::OnCreateDialog() {
    FDescriptionLabel->clear();
    FSettingTextEdit->clear();
    // A null table or an unknown name leaves the field and label empty and every control visible.
    TDevicePropertyItem* item = FTable != nullptr ? FTable->FindProperty(FName) : nullptr;
    if (item == nullptr)
        return;
    // The field holds the display form of the value; for the choice kinds this is the text the
    // combo items are matched against.
    const QString shown = FromAnsi(FTable->ValueToDisplay(FName, item->Value));
    FSettingTextEdit->setText(shown);
    std::string description;
    FTable->GetDescription(FName, description);
    FDescriptionLabel->setText(FromAnsi(description));

    // The tag picker button is shown for tag names only.
    if (item->Kind != PropertyTagName)
        FVarManagerBitBtn->hide();
    // Only the kinds that take any character may receive text by the mouse.
    if (item->Kind != PropertyText && item->Kind != PropertyTagName) {
        FSettingTextEdit->setContextMenuPolicy(Qt::NoContextMenu);
        FSettingTextEdit->setAcceptDrops(false);
    }
    // Choice and Boolean are edited only through the combo. The hidden field still mirrors the
    // selected item's text.
    if (item->Kind == PropertyChoice || item->Kind == PropertyBoolean) {
        FSettingTextEdit->hide();
        FVarManagerBitBtn->hide();
        TStringList choices;
        int32_t minimum = 0;
        int32_t maximum = 0;
        uint8_t kind = 0;
        FTable->GetEditInfo(FName, minimum, &choices, kind, maximum);
        int selected = -1;
        for (const std::string& choice : choices) {
            const QString text = FromAnsi(choice);
            // The first item equal to the shown value, ignoring case, is selected: with shown
            // "true" and items "False", "True", index 1.
            if (selected < 0 && text.compare(shown, Qt::CaseInsensitive) == 0)
                selected = FListsComboBox->count();
            FListsComboBox->addItem(text);
        }
        // With no match the first item is taken, and it is copied into the field by hand because
        // the combo's signal is not connected yet.
        if (selected < 0 && FListsComboBox->count() > 0) {
            selected = 0;
            FSettingTextEdit->setText(FListsComboBox->itemText(0));
        }
        // With no items, selected stays -1 and the combo shows nothing.
        FListsComboBox->setCurrentIndex(selected);
    } else {
        FListsComboBox->hide();
    }
}

void TSettingEditor::OnChangeComboBoxItem(int index) {
    if (index >= 0)
        FSettingTextEdit->setText(FListsComboBox->itemText(index));
}

// The kind is read from the table's edit info at every key press. No table or an unknown name
// refuses every character, as does any kind not listed below.
bool TSettingEditor::AcceptsCharacter(char16_t character) {
    if (FTable == nullptr)
        return false;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint8_t kind = 0;
    if (!FTable->GetEditInfo(FName, minimum, nullptr, kind, maximum))
        return false;
    const bool digit = character >= u'0' && character <= u'9';
    switch (kind) {
    case PropertyText:
    case PropertyTagName:
        return true;
    case PropertyUnsigned:
        // Number kinds take digits and Backspace only. Every other control code is refused,
        // including those from the editing shortcuts and Ctrl+letter.
        return digit || character == 8;
    case PropertyDecimal:
        return digit || character == u'.' || character == 8;
    default:
        return false;
    }
}

bool TSettingEditor::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the value field are filtered. Keys for which TypedCharacter gives
    // nothing go on unchecked.
    if (watched == FSettingTextEdit && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (const std::optional<char16_t> character = TypedCharacter(key)) {
            bool accepted = AcceptsCharacter(*character);
            // A key that types several characters passes only when all of them do.
            const QString text = key.text();
            // The extra characters are checked only when the text starts with the mapped
            // character. This is not so for keys mapped to control codes.
            if (text.size() > 1 && text.at(0).unicode() == *character) {
                for (qsizetype i = 1; accepted && i < text.size(); ++i)
                    accepted = AcceptsCharacter(text.at(i).unicode());
            }
            // Returning true swallows the key, so the field never sees it.
            if (!accepted)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSettingEditor::OnVarNavigatorDialog() {
    // The navigator's answer goes into a zeroed 256-byte buffer, and byte 255 is set to zero again
    // before the text is read.
    char name[256] = {};
    const TWidgetWindow window(this);
    // A zero result means nothing was chosen, and the field keeps its text.
    if (VLNavigatorDialog(window.Handle(), name) != 0) {
        name[255] = '\0';
        FSettingTextEdit->setText(FromAnsi(name));
    }
}

QString TSettingEditor::Refusal() {
    // No table, or no such property, means there is nothing to refuse.
    TDevicePropertyItem* item = FTable != nullptr ? FTable->FindProperty(FName) : nullptr;
    if (item == nullptr)
        return {};
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint8_t kind = 0;
    switch (item->Kind) {
    case PropertyUnsigned:
    case PropertyDecimal:
        FTable->GetEditInfo(FName, minimum, nullptr, kind, maximum);
        return NumberRefusal(FSettingTextEdit->text(), item->Kind == PropertyDecimal, minimum,
                             maximum);
    case PropertyText:
        return TextRefusal(FSettingTextEdit->text());
    case PropertyTagName:
        // Tag names are checked trimmed because OnOkButton stores them trimmed.
        return TextRefusal(FSettingTextEdit->text().trimmed());
    case PropertyChoice: {
        // A choice may come from a file of its own (the request configuration's device types).
        TStringList choices;
        FTable->GetEditInfo(FName, minimum, &choices, kind, maximum);
        // What must fit the configuration file is the stored value behind the selected item, not
        // the item's displayed text.
        return TextRefusal(
            FromAnsi(FTable->ListChoiceToValue(FName, choices, FListsComboBox->currentIndex())));
    }
    // Boolean and custom properties are never refused.
    default:
        return {};
    }
}

void TSettingEditor::UpdateRefusal() {
    const QString reason = Refusal();
    FReasonLabel->setText(reason);
    FOkBitBtn->setEnabled(reason.isEmpty());
}

void TSettingEditor::OnOkButton() {
    // The value is checked again at OK, so nothing is stored while a refusal stands, however the
    // click came.
    if (!Refusal().isEmpty()) {
        UpdateRefusal();
        return;
    }
    TDevicePropertyItem* item = FTable != nullptr ? FTable->FindProperty(FName) : nullptr;
    if (item != nullptr) {
        switch (item->Kind) {
        case PropertyUnsigned:
        case PropertyDecimal:
            // An empty or all-blank number is stored as "0", matching how NumberRefusal treats an
            // empty field. Any other text is stored as typed.
            if (platform::Trim(ToAnsi(FSettingTextEdit->text())).empty())
                FSettingTextEdit->setText(QStringLiteral("0"));
            item->Value = ToAnsi(FSettingTextEdit->text());
            break;
        case PropertyChoice: {
            TStringList choices;
            int32_t minimum = 0;
            int32_t maximum = 0;
            uint8_t kind = 0;
            FTable->GetEditInfo(FName, minimum, &choices, kind, maximum);
            // The table may replace the item while it answers; look it up again.
            const std::string value =
                FTable->ListChoiceToValue(FName, choices, FListsComboBox->currentIndex());
            if (TDevicePropertyItem* current = FTable->FindProperty(FName))
                current->Value = value;
            break;
        }
        case PropertyBoolean:
            // Index 0 stores "False" and any other index stores "True", so the order of the
            // Boolean choices decides the meaning.
            item->Value = FListsComboBox->currentIndex() != 0 ? "True" : "False";
            break;
        case PropertyText:
            item->Value = ToAnsi(FSettingTextEdit->text());
            break;
        case PropertyTagName:
            item->Value = platform::Trim(ToAnsi(FSettingTextEdit->text()));
            break;
        default: // custom properties are edited by their table's own editor
            break;
        }
    }
    // The dialog ends with "Да" even when no property was found.
    accept();
}
