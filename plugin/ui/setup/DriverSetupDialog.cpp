/*
 * Shows the driver setup dialog and writes its result back to the driver and the global
 * configuration options. ShowDriverSetupDialog opens a Qt session, calls BeginSetup, runs
 * TDriverSetupDlg modally, and calls CancelSetup when the dialog does not end with "Да". The
 * dialog edits a copy of the driver's device list that the driver makes: adding and editing go
 * through EditDeviceProperties, and deletion acts on the copy. OnOkButton assigns the copy back to
 * the driver's list and stores the options page into ConfigurationOptions. FFilling is set while
 * lists are refilled, so the selection signals they emit do not run the handlers.
 */
#include "plugin/ui/setup/DriverSetupDialog.h"

#include "plugin/PluginRuntime.h"
#include "plugin/PluginUi.h"
#include "plugin/ui/Pictures.h"
#include "plugin/ui/diag/MessageBoxes.h"
#include "plugin/ui/setup/DeviceSetupDialog.h"
#include "plugin/ui/setup/PropertyRows.h"
#include "plugin/ui/setup/SetupWidgets.h"
#include "plugin/ui/snmptest/SnmpTestDialog.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "ui/QtSession.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using setupui::Button;
using setupui::FixClientSize;

// A spin field that takes digits only. What the user typed is kept while the field has the
// focus; when it leaves, a number outside the limits becomes the nearer limit and anything that
// is not a number becomes 1.
class TSpinEdit : public QSpinBox {
public:
    // Typed text that is not acceptable is corrected to the nearest valid value when editing ends,
    // rather than dropped.
    TSpinEdit(const char* name, int minimum, int maximum) {
        setObjectName(name);
        setRange(minimum, maximum);
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }

    QValidator::State validate(QString& input, int&) const override {
        // An empty field is Intermediate, so it can be cleared and retyped. A non-digit is Invalid
        // and its keystroke is rejected, so no sign can be typed.
        if (input.isEmpty())
            return QValidator::Intermediate;
        for (const QChar c : input) {
            if (c < u'0' || c > u'9')
                return QValidator::Invalid;
        }
        bool number = false;
        const qlonglong value = input.toLongLong(&number);
        // Digits outside the limits stay Intermediate while editing, e.g. with range 1..3600 the
        // text "0" or "5000" can be typed and is corrected later.
        return number && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                                  : QValidator::Intermediate;
    }

    void fixup(QString& input) const override {
        // An empty text counts as not digits.
        bool digits = !input.isEmpty();
        for (const QChar c : input)
            digits = digits && c >= u'0' && c <= u'9';
        bool number = false;
        qlonglong value = input.toLongLong(&number);
        // Examples with range 1..3600: "" and "a" give 1; "5000" gives 3600; "0" gives 1 through
        // the clamp. A digit string too long for qlonglong fails the conversion and gives the
        // maximum.
        if (!digits)
            value = 1;
        else if (!number) // more digits than any limit has
            value = maximum();
        input = QString::number(std::clamp<qlonglong>(value, minimum(), maximum()));
    }
};

QCheckBox* CheckBox(const char* name, const QString& text) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

QLabel* WrappedText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// The button and the Additional page text share this caption, so the text quotes the button's real
// caption.
const QString AdditionalCaption = QStringLiteral("Кроме того...");

} // namespace

bool ShowDriverSetupDialog(TPluginRuntime& runtime, platform::HWND owner) {
    TQtSession session;
    InstallSnmpTestDialog();
    TDriver* driver = runtime.Driver.get();
    // A missing driver still shows the dialog, with nothing filled in.
    if (driver != nullptr)
        driver->BeginSetup();
    bool confirmed = false;
    {
        TDriverSetupDlg dialog(driver, runtime.ConfigFilePath, OwnerWidget(owner));
        confirmed = ExecModal(dialog) == QDialog::Accepted;
    }
    // The dialog has already been destroyed at the end of the block above, so its working copies
    // are gone before CancelSetup runs.
    if (!confirmed && driver != nullptr)
        driver->CancelSetup();
    return confirmed;
}

// The text arrives ANSI-encoded and is converted for display.
void ShowSetupSaveError(platform::HWND owner, const std::string& text) {
    TQtSession session;
    ShowErrorBox(OwnerWidget(owner), QStringLiteral("Внимание"), FromAnsi(text), false, false);
}

