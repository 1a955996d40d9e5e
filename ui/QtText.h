// Text at the edge between the system (Windows-1251 bytes) and Qt (Unicode).
#pragma once

#include "platform/AnsiText.h"

#include <QString>

#include <string>

inline QString FromAnsi(const std::string& ansi) {
    return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

inline std::string ToAnsi(const QString& text) {
    return platform::Utf8ToAnsi(text.toStdString());
}
