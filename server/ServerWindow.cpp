/*
 * The server's main window: a fixed-size dialog with status, devices and log pages that also runs
 * the server's life from start-up to shutdown. The constructor lays out the widgets, then
 * OnCreateWindow opens the server: it makes a native window handle whose messages reach
 * WindowProc, lends the channel, handle and error reporter to the runtime, loads the driver's
 * settings and devices, builds the variable index and polling threads, and starts a one-second
 * timer. Each tick refreshes the status page, starts or stops polling to follow the block's Active
 * flag, and closes the window once the host window is gone. Polling threads and the error reporter
 * reach the window through messages to the native handle (log lines, terminal refreshes, tray
 * clicks). OnDestroyWindow runs once and undoes start-up in roughly reverse order: stop polling,
 * clear Active, release index, threads, reporter and channel.
 */
#include "server/ServerWindow.h"

#include "server/ServerPolling.h"
#include "server/ServerState.h"
#include "server/ServerTexts.h"
#include "ui/QtMessagePump.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/errors/DriverError.h"
#include "core/polling/ServerRuntime.h"
#include "platform/AnsiText.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Ticks.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Turns text in the system's code page, as the driver and the shared block hold it, into a QString
// by way of UTF-8.
QString FromAnsi(const std::string& text) {
    return QString::fromStdString(platform::AnsiToUtf8(text));
}

// The text up to its first zero character, as the window compares terminal texts.
QString UpToZero(const std::string& text) {
    // With no zero character find gives npos and substr keeps the whole text; "AB\0CD" gives "AB".
    return FromAnsi(text.substr(0, text.find('\0')));
}

// A terminal text as a memo holds it: the terminals break lines with CR LF, the memo's plain text
// with LF, so a text compared with the memo's must be in the memo's form.
QString MemoText(const std::string& text) {
    QString memo = UpToZero(text);
    // CR LF must be replaced before lone CR, otherwise each CR LF would become two line breaks;
    // "a\r\nb\rc" becomes "a\nb\nc".
    memo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return memo;
}