TDriverSetupDlg::TDriverSetupDlg(TDriver* driver, const std::string& configFilePath,
                                 QWidget* parent)
    : QDialog(parent), FDriver(driver) {
    setWindowTitle(QStringLiteral("Свойства драйвера..."));
    auto* layout = new QHBoxLayout(this);
    FPages = new QTabWidget;
    FPages->setObjectName("PageControl");
    layout->addWidget(FPages, 1);
    auto* buttons = new QVBoxLayout;
    QPushButton* ok = Button("OkBitBtn", QStringLiteral("Да"));
    ok->setDefault(true);
    QPushButton* cancel = Button("CancelBitBtn", QStringLiteral("Отмена"));
    // The button column starts with a gap as tall as the tab bar, so "Да" lines up with the top of
    // the pages.
    buttons->addSpacing(FPages->tabBar()->sizeHint().height());
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Page "Общие": the devices and the properties of the selected one.
    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    auto* devicesGroup = new QGroupBox(QStringLiteral(" Устройства "));
    auto* devicesLayout = new QHBoxLayout(devicesGroup);
    FDevicesListBox = new QListWidget;
    FDevicesListBox->setObjectName("DevicesListBox");
    devicesLayout->addWidget(FDevicesListBox, 1);
    auto* deviceButtons = new QVBoxLayout;
    FAddBitBtn = Button("AddBitBtn", QStringLiteral("Добавить"));
    FEditBitBtn = Button("EditBitBtn", QStringLiteral("Изменить"));
    FDelBitBtn = Button("DelBitBtn", QStringLiteral("Удалить"));
    // Auto-default is off, so focusing these buttons does not make them the Enter button in place
    // of "Да".
    for (QPushButton* button : {FAddBitBtn, FEditBitBtn, FDelBitBtn}) {
        button->setAutoDefault(false);
        deviceButtons->addWidget(button);
    }
    deviceButtons->addStretch(1);
    devicesLayout->addLayout(deviceButtons);
    generalLayout->addWidget(devicesGroup, 2);

    auto* propertiesGroup = new QGroupBox(QStringLiteral(" Свойства устройства "));
    auto* propertiesLayout = new QVBoxLayout(propertiesGroup);
    auto* descriptionLine = new QHBoxLayout;
    descriptionLine->addWidget(IconLabel(this, QStyle::SP_ComputerIcon, 32), 0, Qt::AlignTop);
    FDescriptionLabel = new QLabel;
    FDescriptionLabel->setObjectName("DescriptionLabel");
    FDescriptionLabel->setAlignment(Qt::AlignCenter);
    FDescriptionLabel->setWordWrap(true);
    FDescriptionLabel->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 4);
    descriptionLine->addWidget(FDescriptionLabel, 1);
    propertiesLayout->addLayout(descriptionLine);
    FRows = new TPropertyRowsView("SettingListBox");
    propertiesLayout->addWidget(FRows, 1);
    generalLayout->addWidget(propertiesGroup, 5);
    FPages->addTab(general, QStringLiteral("Общие"));

    // Page "Дополнительно": the driver-wide options.
    auto* additional = new QWidget;
    auto* additionalLayout = new QVBoxLayout(additional);
    auto* optionsGroup = new QGroupBox(QStringLiteral(" Общие "));
    auto* optionsLayout = new QVBoxLayout(optionsGroup);
    auto* optionsText = new QHBoxLayout;
    optionsText->addWidget(IconLabel(this, QStyle::SP_FileDialogDetailedView, 32), 0, Qt::AlignTop);
    optionsText->addWidget(
        WrappedText(QStringLiteral("В этой группе устанавливаютя общие свойства, влияющие на "
                                   "работу драйвера. При необходимости, если драйвер требует "
                                   "дополнительных настроек, они могут быть изменены по "
                                   "нажатию кнопки ") +
                    '"' + AdditionalCaption + '"'),
        1);
    optionsLayout->addLayout(optionsText);
    FMultiThreadModeCheckBox =
        CheckBox("MultiThreadModeCheckBox", QStringLiteral("Мультипотоковый режим драйвера"));
    optionsLayout->addWidget(FMultiThreadModeCheckBox);
    auto* concurrencyLine = new QHBoxLayout;
    concurrencyLine->addWidget(new QLabel(QStringLiteral("Одновременных опросов в потоке:")));
    FPollConcurrencySpinEdit =
        new TSpinEdit("PollConcurrencySpinEdit", MinPollConcurrency, MaxPollConcurrency);
    concurrencyLine->addStretch(1);
    concurrencyLine->addWidget(FPollConcurrencySpinEdit);
    optionsLayout->addLayout(concurrencyLine);
    auto* commandLine = new QHBoxLayout;
    commandLine->addWidget(new QLabel(QStringLiteral("Время выполнения единичной команды:")));
    FCommandIntervalSpinEdit = new TSpinEdit("CommandIntervalSpinEdit", 1, 65535);
    commandLine->addStretch(1);
    commandLine->addWidget(FCommandIntervalSpinEdit);
    optionsLayout->addLayout(commandLine);
    FAutoRunServerCheckBox =
        CheckBox("AutoRunServerCheckBox", QStringLiteral("Автоматический запуск сервера"));
    optionsLayout->addWidget(FAutoRunServerCheckBox);
    auto* checkLine = new QHBoxLayout;
    checkLine->addWidget(new QLabel(QStringLiteral("Проверять работу сервера каждые (сек):")));
    FCheckServerTimeSpinEdit = new TSpinEdit("CheckServerTimeSpinEdit", 1, 3600);
    checkLine->addStretch(1);
    checkLine->addWidget(FCheckServerTimeSpinEdit);
    optionsLayout->addLayout(checkLine);
    for (QSpinBox* spin :
         {FPollConcurrencySpinEdit, FCommandIntervalSpinEdit, FCheckServerTimeSpinEdit})
        spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) +
                              40);
    auto* additionalLine = new QHBoxLayout;
    additionalLine->addStretch(1);
    FAdditionalBitBtn = Button("AdditionalBitBtn", AdditionalCaption);
    FAdditionalBitBtn->setAutoDefault(false);
    additionalLine->addWidget(FAdditionalBitBtn);
    optionsLayout->addLayout(additionalLine);
    additionalLayout->addWidget(optionsGroup);

    auto* logGroup = new QGroupBox(QStringLiteral(" Журнал "));
    auto* logLayout = new QVBoxLayout(logGroup);
    auto* logText = new QHBoxLayout;
    logText->addWidget(IconLabel(this, QStyle::SP_FileDialogContentsView, 32), 0, Qt::AlignTop);
    logText->addWidget(
        WrappedText(QStringLiteral("Вы можете запретить выдачу отладочных сообщений или "
                                   "сообщений в журнал после пусконалодочных работ "
                                   "комплекса.")),
        1);
    logLayout->addLayout(logText);
    FLockErrorClassCheckBox =
        CheckBox("LockErrorClassCheckBox", QStringLiteral("Запретить запись в журнал"));
    logLayout->addWidget(FLockErrorClassCheckBox);
    additionalLayout->addWidget(logGroup);
    additionalLayout->addStretch(1);
    FPages->addTab(additional, QStringLiteral("Дополнительно"));

    // OnOkButton runs before accept, and the dialog closes even when OnOkButton returned early
    // because there is no driver.
    connect(ok, &QPushButton::clicked, this, [this] {
        OnOkButton();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The selection handlers are skipped while FFilling is set, so a refill does not run them
    // midway.
    connect(FDevicesListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!FFilling)
            OnChangeDeviceIndex();
    });
    // A double click on a device works like "Изменить".
    connect(FDevicesListBox, &QListWidget::itemDoubleClicked, this, [this] { EditBitBtnClick(); });
    connect(FRows->List(), &QListWidget::currentRowChanged, this, [this] {
        if (!FFilling)
            OnClickValueList();
    });
    connect(FAddBitBtn, &QPushButton::clicked, this, [this] { OnAddDevice(); });
    connect(FEditBitBtn, &QPushButton::clicked, this, [this] { EditBitBtnClick(); });
    connect(FDelBitBtn, &QPushButton::clicked, this, [this] { OnDeleteDevice(); });
    connect(FAdditionalBitBtn, &QPushButton::clicked, this,
            [this] { OnEditAdditionalProperties(); });

    // The .ini beside the configuration file is handed to the driver's additional setup.
    FSettingsFileName = ChangeFileExt(configFilePath, ".ini");
    OnCreateDialog();
    FixClientSize(*this, 537, 482);
}

