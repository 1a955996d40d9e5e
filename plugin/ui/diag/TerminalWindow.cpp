/*
 * Builds the three-tab driver information window over the plug-in runtime's driver and mapped
 * channel. Choosing a device in the list calls Terminal.SetOwner, which asks the server for that
 * device's output. A 100 ms timer compares the counters of the two terminal sections with the last
 * values seen and reloads a memo only when a counter has changed. The commands memo is refreshed
 * whatever device is selected. The page builders must run before the constructor fills the device
 * list, because they create the widgets it uses. The service tab restarts the driver thread after
 * a confirmation box.
 */
#include "plugin/ui/diag/TerminalWindow.h"

#include "plugin/PluginRuntime.h"
#include "plugin/ui/diag/MessageBoxes.h"
#include "plugin/ui/Pictures.h"
#include "ui/QtText.h"

#include "core/driver/Device.h"
#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/intercom/IntercomInterface.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A terminal text of the block (code page, CR LF lines) as the memo shows it.
QString TerminalText(const std::string& text) {
    // CR LF is replaced before lone CR. In the other order, "a\r\nb" would become "a\n\nb", with a
    // blank line; this way it becomes "a\nb".
    QString shown = FromAnsi(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QPlainTextEdit* TerminalMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QLatin1String(name));
    memo->setReadOnly(true);
    // The system's fixed-pitch font keeps the server's columns aligned.
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette palette = memo->palette();
    // Green text on black is set in every colour group so the memo looks the same when the window
    // is inactive or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::black);
        palette.setColor(group, QPalette::Text, QColor(0x00, 0xFF, 0x00));
    }
    memo->setPalette(palette);
    return memo;
}

// A read-only panel that shows one value.
QLabel* Panel(QWidget* parent, const char* name, const QString& text) {
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    // A fixed 22-pixel height keeps the four property rows even, whatever text they hold.
    panel->setFixedHeight(22);
    return panel;
}

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    // The label keeps the colour set here until it is called again, which is why both connection
    // states set one.
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

TTerminalWindow::TTerminalWindow(TPluginRuntime& runtime, QWidget* owner)
    : QDialog(owner), FRuntime(runtime) {
    setObjectName(QStringLiteral("TTerminalWindow"));
    setWindowTitle(QStringLiteral("Информация о работе драйвера..."));
    setFixedSize(ClientWidth, ClientHeight);

    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("PageControl"));
    // The page builders assign FDeviceList, the memos and the panels, which the rest of the
    // constructor uses.
    FPages->addTab(MakePollingPage(), QStringLiteral("Опрос"));
    FPages->addTab(MakeCommandsPage(), QStringLiteral("Команды"));
    FPages->addTab(MakeServicePage(), QStringLiteral("Сервис"));

    auto* ok = new QPushButton(QStringLiteral("Да"), this);
    ok->setObjectName(QStringLiteral("OkBitBtn"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FPages, 1);
    layout->addLayout(buttons);

    // The timer is a child of the dialog, so it stops and is deleted with the window.
    FTimer = new QTimer(this);
    FTimer->setInterval(UpdateIntervalMs);
    connect(FTimer, &QTimer::timeout, this, &TTerminalWindow::OnUpdateByTimer);

    // Nothing is shown before the server writes again.
    FTerminalCounter = -1;
    FCommandsCounter = -1;
    FDeviceList->setEnabled(false);
    if (FRuntime.Driver != nullptr && HasChannel()) {
        const TDeviceList& devices = *FRuntime.Driver->Devices;
        // A missing device still gets an empty row, so each row index stays equal to the device
        // index passed to SetOwner and GetInfo.
        for (int32_t i = 0; i < devices.Count(); ++i) {
            const TDevice* device = devices.Device(i);
            FDeviceList->addItem(FromAnsi(device != nullptr ? device->DeviceName : std::string()));
        }
        if (FDeviceList->count() > 0) {
            FDeviceList->setEnabled(true);
            FDeviceList->setCurrentRow(0);
            // The owner is set directly because the selection handler is not connected yet. The
            // immediate update compares against the counter of -1.
            FRuntime.Channel->Terminal.SetOwner(0);
            OnUpdateByTimer();
        }
        // The timer runs whenever the driver and the channel exist, even with no devices, so the
        // commands memo is still followed.
        FTimer->start();
    }
    // Connecting after setCurrentRow(0) keeps that initial row change from running
    // OnSelectController.
    connect(FDeviceList, &QListWidget::currentRowChanged, this,
            &TTerminalWindow::OnSelectController);
}