// Every status and statistics field is created read-only and carries its name as objectName.
QLineEdit* ReadOnlyField(const char* name, const QString& text = QString()) {
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

// A field of the status page across the whole row of its group.
void StatusRow(QGridLayout* grid, int row, TServerText label, QLineEdit* field) {
    // Label in column 0 and the field spanning columns 1 to 3, the full width that a pair row
    // uses.
    grid->addWidget(new QLabel(Text(label)), row, 0);
    grid->addWidget(field, row, 1, 1, 3);
}

// A short field of the status page in the left half of its row.
void StatusPair(QGridLayout* grid, int row, TServerText label, QLineEdit* field) {
    // Columns 1 and 3 stretch equally with a 70-pixel minimum, so left and right fields of pair
    // rows come out the same width; single-field rows set the same stretches and so line up with
    // them.
    grid->addWidget(new QLabel(Text(label)), row, 0);
    grid->addWidget(field, row, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnMinimumWidth(1, 70);
    grid->setColumnMinimumWidth(3, 70);
}

// Two short fields of the status page side by side.
void StatusPair(QGridLayout* grid, int row, TServerText leftLabel, QLineEdit* left,
                TServerText rightLabel, QLineEdit* right) {
    // The left half is laid out by the single-field form, then the right label goes in column 2
    // and its field in column 3.
    StatusPair(grid, row, leftLabel, left);
    grid->addWidget(new QLabel(Text(rightLabel)), row, 2);
    grid->addWidget(right, row, 3);
}

// A read-only console: the system's fixed-pitch font, optionally bold, with the text in the given
// style-sheet colour on black and the vertical scroll bar always shown.
QPlainTextEdit* Console(const char* name, const char* colour, bool bold) {
    auto* memo = new QPlainTextEdit();
    memo->setObjectName(name);
    memo->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(bold);
    memo->setFont(font);
    memo->setStyleSheet(QString("QPlainTextEdit { background: black; color: %1; }").arg(colour));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// The icon built into the program, used when no icon file lies beside it.
QIcon BuiltInIcon() {
    // A 32 by 32 transparent pixmap with a dark red disc and a white bold letter centred on it.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(128, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 28, 28);
    painter.setPen(Qt::white);
    QFont font("Serif", 16, QFont::Bold);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "P");
    return QIcon(pixmap);
}

} // namespace

TServerWindow::TServerWindow() {
    // CustomizeWindowHint with only the title hint gives a title bar without the window-system
    // buttons, so closing goes through the window's own buttons or messages.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(499, 484);
    BuildLayout();
    // Centres the window on the primary screen's available area; without a screen it stays where
    // Qt puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // Runs after BuildLayout, because start-up writes into the labels, fields and combo box made
    // there.
    OnCreateWindow();
}

TServerWindow::~TServerWindow() {
    // OnDestroyWindow guards itself with FDestroyed, so a call before destruction makes this one
    // return at once.
    OnDestroyWindow();
}

// ---- layout ---------------------------------------------------------------------------------

void TServerWindow::BuildLayout() {
    auto* root = new QVBoxLayout(this);

    auto* logo = new QHBoxLayout();
    auto* picture = new QLabel();
    picture->setPixmap(BuiltInIcon().pixmap(32, 32));
    LogoLabel = new QLabel();
    LogoLabel->setObjectName("LogoLabel");
    LogoLabel->setAlignment(Qt::AlignCenter);
    QFont logoFont("Serif", 14, QFont::Bold);
    logoFont.setStyleHint(QFont::Serif);
    LogoLabel->setFont(logoFont);
    LogoLabel->setStyleSheet("color: #800000;");
    logo->addWidget(picture);
    logo->addWidget(LogoLabel, 1);
    root->addLayout(logo);

    PageControl = new QTabWidget();
    PageControl->setObjectName("PageControl");
    // DevicesPage is kept because OnSaveToFile compares the current tab with it.
    PageControl->addTab(BuildStatusPage(), Text(TServerText::StatusPage));
    DevicesPage = BuildDevicesPage();
    PageControl->addTab(DevicesPage, Text(TServerText::DevicesPage));
    PageControl->addTab(BuildLogPage(), Text(TServerText::LogPage));
    PageControl->setCurrentIndex(0);
    root->addWidget(PageControl, 1);

    auto* buttons = new QHBoxLayout();
    OkBitBtn = new QPushButton(Text(TServerText::Hide));
    OkBitBtn->setObjectName("OkBitBtn");
    // As the default button, Enter in the window hides it rather than stopping the server.
    OkBitBtn->setDefault(true);
    ReloadBitBtn = new QPushButton(Text(TServerText::Unload));
    ReloadBitBtn->setObjectName("ReloadBitBtn");
    buttons->addStretch(1);
    buttons->addWidget(OkBitBtn);
    buttons->addWidget(ReloadBitBtn);
    root->addLayout(buttons);
    connect(OkBitBtn, &QPushButton::clicked, this, [this] { OnHideWindow(); });
    // close() leads to closeEvent, which sets Stopping and quits the application loop, so this
    // button ends the server.
    connect(ReloadBitBtn, &QPushButton::clicked, this, [this] { close(); });
}

QWidget* TServerWindow::BuildStatusPage() {
    // Thirteen fields do not fit one under another in the fixed window without squeezing their
    // text: the numbers stand in pairs, the names across the whole group.
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);

    auto* kernel = new QGroupBox(Text(TServerText::KernelGroup));
    auto* kernelGrid = new QGridLayout(kernel);
    // The assignments inside the calls keep the member pointers while the helper places each
    // field; rows 0 and 1 span the group, row 2 is a pair.
    StatusRow(kernelGrid, 0, TServerText::DmlName, DmlNameEdit = ReadOnlyField("DmlNameEdit"));
    StatusRow(kernelGrid, 1, TServerText::DmlState, DmlStateEdit = ReadOnlyField("DmlStateEdit"));
    StatusPair(kernelGrid, 2, TServerText::DmlTagCounter,
               DmlTagCounterEdit = ReadOnlyField("DmlTagCounterEdit"), TServerText::TransactionId,
               DmlTransactionIdEdit = ReadOnlyField("DmlTransactionIdEdit"));
    layout->addWidget(kernel);

    // The long labels share the left column, so both halves of a row fit the window's width.
    auto* server = new QGroupBox(Text(TServerText::ServerGroup));
    auto* serverGrid = new QGridLayout(server);
    StatusRow(serverGrid, 0, TServerText::ConfigFileName,
              ConfigFileNameEdit = ReadOnlyField("ConfigFileNameEdit"));
    StatusPair(serverGrid, 1, TServerText::DeviceCount,
               DeviceCountEdit = ReadOnlyField("DeviceCountEdit"), TServerText::TransactionId,
               ServerTransactionIdEdit = ReadOnlyField("ServerTransactionIdEdit"));
    StatusPair(serverGrid, 2, TServerText::ThreadCount,
               ThreadCountEdit = ReadOnlyField("ThreadCountEdit"), TServerText::ProcessId,
               PIDEdit = ReadOnlyField("PIDEdit"));
    StatusPair(serverGrid, 3, TServerText::TerminalId,
               TerminalIdEdit = ReadOnlyField("TerminalIdEdit"), TServerText::WindowId,
               WindowHandleEdit = ReadOnlyField("WindowHandleEdit"));
    // Single fields in the left half keep their width equal to the paired fields above them.
    StatusPair(serverGrid, 4, TServerText::CommandsTerminalId,
               CommandsTerminalIdEdit = ReadOnlyField("CommandsTerminalIdEdit"));
    StatusPair(serverGrid, 5, TServerText::RemoteTerminalId,
               RemoteTerminalIdEdit = ReadOnlyField("RemoteTerminalIdEdit"));
    layout->addWidget(server);
    layout->addStretch(1);
    return page;
}