TDriverSetupDlg::~TDriverSetupDlg() = default;

void TDriverSetupDlg::OnCreateDialog() {
    // Without a driver nothing is filled. OnAddDevice and OnOkButton check for the missing driver
    // themselves.
    if (FDriver == nullptr)
        return;
    setWindowTitle(FromAnsi(FDriver->GetSetupCaption()));
    FAdditionalBitBtn->setEnabled(FDriver->HasAdditionalSetup());
    // This hint stays until a property row is chosen, because OnChangeDeviceIndex selects row 0
    // under FFilling and OnClickValueList does not run.
    FDescriptionLabel->setText(
        QStringLiteral("Нажмите кнопку \"Добавить\" для пополнения списка контролируемых "
                       "устройств. Вы сможете определить свойства устройства и приписать ему "
                       "логическое имя."));
    // Working copy: the driver makes a list of its own type and the current devices are assigned
    // into it. Nothing reaches FDriver->Devices before OnOkButton.
    FDevices.reset(FDriver->CreateDeviceList());
    if (FDevices && FDriver->Devices)
        FDevices->Assign(*FDriver->Devices);
    // FillDevices suppresses the selection signal, so the properties of device 0 are shown by the
    // explicit call that follows.
    FillDevices(0);
    OnChangeDeviceIndex();

    // The option controls start from the global options, and they are read back only in
    // OnOkButton.
    const TConfigurationOptions& options = ConfigurationOptions();
    FMultiThreadModeCheckBox->setChecked(options.ThreadOnPort);
    FPollConcurrencySpinEdit->setValue(options.PollConcurrency);
    FCommandIntervalSpinEdit->setValue(options.GeneralCommandInterval);
    FAutoRunServerCheckBox->setChecked(options.AutoRunServer);
    FCheckServerTimeSpinEdit->setValue(options.CheckServerInterval);
    FLockErrorClassCheckBox->setChecked(options.ErrorMngrDisabled);
}

