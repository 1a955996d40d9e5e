// Small pieces the setup dialogs build themselves from.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace setupui {

inline QPushButton* Button(const char* name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    return button;
}

// A fixed client size: the given width, and the given height unless the contents need more
// (a text that would be cut otherwise).
inline void FixClientSize(QDialog& dialog, int width, int height) {
    int needed = height;
    if (QLayout* layout = dialog.layout()) {
        layout->activate();
        needed = layout->totalMinimumSize().height();
        if (layout->hasHeightForWidth())
            needed = std::max(needed, layout->totalHeightForWidth(width));
    }
    dialog.setFixedSize(width, std::max(height, needed));
}

} // namespace setupui