QWidget* TServerWindow::BuildDevicesPage() {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);

    auto* chooser = new QHBoxLayout();
    chooser->addWidget(new QLabel(Text(TServerText::DeviceList)));
    DeviceListComboBox = new QComboBox();
    DeviceListComboBox->setObjectName("DeviceListComboBox");
    chooser->addWidget(DeviceListComboBox, 1);
    layout->addLayout(chooser);
    LockTerminalChkBox = new QCheckBox(Text(TServerText::LockTerminals));
    LockTerminalChkBox->setObjectName("LockTerminalChkBox");
    // Checked from the start, so OnTerminalRefresh ignores every refresh until the user unchecks
    // it.
    LockTerminalChkBox->setChecked(true);
    layout->addWidget(LockTerminalChkBox);
    // Each change of selection passes the new index to the runtime; FillDeviceList blocks these
    // signals while it refills and passes the index itself.
    connect(DeviceListComboBox, &QComboBox::currentIndexChanged, this,
            [this] { OnRequestSelectDevice(); });

    auto* pages = new QTabWidget();
    pages->setObjectName("DevicePageControl");

    auto* requestsPage = new QWidget();
    auto* requestsGroup = new QGroupBox(Text(TServerText::RequestsGroup));
    auto* requestsLayout = new QVBoxLayout(requestsGroup);
    RequestsMemo = Console("RequestsMemo", "lime", false);
    RequestsMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is a child of the memo, so it lives as long as the memo; popup takes the click
    // point mapped to screen coordinates.
    auto* menu = new QMenu(RequestsMemo);
    auto* saveItem = menu->addAction(Text(TServerText::SaveToFile));
    saveItem->setObjectName("SaveToFileMenuItem");
    connect(saveItem, &QAction::triggered, this, [this] { OnSaveToFile(); });
    connect(RequestsMemo, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(RequestsMemo->mapToGlobal(at)); });
    requestsLayout->addWidget(RequestsMemo);
    (new QVBoxLayout(requestsPage))->addWidget(requestsGroup);
    pages->addTab(requestsPage, Text(TServerText::RequestsPage));

    auto* commandsPage = new QWidget();
    auto* commandsGroup = new QGroupBox(Text(TServerText::CommandsGroup));
    auto* commandsLayout = new QVBoxLayout(commandsGroup);
    CommandsMemo = Console("CommandsMemo", "magenta", true);
    commandsLayout->addWidget(CommandsMemo);
    (new QVBoxLayout(commandsPage))->addWidget(commandsGroup);
    pages->addTab(commandsPage, Text(TServerText::CommandsPage));

    auto* statisticsPage = new QWidget();
    auto* statistics = new QFormLayout(statisticsPage);
    // The three statistics fields show the no-statistics text until the first requests refresh
    // (what 0) replaces it.
    const QString none = Text(TServerText::NoStatistics);
    statistics->addRow(Text(TServerText::RequestTimeOut),
                       RequestTimeOutEdit = ReadOnlyField("RequestTimeOutEdit", none));
    statistics->addRow(Text(TServerText::RequestCycle),
                       RequestCycleEdit = ReadOnlyField("RequestCycleEdit", none));
    statistics->addRow(Text(TServerText::LinkState),
                       LinkStateEdit = ReadOnlyField("LinkStateEdit", none));
    pages->addTab(statisticsPage, Text(TServerText::StatisticsPage));

    layout->addWidget(pages, 1);
    return page;
}