int TDriverSetupDlg::SelectedDevice() const {
    const int row = FDevicesListBox->currentRow();
    // A row counts only when it lies inside FDevices, so callers can index FDevices with any
    // non-negative result.
    return FDevices && row >= 0 && row < FDevices->Count() ? row : -1;
}

// Refills the device names and selects `select`, or the last entry when it lies beyond the
// list, or nothing (negative, or an empty list).
void TDriverSetupDlg::FillDevices(int select) {
    FFilling = true;
    FDevicesListBox->clear();
    const int count = FDevices ? FDevices->Count() : 0;
    for (int i = 0; i < count; ++i)
        FDevicesListBox->addItem(FromAnsi(FDevices->Device(i)->DeviceName));
    // Example: select 5 with 3 devices selects row 2.
    if (select >= 0 && count > 0)
        FDevicesListBox->setCurrentRow(std::min(select, count - 1));
    else
        FDevicesListBox->setCurrentRow(-1);
    FFilling = false;
}

void TDriverSetupDlg::UpdateEnabled() {
    const bool selected = SelectedDevice() >= 0;
    FDelBitBtn->setEnabled(selected);
    FEditBitBtn->setEnabled(selected);
    // Both lists are disabled when there are no devices. Add needs both a driver and a working
    // list.
    const bool any = FDevices && FDevices->Count() > 0;
    FDevicesListBox->setEnabled(any);
    FRows->List()->setEnabled(any);
    FAddBitBtn->setEnabled(FDriver != nullptr && FDevices != nullptr);
}

void TDriverSetupDlg::OnChangeDeviceIndex() {
    UpdateEnabled();
    const int selected = SelectedDevice();
    // Rows are replaced under FFilling, so selecting row 0 does not update the description; that
    // waits until the user picks a row.
    FFilling = true;
    QStringList rows;
    if (selected >= 0) {
        TDevicePropertyList* properties = FDevices->Device(selected)->Properties.get();
        for (int32_t i = 0; properties != nullptr && i < properties->Count(); ++i)
            rows << PropertyRowText(*properties, *properties->Item(i));
    }
    FRows->SetRows(rows);
    if (!rows.isEmpty())
        FRows->List()->setCurrentRow(0);
    FFilling = false;
}

