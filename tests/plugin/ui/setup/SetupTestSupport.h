// What the setup dialog tests share: finding controls by name, clicking list rows as a user
// does, acting on the modal window a click opens, and the contents of a device list.
#pragma once

#include "tests/ui/QtTestSupport.h"

#include "core/driver/DeviceList.h"
#include "platform/AnsiText.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Failed expectations show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace setuptest {

// The child of `parent` named `name`; fails the test when there is none.
template <typename T> T* Named(QWidget* parent, const char* name) {
    T* child = parent != nullptr ? parent->findChild<T*>(name) : nullptr;
    EXPECT_NE(child, nullptr) << name;
    return child;
}

inline QPoint RowCentre(QListWidget* list, int row) {
    return list->visualItemRect(list->item(row)).center();
}

inline void ClickRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
}

// A double click as the mouse makes it: press and release, then the second press.
inline void DoubleClickRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
}

// Runs `trigger` (a click that opens a modal window and returns when it closes) and, while
// that window runs, `action` on it; the action must close it. True when a modal window opened.
// A window that was already modal before the trigger is not the one looked for.
template <typename Trigger> bool WithModal(Trigger trigger, std::function<void(QWidget*)> action) {
    QWidget* before = QApplication::activeModalWidget();
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (seen || modal == nullptr || modal == before)
            return;
        seen = true;
        timer.stop();
        action(modal);
    });
    timer.start();
    trigger();
    timer.stop();
    return seen;
}

// Every device's properties (name, value, kind) in list order.
using TProperties = std::vector<std::tuple<std::string, std::string, int>>;
inline std::vector<TProperties> Snapshot(const TDeviceList& devices) {
    std::vector<TProperties> result;
    for (int32_t i = 0; i < devices.Count(); ++i) {
        TProperties properties;
        const TDevicePropertyList& list = *devices.Device(i)->Properties;
        for (int32_t p = 0; p < list.Count(); ++p)
            properties.emplace_back(list.Item(p)->Name, list.Item(p)->Value, list.Item(p)->Kind);
        result.push_back(std::move(properties));
    }
    return result;
}

// Appends a device with default properties and the given name and routing prefix.
inline TDevice& AddDevice(TDeviceList& devices, const std::string& name,
                          const std::string& prefix) {
    TDevice& device = *devices.AddNewDevice()->Device;
    device.Properties->SetProperty("DeviceName", platform::Utf8ToAnsi(name), 0);
    device.Properties->SetProperty("RoutingPrefix", prefix, 0);
    device.ApplyProperties();
    return device;
}

// The text of a list row as the dialogs store it (caption, character 8, shown value).
inline QString Row(const char* caption, const char* value) {
    return QString::fromUtf8(caption) + QChar(8) + QString::fromUtf8(value);
}

} // namespace setuptest