QWidget* TServerWindow::BuildLogPage() {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(Text(TServerText::LogGroup));
    auto* groupLayout = new QVBoxLayout(group);
    LogMemo = new QPlainTextEdit();
    LogMemo->setObjectName("LogMemo");
    LogMemo->setReadOnly(true);
    LogMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // No wrapping, with both scroll bars always shown, so long log lines stay on one line.
    LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    groupLayout->addWidget(LogMemo);
    layout->addWidget(group, 1);
    ClearLogBitBtn = new QPushButton(Text(TServerText::ClearLog));
    ClearLogBitBtn->setObjectName("ClearLogBitBtn");
    // Clearing only empties the memo; the MaxLogLines limit in OnLogMessage counts again from
    // zero.
    connect(ClearLogBitBtn, &QPushButton::clicked, this, [this] { LogMemo->clear(); });
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(ClearLogBitBtn);
    layout->addLayout(buttons);
    return page;
}

// ---- start-up and shutdown ------------------------------------------------------------------

void TServerWindow::OnCreateWindow() {
    auto& server = Server();
    // Without an opened block the process ends with exit code 100 before any other start-up step.
    if (server.Channel == nullptr) {
        std::exit(100);
    }
    TDriver* driver = GetDriver();
    try {
        const QString title = FromAnsi(driver->GetTitle());
        setWindowTitle(title);
        LogoLabel->setText(FromAnsi(server.Channel->Info.GetDmlName()));
        QApplication::setApplicationDisplayName(title);

        // The pump is parented to the window, and the native handle's callback forwards each
        // message to WindowProc.
        FPump = new TQtMessagePump(this);
        FHandle = platform::CreateWindowHandle(
            [this](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
                return WindowProc(msg, wParam, lParam);
            });
        // The runtime gets the channel, the handle and a cleared Stopping before the reporter and
        // the polling threads are created.
        ServerRuntime().Channel = server.Channel.get();
        ServerRuntime().ServerWindowHandle = FHandle;
        ServerRuntime().Stopping = false;

        // The reporter is built on the channel and given the native handle; OnLogMessage receives
        // what it sends there.
        server.ErrorReporter = std::make_unique<TServerErrorClass>(server.Channel.get());
        server.ErrorReporter->Window = FHandle;
        ServerRuntime().ErrorReporter = server.ErrorReporter.get();

        driver->Prepare();

        // Writes this process's id, the native handle and Active 1 into the block's server data.
        auto& slot = server.Channel->ServerData;
        slot.SetProcessId(platform::GetCurrentProcessId());
        slot.SetWindowHandle(FHandle);
        slot.SetActive(1);

        // The settings file is the configuration file name with the extension .ini; any positive
        // delay_on_start (3000 when absent) gives a fixed 3000 ms sleep, while zero or a negative
        // value skips it.
        const std::string settings = ChangeFileExt(server.ConfigFileName, ".ini");
        if (platform::ReadIniInteger(settings, "server", "delay_on_start", 3000) > 0) {
            // Gives the plug-in time to finish its own start; only switched on by the value.
            platform::Sleep(3000);
        }

        // A failed settings read is reported with code 0, and start-up carries on.
        if (!driver->ReadSettings(0, server.ConfigFileName)) {
            server.ErrorReporter->ReportText(0, AnsiText(TServerText::SpecialDataError));
        }
        // Devices are loaded before the index and the threads are built, and the error manager
        // switch is applied from the options the driver read.
        driver->Devices->LoadFromFile(server.ConfigFileName);
        server.ErrorReporter->ApplyErrorMngrDisabled(ConfigurationOptions().ErrorMngrDisabled);

        // The result of BuildVariableIndex is not checked; threads are created whether or not the
        // index built.
        BuildVariableIndex();
        CreatePollingThreads(ConfigurationOptions().ThreadOnPort);

        // FillDeviceList selects device 0 when there is one, and the status page is filled once
        // before the first tick.
        FillDeviceList();
        UpdateStatusPage();

        // When no tray icon can be made the error is reported with code -16 and the window is
        // shown, so the server stays visible and can be closed.
        if (!CreateStatusIcon(title)) {
            server.ErrorReporter->ReportText(-16, AnsiText(TServerText::IconError));
            show();
        }
    } catch (...) {
        // Whatever failed above, the timer runs: it is what ends the server.
    }
    // Created outside the try block, so the timer starts even after an exception above.
    FGeneralTimer = new QTimer(this);
    FGeneralTimer->setInterval(1000);
    connect(FGeneralTimer, &QTimer::timeout, this, [this] { OnGeneralTimer(); });
    FGeneralTimer->start();
}