void TDriverSetupDlg::OnAddDevice() {
    if (FDriver == nullptr || !FDevices)
        return;
    // The entry owns the new device until Insert. If creation fails or the editor is cancelled,
    // the unique_ptr frees it.
    auto entry = std::make_unique<TDeviceListItem>();
    entry->Device.reset(FDriver->CreateDevice());
    if (!entry->Device)
        return;
    const int selected = SelectedDevice();
    // The selected device, if any, is the template whose settings the new one starts from.
    if (selected >= 0)
        entry->Device->Assign(FDevices->Device(selected));
    TDevice& device = *entry->Device;
    // The property table is replaced only on "Да", and only then is the device applied and added.
    if (device.Properties && EditDeviceProperties(this, device, *device.Properties)) {
        device.ApplyProperties();
        FDevices->Insert(entry.release());
        // After the refill the last row is selected, and the property rows are rebuilt for it.
        FillDevices(FDevices->Count() - 1);
        OnChangeDeviceIndex();
    }
    // This runs whether or not a device was added.
    UpdateEnabled();
}

void TDriverSetupDlg::EditBitBtnClick() {
    const int selected = SelectedDevice();
    if (selected < 0)
        return;
    TDevice& device = *FDevices->Device(selected);
    // A cancelled edit changes nothing, and the list is not refilled.
    if (!device.Properties || !EditDeviceProperties(this, device, *device.Properties))
        return;
    device.ApplyProperties();
    // The names are refilled after ApplyProperties, keeping the same row selected.
    FillDevices(selected);
    OnChangeDeviceIndex();
}

void TDriverSetupDlg::OnDeleteDevice() {
    const int selected = SelectedDevice();
    if (selected < 0)
        return;
    // The device is freed from the working copy, and its row is removed directly under FFilling
    // instead of through a full refill.
    FDevices->AtFree(selected);
    FFilling = true;
    delete FDevicesListBox->takeItem(selected);
    const int count = FDevicesListBox->count();
    // The same index stays selected when possible: deleting row 2 of 3 leaves 2 rows and selects
    // row 1.
    FDevicesListBox->setCurrentRow(count == 0 ? -1 : std::min(selected, count - 1));
    FFilling = false;
    OnChangeDeviceIndex();
}

void TDriverSetupDlg::OnClickValueList() {
    const int selected = SelectedDevice();
    const int row = FRows->List()->currentRow();
    if (selected < 0)
        return;
    TDevicePropertyList* properties = FDevices->Device(selected)->Properties.get();
    // A device without a table, or a row past its table, leaves the description as it was.
    if (properties == nullptr || row < 0 || row >= properties->Count())
        return;
    std::string description;
    properties->GetDescription(properties->Item(row)->Name, description);
    FDescriptionLabel->setText(FromAnsi(description));
}

void TDriverSetupDlg::OnEditAdditionalProperties() {
    // The driver gets this dialog as its parent and the .ini name computed in the constructor.
    if (FDriver != nullptr)
        FDriver->ShowAdditionalSetup(static_cast<QWidget*>(this), FSettingsFileName);
}

void TDriverSetupDlg::OnOkButton() {
    if (FDriver == nullptr)
        return;
    // The device copy goes back into the driver's list first. With no working list, the driver's
    // list keeps its contents.
    if (FDevices && FDriver->Devices)
        FDriver->Devices->Assign(*FDevices);
    // What is still being typed in a spin field counts, pulled into its limits.
    FPollConcurrencySpinEdit->interpretText();
    FCommandIntervalSpinEdit->interpretText();
    FCheckServerTimeSpinEdit->interpretText();
    // The options are written into the object that ConfigurationOptions returns by reference.
    TConfigurationOptions& options = ConfigurationOptions();
    options.ThreadOnPort = FMultiThreadModeCheckBox->isChecked();
    options.PollConcurrency = FPollConcurrencySpinEdit->value();
    options.ErrorMngrDisabled = FLockErrorClassCheckBox->isChecked();
    options.GeneralCommandInterval = FCommandIntervalSpinEdit->value();
    options.AutoRunServer = FAutoRunServerCheckBox->isChecked();
    options.CheckServerInterval = FCheckServerTimeSpinEdit->value();
    // These two options are set to fixed values on every OK, whatever they held before.
    options.RAPEnabled = false;
    options.RAPPort = 6042;
}