QWidget* TTerminalWindow::MakePollingPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PollingTabSheet"));

    auto* listGroup = new QGroupBox(QStringLiteral(" Список устройств "), page);
    FDeviceList = new QListWidget(listGroup);
    FDeviceList->setObjectName(QStringLiteral("DeviceListBox"));
    auto* listLayout = new QVBoxLayout(listGroup);
    listLayout->addWidget(FDeviceList);

    auto* propertiesGroup = new QGroupBox(QStringLiteral(" Свойства"), page);
    FPortName = Panel(propertiesGroup, "PortNamePanel", QStringLiteral("COMX"));
    FConnectionState = Panel(propertiesGroup, "ConnectionStatePanel", QStringLiteral("Нет"));
    FFrequency = Panel(propertiesGroup, "FrequensyPanel", QStringLiteral("3000"));
    FInterval = Panel(propertiesGroup, "IntervalPanel", QStringLiteral("3000"));
    FDisabled = new QCheckBox(QStringLiteral("Отключить"), propertiesGroup);
    FDisabled->setObjectName(QStringLiteral("TerminalDisabledCheckBox"));
    connect(FDisabled, &QCheckBox::toggled, this, &TTerminalWindow::OnLockTerminal);
    auto* form = new QGridLayout(propertiesGroup);
    // Only the panel column stretches, so the captions keep their natural width.
    form->setColumnStretch(1, 1);
    const std::pair<const char*, QLabel*> rows[] = {{"Порт:", FPortName},
                                                    {"Соединение:", FConnectionState},
                                                    {"Частота опроса:", FFrequency},
                                                    {"Время ответа:", FInterval}};
    int row = 0;
    for (const auto& [caption, panel] : rows) {
        form->addWidget(new QLabel(QString::fromUtf8(caption), propertiesGroup), row, 0);
        form->addWidget(panel, row, 1);
        ++row;
    }
    // The checkbox spans both columns in the row below the four properties.
    form->addWidget(FDisabled, row, 0, 1, 2);

    auto* terminalGroup = new QGroupBox(QStringLiteral(" Терминал "), page);
    FTerminalMemo = TerminalMemo(terminalGroup, "TerminalMemo");
    FTerminalMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* terminalLayout = new QVBoxLayout(terminalGroup);
    terminalLayout->addWidget(FTerminalMemo);

    // The device list and its properties side by side above a terminal of the page's width.
    auto* top = new QHBoxLayout;
    top->addWidget(listGroup, 2);
    top->addWidget(propertiesGroup, 3);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top, 0);
    layout->addWidget(terminalGroup, 1);
    form->setVerticalSpacing(3);
    // The spacing is set before the height is measured, so the measurement includes it. Fixing
    // both groups to that height keeps the list level with the properties.
    const int topHeight = propertiesGroup->sizeHint().height();
    listGroup->setFixedHeight(topHeight);
    propertiesGroup->setFixedHeight(topHeight);
    return page;
}

QWidget* TTerminalWindow::MakeCommandsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("CommandsTabSheet"));
    auto* group = new QGroupBox(QStringLiteral(" Терминал "), page);
    FCommandsMemo = TerminalMemo(group, "CommandsTerminalMemo");
    // Command output keeps its lines whole and scrolls horizontally instead of wrapping.
    FCommandsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(FCommandsMemo);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    return page;
}

QWidget* TTerminalWindow::MakeServicePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ServiceTabSheet"));
    auto* text = new QLabel(
        QStringLiteral("При проведении пусконаладочных работ и сервисного обслуживания драйвера "
                       "иногда бывает необходимо перезапистить поток обслуживание очереди данных "
                       "не останавливая драйвер. Вы можете выполнить эту операцию из окна "
                       "терминала."),
        page);
    text->setObjectName(QStringLiteral("ServiceLabel"));
    text->setWordWrap(true);
    FResume = new QPushButton(QStringLiteral("Перезапустить..."), page);
    FResume->setObjectName(QStringLiteral("ResumeThreadBitBtn"));
    // With auto-default off, Enter on the service page presses the window's "Да" and never the
    // restart.
    FResume->setAutoDefault(false);
    connect(FResume, &QPushButton::clicked, this, &TTerminalWindow::ResumeThreadBitBtnClick);

    auto* top = new QHBoxLayout;
    top->addWidget(IconLabel(page, QStyle::SP_BrowserReload, 32), 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(text, 1);
    auto* button = new QHBoxLayout;
    button->addStretch(1);
    button->addWidget(FResume);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(button);
    layout->addStretch(1);
    return page;
}