void TServerWindow::OnDestroyWindow() {
    // Runs at most once, whether reached from the destructor or called earlier.
    if (FDestroyed) {
        return;
    }
    FDestroyed = true;
    auto& server = Server();
    try {
        // Set first, so the timer tick, OnTerminalRefresh and the polling threads all see the
        // stop.
        ServerRuntime().Stopping = true;
        if (FGeneralTimer != nullptr) {
            FGeneralTimer->stop();
        }
        // The logo font drops to 12 points for the shutdown messages, each painted at once by
        // ShowLogoText.
        QFont font = LogoLabel->font();
        font.setPointSize(12);
        LogoLabel->setFont(font);
        ShowLogoText("Timer stopping");
        ShowLogoText("Device request stopping.");
        // Polling stops before Active is cleared and before ReleasePolling destroys the thread
        // list and index the threads use.
        StopPolling();
        ShowLogoText("Server stopped.");
        if (server.Channel != nullptr) {
            // Active 0 in the block's server data tells the block's readers that this server no
            // longer runs.
            server.Channel->ServerData.SetActive(0);
        }
        ReleasePolling();
        // The reporter loses its window and its runtime pointer before it is destroyed, and the
        // channel it was built on is destroyed last.
        if (server.ErrorReporter != nullptr) {
            server.ErrorReporter->Window = 0;
        }
        ServerRuntime().ErrorReporter = nullptr;
        server.ErrorReporter.reset();
        ServerRuntime().Channel = nullptr;
        server.Channel.reset();
    } catch (...) {
    }
    // The tray icon and the native handle are released outside the try block, so an exception
    // above does not keep them; the runtime's handle is cleared before the handle is destroyed.
    DeleteStatusIcon();
    if (FHandle != 0) {
        ServerRuntime().ServerWindowHandle = 0;
        platform::DestroyWindowHandle(FHandle);
        FHandle = 0;
    }
}

void TServerWindow::ShowLogoText(const QString& text) {
    LogoLabel->setText(text);
    // repaint paints at once instead of waiting for the event loop, so each shutdown message
    // appears while the following steps run.
    repaint();
}

void TServerWindow::closeEvent(QCloseEvent* event) {
    // Every close request is granted; it only tells the polling threads to stop first.
    ServerRuntime().Stopping = true;
    // The window is hidden most of its life, so Qt would not end the loop on its own.
    event->accept();
    // The window is hidden most of its life, so Qt would not end the loop on its own.
    QCoreApplication::quit();
}

// ---- timer and status -----------------------------------------------------------------------

void TServerWindow::OnGeneralTimer() {
    auto& server = Server();
    // Nothing happens once the channel is released or a stop has been asked for.
    if (server.Channel == nullptr || ServerRuntime().Stopping) {
        return;
    }
    UpdateStatusPage();
    auto& slot = server.Channel->ServerData;
    const uint8_t active = slot.GetActive();
    // The first tick starts polling whatever Active holds; when the plug-in has meanwhile asked
    // for a stop, the same tick stops it again and closes the server.
    if (FFirstTick || (active == 1 && !PollingRunning())) {
        // For example, Active 1 with threads stopped resumes them; Active 0 on the first tick
        // resumes and then, below, stops them and posts WM_CLOSE in the same tick.
        ResumePolling();
        FFirstTick = false;
    }
    if (active == 0 && PollingRunning()) {
        StopPolling();
        // The posted WM_CLOSE comes back through WindowProc, which calls close(), so the server
        // ends once the current tick returns.
        platform::PostMessage(FHandle, platform::WM_CLOSE, 0, 0);
    }
    // Advances the block's server transaction id once per tick.
    slot.SetServerTransactionId(NextServerTransactionId(slot.GetServerTransactionId()));
    const platform::HWND host = server.Channel->Info.GetHostWindow();
    // A host handle of 0 or one that no longer names a window stops the timer and closes the
    // window, which ends the server through closeEvent.
    if (host == 0 || !platform::IsWindow(host)) {
        FGeneralTimer->stop();
        close();
    }
}

