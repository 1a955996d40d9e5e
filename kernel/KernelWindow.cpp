// The kernel host's window: the tag table, the write field and the plug-in's menu.
#include "kernel/KernelWindow.h"

#include "kernel/HostOutput.h"
#include "kernel/KernelHost.h"

#include "ui/QtSession.h"
#include "ui/QtText.h"

#include "platform/Ticks.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// The background of a row whose value just changed, until Fade clears it.
const QColor ChangedRowColour(255, 232, 128);

// Seven significant digits: what a float holds, without its binary noise (2.31, not 2.30999994).
QString ValueText(float value) {
    // Example: 2.31f is stored as 2.30999994..., and seven significant digits show it as 2.31.
    return QString::number(double(value), 'g', 7);
}

QTableWidgetItem* ReadOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Only the editable flag is removed, so the cell can still be selected.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A path as the exports take it: the file system's bytes.
std::string PathBytes(const QString& path) {
    // Encodes the path the way Qt hands names to the file system, rather than as UTF-8 or the code
    // page.
    return QFile::encodeName(path).toStdString();
}

} // namespace

// FClock is the time base for the highlight deadlines in FMarkedUntil. It is a raw allocation,
// deleted in the destructor.
TKernelWindow::TKernelWindow(TKernelHost& host, int highlightMs)
    : FHost(host), FHighlightMs(highlightMs) {
    setObjectName("KernelWindow");
    setWindowTitle("Vantorelix kernel");
    FClock = new QElapsedTimer;
    FClock->start();

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    TagTable = new QTableWidget(0, 4);
    TagTable->setObjectName("TagTable");
    TagTable->setHorizontalHeaderLabels({"Tag", "Routing", "Value", "Changed"});
    TagTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    TagTable->setSelectionMode(QAbstractItemView::SingleSelection);
    TagTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TagTable->verticalHeader()->setVisible(false);
    // The row height follows the font, 8 pixels taller than one line of text.
    TagTable->verticalHeader()->setDefaultSectionSize(TagTable->fontMetrics().height() + 8);
    TagTable->horizontalHeader()->setSectionResizeMode(TagRoutingColumn, QHeaderView::Stretch);
    TagTable->setAlternatingRowColors(false);
    layout->addWidget(TagTable, 1);

    auto* writer = new QHBoxLayout;
    auto* label = new QLabel("Value for the chosen tag:");
    writer->addWidget(label);
    WriteValueEdit = new QLineEdit;
    WriteValueEdit->setObjectName("WriteValueEdit");
    label->setBuddy(WriteValueEdit);
    writer->addWidget(WriteValueEdit, 1);
    WriteButton = new QPushButton("Write");
    WriteButton->setObjectName("WriteButton");
    writer->addWidget(WriteButton);
    layout->addLayout(writer);
    layout->addWidget(new QLabel("Reports of the driver:"));
    ReportLog = new QPlainTextEdit;
    ReportLog->setObjectName("ReportLog");
    ReportLog->setReadOnly(true);
    // The log holds no more lines than the host keeps reports, so neither shows a longer history
    // than the other.
    ReportLog->setMaximumBlockCount(int(TKernelHost::HostKeptReports));
    ReportLog->setMaximumHeight(ReportLog->fontMetrics().height() * 6 + 12);
    layout->addWidget(ReportLog);
    setCentralWidget(central);
    statusBar()->setObjectName("StatusBar");

    connect(WriteButton, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(WriteValueEdit, &QLineEdit::returnPressed, this, [this] { OnWrite(); });
    // Choosing a row copies its shown value into the field, ready to be edited and written.
    connect(TagTable, &QTableWidget::currentCellChanged, this, [this] { OnRowChosen(); });
    connect(TagTable, &QTableWidget::cellDoubleClicked, this, [this] {
        OnRowChosen();
        WriteValueEdit->setFocus();
        WriteValueEdit->selectAll();
    });
    BuildMenu();

    // Every 100 ms the new reports are appended and expired highlights are cleared, so a highlight
    // lasts at most about 100 ms longer than requested.
    FFadeTimer = new QTimer(this);
    FFadeTimer->setInterval(100);
    connect(FFadeTimer, &QTimer::timeout, this, [this] { Fade(); });
    FFadeTimer->start();

    // The host calls this on its own thread for every value, from a data block or from a write.
    FHost.SetValueListener([this](int32_t id, float value, int32_t timeOfDay, bool fromInput) {
        OnValue(id, value, timeOfDay, fromInput);
    });
    resize(760, 520);
}

TKernelWindow::~TKernelWindow() {
    // The listener is removed first, because the host can outlive the window and would otherwise
    // call into a destroyed object.
    FHost.SetValueListener(nullptr);
    // Undoes the binding that Attach made, and only if it was made.
    if (FAttached && FHost.Window() != 0)
        BindWidget(FHost.Window(), nullptr);
    delete FClock;
}

void TKernelWindow::BuildMenu() {
    QMenu* file = menuBar()->addMenu("&File");
    QAction* quit = file->addAction("&Quit", this, [this] { close(); });
    quit->setObjectName("QuitAction");
    quit->setShortcut(QKeySequence::Quit);

    QMenu* driver = menuBar()->addMenu("&Driver");
    driver->setObjectName("DriverMenu");
    // A null Name marks a separator. Each action gets an object name so that Attach can find it
    // again with findChild.
    struct TItem {
        const char* Name;
        const char* Text;
        void (TKernelWindow::*Slot)();
    };
    const TItem items[] = {
        {"SetupAction", "&Setup...", &TKernelWindow::OnSetup},
        {"StateAction", "Driver &information...", &TKernelWindow::OnShowState},
        {"LogAction", "&Log...", &TKernelWindow::OnShowLog},
        {"AboutAction", "&About...", &TKernelWindow::OnAbout},
        {nullptr, nullptr, nullptr},
        {"InstallAction", "I&nstall...", &TKernelWindow::OnInstall},
        {"RemoveAction", "&Remove...", &TKernelWindow::OnRemove},
    };
    for (const TItem& item : items) {
        if (item.Name == nullptr) {
            driver->addSeparator();
            continue;
        }
        QAction* action = driver->addAction(item.Text);
        action->setObjectName(item.Name);
        // The member pointer is copied, because the lambda outlives the items array.
        const auto slot = item.Slot;
        connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    }
}

// Call after Start: the rows follow the host's tag order, so a row index equals the tag's index,
// and FMarkedUntil gets one deadline per row, 0 meaning unmarked.
void TKernelWindow::Attach() {
    const std::vector<TVariableInfo>& tags = FHost.Tags().All();
    TagTable->setRowCount(int(tags.size()));
    FMarkedUntil.assign(tags.size(), 0);
    FRows.clear();
    for (size_t i = 0; i < tags.size(); ++i) {
        const TVariableInfo& tag = tags[i];
        const int row = int(i);
        FRows.emplace(tag.Id.Get(), row); // the first of two tags with one id, as the host
        auto* name = ReadOnlyItem(FromAnsi(tag.TagName.Get()));
        name->setToolTip(QString("id %1%2")
                             .arg(tag.Id.Get())
                             .arg(FHost.IsBound(tag) ? ", bound by the driver" : ""));
        TagTable->setItem(row, TagNameColumn, name);
        TagTable->setItem(row, TagRoutingColumn, ReadOnlyItem(FromAnsi(tag.Routing.Get())));
        auto* value = ReadOnlyItem(ValueText(tag.Value.Get()));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        TagTable->setItem(row, TagValueColumn, value);
        TagTable->setItem(row, TagTimeColumn, ReadOnlyItem(QString()));
    }
    TagTable->resizeColumnToContents(TagNameColumn);
    // The name column fits its widest name plus 16 pixels, but is never narrower than 140.
    TagTable->setColumnWidth(TagNameColumn,
                             std::max(140, TagTable->columnWidth(TagNameColumn) + 16));
    TagTable->setColumnWidth(TagValueColumn, 110);
    TagTable->setColumnWidth(TagTimeColumn, 100);
    // When the host has a window, it is bound to this widget.
    if (FHost.Window() != 0) {
        BindWidget(FHost.Window(), this);
        FAttached = true;
    }
    // Each driver action is enabled only if the plug-in exports its function; without a plug-in
    // all six are disabled.
    const bool hasPlugin = FHost.Plugin() != nullptr;
    const std::pair<const char*, bool> present[] = {
        {"SetupAction", hasPlugin && FHost.Plugin()->SetupDeviceDrv != nullptr},
        {"StateAction", hasPlugin && FHost.Plugin()->ShowState != nullptr},
        {"LogAction", hasPlugin && FHost.Plugin()->ShowLogList != nullptr},
        {"AboutAction", hasPlugin && FHost.Plugin()->About != nullptr},
        {"InstallAction", hasPlugin && FHost.Plugin()->InstallDriver != nullptr},
        {"RemoveAction", hasPlugin && FHost.Plugin()->RemoveDriver != nullptr},
    };
    for (const auto& [name, enabled] : present) {
        if (QAction* action = findChild<QAction*>(name))
            action->setEnabled(enabled);
    }
    // Shows the reports the plug-in made during Start, before the window existed.
    ShowNewReports();
    statusBar()->showMessage(
        QString("%1 tags from %2").arg(tags.size()).arg(QString::fromStdString(FHost.Directory())));
}

int TKernelWindow::RowOf(int32_t id) const {
    const auto it = FRows.find(id);
    return it == FRows.end() ? -1 : it->second;
}

bool TKernelWindow::IsHighlighted(int row) const {
    return row >= 0 && size_t(row) < FMarkedUntil.size() && FMarkedUntil[size_t(row)] != 0;
}

void TKernelWindow::OnValue(int32_t id, float value, int32_t timeOfDay, bool) {
    // The fromInput flag is ignored, and an id with no row is dropped. Both data blocks and writes
    // highlight the row the same way.
    const int row = RowOf(id);
    if (row < 0)
        return;
    SetRowValue(row, value, timeOfDay);
}

void TKernelWindow::SetRowValue(int row, float value, int32_t timeOfDay) {
    TagTable->item(row, TagValueColumn)->setText(ValueText(value));
    TagTable->item(row, TagTimeColumn)->setText(QString::fromStdString(FormatTimeOfDay(timeOfDay)));
    // The deadline is at least 1, because 0 means unmarked. Example: with highlightMs 0 and the
    // clock at 0, the deadline is 1 and the row still gets marked.
    FMarkedUntil[size_t(row)] = std::max<qint64>(1, FClock->elapsed() + FHighlightMs);
    for (int column = 0; column < TagTable->columnCount(); ++column)
        TagTable->item(row, column)->setBackground(ChangedRowColour);
}

void TKernelWindow::ShowNewReports() {
    // FLastReport moves to the sequence of the last report shown, so each report is appended once.
    for (const THostReport& report : FHost.ReportsAfter(FLastReport)) {
        ReportLog->appendPlainText(
            QString("%1  %2: %3")
                .arg(QString::fromStdString(FormatTimeOfDay(report.TimeOfDay)))
                .arg(report.Code)
                .arg(QString::fromStdString(report.Text)));
        FLastReport = report.Sequence;
    }
}

void TKernelWindow::Fade() {
    ShowNewReports();
    const qint64 now = FClock->elapsed();
    for (size_t row = 0; row < FMarkedUntil.size(); ++row) {
        // A row is cleared on the first tick at or after its deadline. Example: marked at 2000 ms
        // with highlightMs 1500, it is cleared by the first tick at 3500 ms or later.
        if (FMarkedUntil[row] == 0 || FMarkedUntil[row] > now)
            continue;
        FMarkedUntil[row] = 0;
        for (int column = 0; column < TagTable->columnCount(); ++column)
            TagTable->item(int(row), column)->setBackground(QBrush());
    }
}

void TKernelWindow::OnRowChosen() {
    const int row = TagTable->currentRow();
    if (row < 0)
        return;
    // The field gets the text as shown, seven significant digits, not the float as held.
    WriteValueEdit->setText(TagTable->item(row, TagValueColumn)->text());
}

void TKernelWindow::OnWrite() {
    const int row = TagTable->currentRow();
    if (row < 0) {
        statusBar()->showMessage("Choose a tag first");
        return;
    }
    const QString name = TagTable->item(row, TagNameColumn)->text();
    // The value is read as the host reads the number of a "set" line.
    THostCommand command;
    std::string error;
    const std::string line =
        "set " + name.toStdString() + " " + WriteValueEdit->text().trimmed().toStdString();
    if (WriteValueEdit->text().trimmed().contains(' ') ||
        ParseHostCommand(line, command, error) != TCommandParse::Command) {
        statusBar()->showMessage(
            QString("'%1' is not a finite number").arg(WriteValueEdit->text()));
        return;
    }
    std::optional<int32_t> written;
    // `written` is filled only when the tag's prefix is bound and the driver is running.
    if (!FHost.SetTag(name.toStdString(), command.Value, &written)) {
        statusBar()->showMessage(QString("Unknown tag %1").arg(name));
        return;
    }
    const QString set = QString("%1 := %2").arg(name, ValueText(command.Value));
    statusBar()->showMessage(written ? QString("%1, DLMWriteDataDrv -> %2").arg(set).arg(*written)
                                     : QString("%1 (not the driver's tag)").arg(set));
}

void TKernelWindow::CallExport(const QString& name, const std::function<QString()>& call) {
    // An export may run its own event loop, in which menus and timers still fire. FInExport
    // refuses a second export meanwhile, and RunKernelWindow holds back queued lines while it is
    // set.
    if (FInExport || FHost.Plugin() == nullptr)
        return;
    FInExport = true;
    const QString result = call();
    FInExport = false;
    // An export that gives back no value shows "returned" instead of a result.
    statusBar()->showMessage(result.isEmpty() ? name + " returned"
                                              : QString("%1 -> %2").arg(name, result));
}

void TKernelWindow::OnSetup() {
    CallExport("DLMSetupDeviceDrv",
               [this] { return QString::number(FHost.Plugin()->SetupDeviceDrv(FHost.Window())); });
}

void TKernelWindow::OnShowState() {
    CallExport("DLMShowState",
               [this] { return QString::number(FHost.Plugin()->ShowState(FHost.Window())); });
}

void TKernelWindow::OnShowLog() {
    CallExport("DLMShowLogList", [this] {
        FHost.Plugin()->ShowLogList(FHost.Window());
        return QString();
    });
}

void TKernelWindow::OnAbout() {
    CallExport("DLMAbout", [this] {
        FHost.Plugin()->About(FHost.Window());
        return QString();
    });
}

QString TKernelWindow::ChooseDirectory(const QString& title, const QString& start) {
    // Non-native and window-modal. Cancel, or no selection, gives an empty string, which callers
    // treat as giving up.
    QFileDialog dialog(this, title, start);
    dialog.setObjectName("DirectoryDialog");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void TKernelWindow::OnInstall() {
    // Checked before the dialogs too, so no dialog opens while an export is running.
    if (FInExport)
        return;
    const QString here = QString::fromStdString(FHost.Directory());
    // Both dialogs start in the kernel directory; cancelling either one abandons the install.
    const QString source = ChooseDirectory("Install the driver from", here);
    if (source.isEmpty())
        return;
    const QString target = ChooseDirectory("Install the driver into", here);
    if (target.isEmpty())
        return;
    CallExport("DLMInstallDriver", [this, source, target] {
        return QString::number(FHost.Plugin()->InstallDriver(
            FHost.Window(), PathBytes(source).c_str(), PathBytes(target).c_str()));
    });
}

void TKernelWindow::OnRemove() {
    if (FInExport)
        return;
    // The dialog starts in the kernel directory; cancelling it abandons the removal.
    const QString directory =
        ChooseDirectory("Remove the driver from", QString::fromStdString(FHost.Directory()));
    if (directory.isEmpty())
        return;
    CallExport("DLMRemoveDriver", [this, directory] {
        return QString::number(
            FHost.Plugin()->RemoveDriver(FHost.Window(), PathBytes(directory).c_str()));
    });
}

int RunKernelWindow(TKernelHost& host, const THostOptions& options,
                    const std::function<bool()>& stopRequested) {
    TQtSession session;
    QApplication::setApplicationDisplayName("Vantorelix kernel");
    TKernelWindow window(host);
    window.Attach();
    window.show();

    // The tick does the work of the console loop: every 100 ms it checks the run time and the stop
    // request, and runs the queued input lines.
    const uint32_t start = platform::GetTickCount();
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Example: with Seconds 5, the loop ends on the first tick at or after 5000 ms.
        const bool timeUp =
            options.Seconds != 0 && platform::TicksSince(start) >= options.Seconds * 1000u;
        if (timeUp || stopRequested()) {
            tick.stop();
            // Also ends the event loop of a plug-in window that is open at that moment.
            QApplication::exit(0);
            return;
        }
        // While an export runs, the queued lines wait for a later tick, because the exports are
        // not called into again while one runs.
        if (!window.InExport())
            host.ExecuteQueuedLines();
    });
    tick.start();
    QApplication::exec();
    // Always HostExitOk; failures inside the loop appear only in the status bar and on
    // diagnostics.
    return HostExitOk;
}
