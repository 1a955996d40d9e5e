// The plug-in's own question and error boxes: a fixed-size box with a picture, a centred
// word-wrapped text and the buttons "Да" and (optionally) "Нет".
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// What a box answers.
constexpr int MessageBoxYes = 1;
constexpr int MessageBoxNo = 2;

class TMessageBoxDialog : public QDialog {
public:
    enum class TKind { Question, Error };

    // Client size of every box.
    static constexpr int ClientWidth = 351;
    static constexpr int ClientHeight = 129;

    TMessageBoxDialog(QWidget* owner, TKind kind, const QString& caption, const QString& text,
                      bool bold, bool withNo);

    // Ends the box: "Да" gives MessageBoxYes, "Нет" (and Escape, when "Нет" is there)
    // MessageBoxNo; without "Нет", Escape answers as "Да" does.
    void reject() override;

private:
    QPushButton* FYes = nullptr;
    QPushButton* FNo = nullptr;
};

// Shows the box modally over `owner` (nullptr: centred on the screen) and returns
// MessageBoxYes or MessageBoxNo. A box closed by anything but its buttons and Escape (its event
// loop ended by the application quitting, as when the host ends) answers MessageBoxNo.
int ShowQuestionBox(QWidget* owner, const QString& caption, const QString& text, bool bold,
                    bool withNo);
int ShowErrorBox(QWidget* owner, const QString& caption, const QString& text, bool bold,
                 bool withNo);