void TServerWindow::UpdateStatusPage() {
    auto& server = Server();
    if (server.Channel == nullptr) {
        return;
    }
    const auto& block = *server.Channel;
    DmlNameEdit->setText(FromAnsi(block.Info.GetDmlName()));
    const uint8_t state = block.Info.GetDmlState();
    // Only states 0 to 3 have a text; any other value leaves the previous text in the field.
    if (state <= 3) {
        static const TServerText states[] = {TServerText::StateUnknown, TServerText::StateInit,
                                             TServerText::StateRunning, TServerText::StateStopped};
        DmlStateEdit->setText(Text(states[state]));
    }
    DmlTagCounterEdit->setText(QString::number(block.StaticTags.Count()));
    DmlTransactionIdEdit->setText(QString::number(block.Info.GetDmlTransactionId()));
    ConfigFileNameEdit->setText(FromAnsi(server.ConfigFileName));
    // The tooltip shows the whole path when the field is too narrow for it.
    ConfigFileNameEdit->setToolTip(ConfigFileNameEdit->text()); // a long path shows its end
    TDriver* driver = GetDriver();
    // With no driver the device count shows 0.
    DeviceCountEdit->setText(QString::number(driver != nullptr ? driver->Devices->Count() : 0));
    ThreadCountEdit->setText(QString::number(PollingThreadCount()));
    ServerTransactionIdEdit->setText(QString::number(block.ServerData.GetServerTransactionId()));
    PIDEdit->setText(QString::number(block.ServerData.GetProcessId()));
    WindowHandleEdit->setText(QString::number(block.ServerData.GetWindowHandle()));
    TerminalIdEdit->setText(QString::number(block.Terminal.GetCounter()));
    CommandsTerminalIdEdit->setText(QString::number(block.CommandsTerminal.GetCounter()));
    RemoteTerminalIdEdit->setText(QString::number(block.RemoteTerminal.GetCounter()));
}

// ---- devices page ---------------------------------------------------------------------------

void TServerWindow::FillDeviceList() {
    // The blocker keeps clear, addItem and setCurrentIndex from firing currentIndexChanged; the
    // selection is passed once, explicitly, at the end.
    const QSignalBlocker blocker(DeviceListComboBox);
    DeviceListComboBox->clear();
    if (TDriver* driver = GetDriver()) {
        for (int32_t i = 0; i < driver->Devices->Count(); ++i) {
            DeviceListComboBox->addItem(FromAnsi(driver->Devices->Device(i)->DeviceName));
        }
    }
    // With no devices the combo box is disabled at index -1, so the runtime is given -1 as the
    // selected device.
    DeviceListComboBox->setEnabled(DeviceListComboBox->count() > 0);
    DeviceListComboBox->setCurrentIndex(DeviceListComboBox->isEnabled() ? 0 : -1);
    OnRequestSelectDevice();
}

void TServerWindow::OnRequestSelectDevice() {
    SetSelectedDeviceIndex(DeviceListComboBox->currentIndex());
}

void TServerWindow::OnTerminalRefresh(uintptr_t what) {
    // Refreshes are ignored while stopping or while the terminals are locked.
    if (ServerRuntime().Stopping || LockTerminalChkBox->isChecked()) {
        return;
    }
    // The runtime's texts for the selected device are copied once; what 0 refreshes the requests
    // memo and statistics, 1 the commands memo, any other value nothing.
    const TSelectedDeviceTexts texts = PollingTexts();
    if (what == 0) {
        const QString requests = MemoText(texts.RequestsText);
        // Rewriting an unchanged text would move the memo back to its top, so it is set only when
        // it differs.
        if (RequestsMemo->toPlainText() != requests) {
            RequestsMemo->setPlainText(requests);
        }
        RequestCycleEdit->setText(FromAnsi(texts.RequestCycleText));
        RequestTimeOutEdit->setText(FromAnsi(texts.RequestTimeOutText));
        LinkStateEdit->setText(FromAnsi(texts.LinkStateText));
    } else if (what == 1) {
        const QString commands = MemoText(texts.CommandsText);
        if (CommandsMemo->toPlainText() != commands) {
            CommandsMemo->setPlainText(commands);
        }
    }
}

