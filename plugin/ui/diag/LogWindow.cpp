/*
 * Builds the log window and the about box. The log window keeps the reporter pointer and creates a
 * platform window handle on its own thread. The handle's procedure calls Reload when a
 * DriverLogMessage arrives, and Reload copies the reporter's whole log text into a read-only memo.
 * The caller must pass Handle() to the reporter, and the destructor destroys the handle. The about
 * box only shows the driver's about text beside the logo.
 */
#include "plugin/ui/diag/LogWindow.h"

#include "plugin/ui/Pictures.h"
#include "ui/QtText.h"

#include "core/driver/Driver.h"
#include "core/errors/DriverError.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Converts the log from the system code page and turns CR LF into LF, so each line break shows as
// one.
QString LinesOf(const std::string& text) {
    QString shown = FromAnsi(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// Makes a default button wired to accept, pushed to the right by a stretch. The returned layout
// has no parent until the caller adds it to the dialog's layout.
QHBoxLayout* ClosingButton(QDialog* dialog, const QString& text, const char* name) {
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(QLatin1String(name));
    button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

} // namespace

TLogWindow::TLogWindow(TDriverErrorClass* reporter, QWidget* owner)
    : QDialog(owner), FReporter(reporter) {
    setObjectName(QStringLiteral("TLogWindow"));
    setWindowTitle(QStringLiteral("Журнал работы драйвера..."));
    setFixedSize(ClientWidth, ClientHeight);

    auto* text = new QLabel(
        QStringLiteral("Окно просмотра журнала работы модуля DLM драйвера внешних устройств. В "
                       "окне протоколируется долько работа DLM части драйвера. Все остальные "
                       "составляющие драйвера используют собственные журналы и логи."),
        this);
    text->setObjectName(QStringLiteral("HintLabel"));
    text->setWordWrap(true);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);

    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("LogMemo"));
    FMemo->setReadOnly(true);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = FMemo->palette();
    // The base colour is set in all three colour groups so the memo keeps its shade when the
    // window is inactive or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, QColor(0xE4, 0xF5, 0xDC));
    FMemo->setPalette(palette);

    auto* top = new QHBoxLayout;
    top->addWidget(IconLabel(this, QStyle::SP_FileDialogDetailedView, 32), 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(top);
    layout->addWidget(FMemo, 1);
    layout->addLayout(ClosingButton(this, QStringLiteral("Закрыть"), "CloseBitBtn"));

    // The reporter sends its notification from whichever thread reported; the procedure runs
    // on this (the window's) thread. The reporting thread waits a short while for it; one this
    // thread gets to later reloads the memo then, with every line reported meanwhile.
    FHandle = platform::CreateWindowHandle(
        [this](platform::HWND, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            // Messages other than the log notification are answered with 0 and otherwise ignored.
            if (msg == DriverLogMessage)
                Reload();
            return 0;
        });
    // The first load shows the log as it stands before any notification arrives.
    Reload();
}

TLogWindow::~TLogWindow() {
    // The handle is destroyed only if one was created, since 0 marks its absence.
    if (FHandle != 0)
        platform::DestroyWindowHandle(FHandle);
}

void TLogWindow::Reload() {
    if (FReporter == nullptr)
        return;
    // The whole text is replaced on each notification, not appended to. Moving the cursor to the
    // end then scrolls to the newest line.
    FMemo->setPlainText(LinesOf(FReporter->GetLogText()));
    FMemo->moveCursor(QTextCursor::End);
}

TAboutDialog::TAboutDialog(TDriver* driver, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TAboutDialog"));
    setWindowTitle(QStringLiteral("О драйвере..."));
    setFixedSize(ClientWidth, ClientHeight);

    auto* message =
        new QLabel(driver != nullptr ? LinesOf(driver->GetAboutText()) : QString(), this);
    message->setObjectName(QStringLiteral("MsgLabel"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);

    auto* top = new QHBoxLayout;
    // The logo is painted at 120 x 120 and centred vertically beside the text.
    top->addWidget(LogoLabel(this, 120, 120), 0, Qt::AlignVCenter);
    top->addSpacing(12);
    top->addWidget(message, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 10);
    layout->addLayout(top, 1);
    layout->addLayout(ClosingButton(this, QStringLiteral("Да"), "OkBitBtn"));
}