bool TTerminalWindow::HasChannel() const {
    // A channel object that is not mapped counts as no channel, so nothing reads its sections.
    return FRuntime.Channel != nullptr && FRuntime.Channel->IsMapped();
}

void TTerminalWindow::OnSelectController() {
    const int selected = FDeviceList->currentRow();
    // The row is -1 when the list has no selection, and then the owner is left unchanged.
    if (selected < 0 || !HasChannel())
        return;
    TTerminalClass& terminal = FRuntime.Channel->Terminal;
    terminal.SetOwner(selected);
    // What the section holds now is the previous device's output: the memo stays empty until
    // the server has written the new device's.
    FTerminalMemo->clear();
    // Recording the current counter means the next timer tick shows nothing until the server has
    // written again for the new owner.
    FTerminalCounter = terminal.GetCounter();
}

void TTerminalWindow::OnUpdateByTimer() {
    if (FRuntime.Driver == nullptr || !HasChannel())
        return;
    TIntercomInterface& channel = *FRuntime.Channel;
    // The commands section is checked before the selection, so it updates even with no device
    // selected.
    const int32_t commandsCounter = channel.CommandsTerminal.GetCounter();
    if (commandsCounter != FCommandsCounter) {
        FCommandsMemo->setPlainText(TerminalText(channel.CommandsTerminal.Read()));
        FCommandsCounter = commandsCounter;
    }
    const int selected = FDeviceList->currentRow();
    if (selected < 0)
        return;
    // When the section's owner is not the selected row, the memo is cleared on every tick and the
    // counter is left as it was.
    if (selected != channel.Terminal.GetOwner()) {
        FTerminalMemo->clear();
        return;
    }
    const int32_t counter = channel.Terminal.GetCounter();
    // Only equality is tested, so any change of counter, including a wrap, triggers a reload.
    if (counter == FTerminalCounter)
        return;
    FTerminalCounter = counter;
    FTerminalMemo->setPlainText(TerminalText(channel.Terminal.Read()));
    TTerminalInfo info;
    // The panels are refreshed only when the counter changes, together with the memo, and always
    // for the selected row.
    channel.Terminal.GetInfo(selected, info);
    FPortName->setText(FromAnsi(info.Caption.Get()));
    FFrequency->setText(QString::number(info.LastInterval.Get()));
    FInterval->setText(QString::number(info.LastDuration.Get()));
    if (info.LinkUp != 0) {
        FConnectionState->setText(QStringLiteral("Ok"));
        // Black is set explicitly because the label keeps the dark red from an earlier lost link.
        SetTextColour(FConnectionState, Qt::black);
    } else {
        FConnectionState->setText(QStringLiteral("Lost"));
        SetTextColour(FConnectionState, Qt::darkRed);
    }
}

void TTerminalWindow::OnLockTerminal(bool locked) {
    if (locked)
        FTimer->stop();
    else if (FRuntime.Driver != nullptr && HasChannel())
        FTimer->start();
}

void TTerminalWindow::ResumeThreadBitBtnClick() {
    // Any answer other than "Да", including a box closed another way, leaves the thread alone.
    if (ShowQuestionBox(
            this, QStringLiteral("Внимание"),
            QStringLiteral("Вы уверены в том, что вам необходимо перезапустить поток драйвера?"),
            true, true) != MessageBoxYes)
        return;
    // The button is disabled for the whole restart and for any error box, and it is enabled again
    // whatever the outcome.
    FResume->setEnabled(false);
    if (!FRuntime.RestartDriverThread())
        ShowErrorBox(this, QStringLiteral("Внимание"),
                     QStringLiteral("Возникла критическая ошибка при перезапуске потока. "
                                    "Перезапустите сервер Vantorelix."),
                     true, false);
    FResume->setEnabled(true);
}
