// What the diagnostic window tests share: a plug-in runtime initialised on a private kernel
// directory (its devices, block and driver thread real), the block opened a second time as the
// server opens it, and helpers to act on a modal window and to wait while Qt runs.
#pragma once

#include "plugin/PluginRuntime.h"

#include "tests/common/DriverConfig.h"
#include "tests/ui/QtTestSupport.h"

#include "kernel/TagDatabase.h"
#include "kernel/Veddomir.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/Driver.h"
#include "core/intercom/IntercomInterface.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace diagtest {

// Runs `open` (which shows a modal window and returns when it has closed) and `check` on that
// window while it runs; the window is closed afterwards if check left it open. False when no
// modal window appeared.
inline bool WhileOpen(const std::function<void()>& open,
                      const std::function<void(QDialog&)>& check) {
    bool ran = false;
    qttest::WhenModal([&](QWidget* window) {
        ran = true;
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog == nullptr) {
            window->close();
            return;
        }
        check(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    open();
    return ran;
}

// Clicks `button` of the next modal window (by object name) and gives it to `look` first.
inline void AnswerNextModal(const char* button,
                            const std::function<void(QDialog&)>& look = nullptr) {
    qttest::WhenModal([button, look](QWidget* window) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && look)
            look(*dialog);
        if (auto* target = window->findChild<QWidget*>(QLatin1String(button));
            target != nullptr && target->isVisible())
            QTest::mouseClick(target, Qt::LeftButton);
        if (window->isVisible())
            window->close();
    });
}

class TRuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        static std::atomic<int> counter{0};
        setenv("VANTORELIX_INSTANCE",
               ("dg" + std::to_string(getpid()) + "-" + std::to_string(counter++)).c_str(), 1);
        char pattern[] = "/tmp/plinvar-diag-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        TTagDatabase database;
        std::string error;
        ASSERT_TRUE(database.LoadFromText("A_T | 101 | SNMP1: DEVICE=1; ADDRESS=1 | 0 | 0 | 100 "
                                          "| 0 | 0 | 0 | 0\n"
                                          "B_T | 201 | SNMP2: DEVICE=1; ADDRESS=1 | 0 | 0 | 100 "
                                          "| 0 | 0 | 0 | 0\n",
                                          error))
            << error;
        VeddomirLoad(database.Tags.data(), int32_t(database.Tags.size()));
    }

    void TearDown() override {
        Peer.reset();
        Runtime.reset();
        VeddomirLoad(nullptr, 0);
        ConfigurationOptions() = TConfigurationOptions{};
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
        unsetenv("VANTORELIX_INSTANCE");
    }

    // Two SNMP devices, "agent 1" (SNMP1) and "agent 2" (SNMP2); the server is never started.
    void WriteConfig(std::vector<testconfig::TSnmpDevice> devices = {}) {
        if (devices.empty()) {
            testconfig::TSnmpDevice first;
            first.Name = "agent 1";
            testconfig::TSnmpDevice second;
            second.Name = "agent 2";
            second.Prefix = "SNMP2";
            devices = {first, second};
        }
        testconfig::TDriverOptions options;
        options.AutoRunServer = false;
        std::ofstream(Dir + "/Plinvar.cfg") << testconfig::Configuration(options, devices);
    }

    // A runtime initialised on the directory; the block opened again as the server opens it.
    TPluginRuntime& Start(bool configurationOnly = false) {
        if (!std::filesystem::exists(Dir + "/Plinvar.cfg"))
            WriteConfig();
        Runtime = std::make_unique<TPluginRuntime>();
        THostRecord host{};
        host.KernelDirectory.Set(Dir);
        host.ConfigurationOnly = configurationOnly ? 1 : 0;
        EXPECT_EQ(Runtime->Init(host), DlmOk);
        if (!configurationOnly) {
            Peer = TIntercomInterface::Create(Runtime->Driver->GetDataFileName());
            EXPECT_TRUE(Peer->IsMapped());
        }
        return *Runtime;
    }

    // What the server's polling thread writes after a poll of the device `owner`, when it is
    // the terminal's owner.
    void ServerWrites(int32_t owner, const std::string& text, const std::string& caption,
                      bool linkUp, int32_t interval, int32_t duration) {
        ASSERT_EQ(Peer->Terminal.GetOwner(), owner);
        Peer->Terminal.Write(text);
        TTerminalInfo info{};
        info.Caption.Set(caption);
        info.LinkUp = linkUp ? 1 : 0;
        info.LastInterval.Set(interval);
        info.LastDuration.Set(duration);
        ASSERT_TRUE(Peer->Terminal.SetInfo(owner, info));
    }

    std::string Dir;
    std::unique_ptr<TPluginRuntime> Runtime;
    std::unique_ptr<TIntercomInterface> Peer;
};

} // namespace diagtest
