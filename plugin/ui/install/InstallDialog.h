// The installation dialog: the log of an installation that went wrong, with a message that says
// how serious it was, and a way to save the log.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class TInstallation;

class TInstallProcDialog : public QDialog {
public:
    static constexpr int ClientWidth = 553;
    static constexpr int ClientHeight = 271;

    // Shows the finished installation's log; the message depends on its fatal-error flag.
    TInstallProcDialog(const TInstallation& installation, QWidget* owner);

    // The two messages.
    static QString SeriousErrorsText();
    static QString MinorErrorsText();
    // The error box's text when the log could not be saved.
    static QString SaveFailedText(const QString& fileName, const QString& reason);

private:
    // "Сохранить...": asks for a file name and writes the log there when one is given (a
    // failed write is shown in an error box); the dialog ends either way.
    void SaveLogBitBtnClick();

    const TInstallation& FInstallation;
};
