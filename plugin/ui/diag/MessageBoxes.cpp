/*
 * Builds the plug-in's modal yes/no and error boxes. The two buttons end the dialog with
 * done(MessageBoxYes) or done(MessageBoxNo). reject, which is reached by Escape, maps to "Нет"
 * when that button is shown and to "Да" when it is not. ShowBox holds a TQtSession, runs the box
 * with ExecModal, and turns any result other than MessageBoxYes into MessageBoxNo. The two public
 * functions differ only in the icon they request.
 */
#include "plugin/ui/diag/MessageBoxes.h"

#include "plugin/ui/Pictures.h"
#include "ui/QtSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TMessageBoxDialog::TMessageBoxDialog(QWidget* owner, TKind kind, const QString& caption,
                                     const QString& text, bool bold, bool withNo)
    : QDialog(owner) {
    setObjectName(QStringLiteral("TMessageBoxDialog"));
    // A title, but no buttons in it: the box is answered with its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(caption);
    setFixedSize(ClientWidth, ClientHeight);

    // Question boxes get the style's question icon, and every other kind gets the critical icon.
    auto* picture = IconLabel(this,
                              kind == TKind::Question ? QStyle::SP_MessageBoxQuestion
                                                      : QStyle::SP_MessageBoxCritical,
                              32);
    picture->setObjectName(QStringLiteral("PictureImage"));
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("MessageLabel"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    QFont font = message->font();
    // The bold flag only switches the weight of the label's current font and leaves its size and
    // family unchanged.
    font.setBold(bold);
    message->setFont(font);

    FYes = new QPushButton(QStringLiteral("Да"), this);
    FYes->setObjectName(QStringLiteral("YesBitBtn"));
    // "Да" is the default and auto-default button, so Enter answers yes at first.
    FYes->setDefault(true);
    FYes->setAutoDefault(true);
    FNo = new QPushButton(QStringLiteral("Нет"), this);
    FNo->setObjectName(QStringLiteral("NoBitBtn"));
    // "Нет" never becomes the default on focus, so Enter keeps pressing "Да" even while "Нет" has
    // focus.
    FNo->setAutoDefault(false);
    // When withNo is false, the hidden button still exists and stays connected. reject relies on
    // its visibility to choose the answer.
    FNo->setVisible(withNo);
    // MessageBoxYes equals QDialog::Accepted (1), so an accept() on this box also reads as yes.
    // MessageBoxNo is 2, not QDialog::Rejected.
    connect(FYes, &QPushButton::clicked, this, [this] { done(MessageBoxYes); });
    connect(FNo, &QPushButton::clicked, this, [this] { done(MessageBoxNo); });

    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(message, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FYes);
    // The spacing is added only with "Нет", so a lone "Да" sits exactly between the two stretches.
    if (withNo) {
        buttons->addSpacing(12);
        buttons->addWidget(FNo);
    }
    buttons->addStretch(1); // a lone "Да" sits in the middle
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    FYes->setFocus();
}

void TMessageBoxDialog::reject() {
    // isVisibleTo(this) checks whether the button is shown within the dialog, independent of
    // whether the dialog itself is on screen yet.
    done(FNo->isVisibleTo(this) ? MessageBoxNo : MessageBoxYes);
}

namespace {

int ShowBox(QWidget* owner, TMessageBoxDialog::TKind kind, const QString& caption,
            const QString& text, bool bold, bool withNo) {
    TQtSession session;
    TMessageBoxDialog box(owner, kind, caption, text, bold, withNo);
    // Only "Да" (or Escape where it stands for "Да") answers yes: a box whose loop ended for
    // another reason (the application quitting, the host ending) answers "Нет".
    const int result = ExecModal(box);
    return result == MessageBoxYes ? MessageBoxYes : MessageBoxNo;
}

} // namespace

int ShowQuestionBox(QWidget* owner, const QString& caption, const QString& text, bool bold,
                    bool withNo) {
    return ShowBox(owner, TMessageBoxDialog::TKind::Question, caption, text, bold, withNo);
}

int ShowErrorBox(QWidget* owner, const QString& caption, const QString& text, bool bold,
                 bool withNo) {
    return ShowBox(owner, TMessageBoxDialog::TKind::Error, caption, text, bold, withNo);
}
