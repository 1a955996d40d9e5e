/*
 * Shows the installation's log after a run that had errors. The warning text is chosen by the
 * installation's FatalError flag. The log lines, decoded from the system code page, fill a
 * read-only memo. "Сохранить..." asks for a file name and writes the raw log lines through
 * QSaveFile, reports a failure in an error box, and then closes the dialog. ShowInstallDialog
 * wraps the dialog in a TQtSession and runs it modally over the owner window.
 */
#include "plugin/ui/install/InstallDialog.h"

#include "plugin/Installation.h"
#include "plugin/PluginUi.h"
#include "plugin/ui/Pictures.h"
#include "plugin/ui/diag/MessageBoxes.h"
#include "ui/QtSession.h"
#include "ui/QtText.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

QString TInstallProcDialog::SeriousErrorsText() {
    return QStringLiteral(
        "При установке драйвера произошли серьезные ошибки. Пожалуйста, проанализируйте журнал "
        "установки драйвера. В случае необходимости, сохраните содержимое журнала в файл и "
        "свяжитесь со службой технической поддержки компании Marendal.");
}

QString TInstallProcDialog::MinorErrorsText() {
    return QStringLiteral("При установке драйвера контроллера Dunmere произошли ошибки, не "
                          "влияющие на работоспособность драйвера. Проанализируйте журнал "
                          "установки драйвера.") +
           QStringLiteral(" В случае необходимости, сохраните содержимое журнала в файл и "
                          "свяжитесь со службой технической поддержки компании Marendal.");
}

// Both arguments are filled in a single arg call, so a file name that itself contains "%2" is not
// substituted a second time.
QString TInstallProcDialog::SaveFailedText(const QString& fileName, const QString& reason) {
    return QStringLiteral("Журнал установки не сохранен в файл %1: %2").arg(fileName, reason);
}

TInstallProcDialog::TInstallProcDialog(const TInstallation& installation, QWidget* owner)
    : QDialog(owner), FInstallation(installation) {
    setObjectName(QStringLiteral("TInstallProcDialog"));
    setWindowTitle(QStringLiteral("Установка драйвера..."));
    setFixedSize(ClientWidth, ClientHeight);

    auto* message =
        new QLabel(installation.FatalError() ? SeriousErrorsText() : MinorErrorsText(), this);
    message->setObjectName(QStringLiteral("MessageLabel"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    QPalette red = message->palette();
    // The message is drawn in dark red bold over the warning icon.
    red.setColor(QPalette::WindowText, Qt::darkRed);
    message->setPalette(red);

    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("ProcessMemo"));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette cream = memo->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        cream.setColor(group, QPalette::Base, QColor(0xFF, 0xFB, 0xF0));
    memo->setPalette(cream);
    QStringList lines;
    // Each line is decoded on its own and joined with LF, so the memo has no trailing empty line.
    for (const std::string& line : installation.Log())
        lines << FromAnsi(line);
    memo->setPlainText(lines.join(QLatin1Char('\n')));

    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("CancelBitBtn"));
    close->setDefault(true);
    // "Закрыть" ends the dialog through reject, which Escape also reaches.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* save = new QPushButton(QStringLiteral("Сохранить..."), this);
    save->setObjectName(QStringLiteral("SaveLogBitBtn"));
    // With auto-default off, Enter presses "Закрыть" and never opens the save dialog.
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &TInstallProcDialog::SaveLogBitBtnClick);

    auto* top = new QHBoxLayout;
    top->addWidget(IconLabel(this, QStyle::SP_MessageBoxWarning, 48), 0, Qt::AlignTop);
    top->addSpacing(10);
    top->addWidget(message, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(top);
    layout->addWidget(memo, 1);
    layout->addLayout(buttons);
}

void TInstallProcDialog::SaveLogBitBtnClick() {
    QFileDialog ask(this, QStringLiteral("Сохранить журнал как..."));
    ask.setObjectName(QStringLiteral("SaveDialog"));
    ask.setOption(QFileDialog::DontUseNativeDialog);
    ask.setAcceptMode(QFileDialog::AcceptSave);
    ask.setFileMode(QFileDialog::AnyFile);
    ask.setNameFilter(QStringLiteral("Текстовые файлы (*.txt)"));
    // A name typed without a suffix gets ".txt" appended, so "journal" is saved as "journal.txt".
    ask.setDefaultSuffix(QStringLiteral("txt"));
    // A cancelled dialog or an empty selection writes nothing.
    if (ask.exec() == QDialog::Accepted && !ask.selectedFiles().isEmpty()) {
        // The lines as the log holds them: the system's code page, CR LF after each.
        QByteArray bytes;
        for (const std::string& line : FInstallation.Log()) {
            // The raw bytes are written, not the decoded text, so the file keeps the log's own
            // encoding.
            bytes.append(line.data(), qsizetype(line.size()));
            bytes.append("\r\n");
        }
        // Written beside and renamed over the chosen file: a failed save leaves an old file
        // as it was, and is reported.
        const QString name = ask.selectedFiles().constFirst();
        QSaveFile file(name);
        const bool saved = file.open(QIODevice::WriteOnly) &&
                           file.write(bytes) == qint64(bytes.size()) && file.commit();
        if (!saved)
            ShowErrorBox(this, QStringLiteral("Внимание"), SaveFailedText(name, file.errorString()),
                         false, false);
    }
    // The dialog closes after the file dialog in every case: saved, failed or cancelled.
    accept();
}

void ShowInstallDialog(const TInstallation& installation, platform::HWND owner) {
    TQtSession session;
    // The owner handle is turned into a Qt parent widget, so the dialog is modal over the host's
    // window.
    TInstallProcDialog dialog(installation, OwnerWidget(owner));
    ExecModal(dialog);
}