void TServerWindow::OnSaveToFile() {
    // Saving works only while the devices tab is the current one.
    if (PageControl->currentWidget() != DevicesPage) {
        return;
    }
    QFileDialog dialog(this, Text(TServerText::SaveAs), QString(), Text(TServerText::SaveFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets .txt; Text mode writes the platform's line endings,
    // and a final line break follows the memo's text.
    dialog.setDefaultSuffix("txt");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    QFile file(dialog.selectedFiles().first());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream(&file) << RequestsMemo->toPlainText() << '\n';
    }
}

void TServerWindow::OnHideWindow() {
    hide();
}

// ---- log ------------------------------------------------------------------------------------

void TServerWindow::OnLogMessage(int32_t code, const std::string& ansiText) {
    // Each line reads "(code) text"; code -16 with text "x" gives "(-16) x".
    const QString line = QString("(%1) %2").arg(code).arg(FromAnsi(ansiText));
    QTextDocument* document = LogMemo->document();
    // Removes the oldest lines until at most MaxLogLines - 1 remain, so the log holds at most
    // MaxLogLines after the new line; selecting the block and one more character removes the line
    // with its break.
    while (document->blockCount() > MaxLogLines - 1) {
        QTextCursor cursor(document->firstBlock());
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (document->isEmpty()) {
        LogMemo->setPlainText(line);
    } else {
        LogMemo->appendPlainText(line);
    }
}

// ---- tray icon ------------------------------------------------------------------------------

bool TServerWindow::CreateStatusIcon(const QString& tip) {
    const QString iconFile =
        QString::fromStdString(ChangeFileExt(platform::GetExecutablePath(), ".ico"));
    FIcon = QFileInfo::exists(iconFile) ? QIcon(iconFile) : QIcon();
    if (FIcon.isNull() || FIcon.availableSizes().isEmpty()) {
        FIcon = BuiltInIcon();
    } else {
        // Only an icon loaded from the file becomes the application-wide icon.
        QApplication::setWindowIcon(FIcon);
    }
    setWindowIcon(FIcon);
    if (FIcon.isNull() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    FTrayIcon = new QSystemTrayIcon(FIcon, this);
    // The tooltip is cut to 63 characters.
    FTrayIcon->setToolTip(tip.left(63));
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) {
                    // A double click takes the same path as a TrayIconMessage for icon 1.
                    OnTrayIcon(1, TrayDoubleClick);
                }
            });
    FTrayIcon->show();
    FIconCreated = true;
    return true;
}

void TServerWindow::DeleteStatusIcon() {
    // The icon is hidden before it is deleted, and the flag is cleared so a second call does
    // nothing.
    if (FIconCreated && FTrayIcon != nullptr) {
        FTrayIcon->hide();
        delete FTrayIcon;
        FTrayIcon = nullptr;
        FIconCreated = false;
    }
    FIcon = QIcon();
}

void TServerWindow::OnTrayIcon(uintptr_t iconId, intptr_t mouseMessage) {
    if (iconId == 1 && mouseMessage == TrayDoubleClick) {
        show();
        raise();
    }
}

// ---- messages -------------------------------------------------------------------------------

intptr_t TServerWindow::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Every message returns 0, and messages not listed are ignored.
    switch (msg) {
    case LogMessage: {
        // The text is an address in this process: only the reporter's own send carries one.
        if (platform::InForeignMessage()) {
            return 0;
        }
        const char* text = reinterpret_cast<const char*>(lParam);
        // wParam carries the code and lParam the text; a null text gives an empty line.
        OnLogMessage(int32_t(intptr_t(wParam)),
                     text != nullptr ? std::string(text) : std::string());
        return 0;
    }
    case TerminalRefreshMessage:
        OnTerminalRefresh(wParam);
        return 0;
    case TrayIconMessage:
        OnTrayIcon(wParam, lParam);
        return 0;
    // The WM_CLOSE that the timer tick posts arrives here and closes the Qt window.
    case platform::WM_CLOSE:
        close();
        return 0;
    default:
        return 0;
    }
}
