#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DesktopOpen.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/TrayAvailability.h"
#include "platform/WindowMessage.h"
#include "shell/Globals.h"
#include "shell/Settings.h"
#include "support/ScriptedV4l2Device.h"
#include "support/TempDir.h"
#include "ui/WardenDlg.h"

// Records the numbered messages that reach a window.
class MessageSpy : public QObject {
  public:
    explicit MessageSpy(QObject* target) { target->installEventFilter(this); }
    std::vector<unsigned> ids;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == platform::WindowMessageEvent::EventType()) {
            ids.push_back(static_cast<platform::WindowMessageEvent*>(e)->message.id);
        }
        return false;
    }
};

// A main window over a settings file in a temporary folder, with every desktop service replaced
// by a recorder.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_savedIni = g_settings.m_strIniPath;
        m_savedSettings = g_settings;
        g_settings.m_strIniPath = dir.File("Warden.ini");
        g_settings.m_nAutoHide = 0;
        g_settings.m_nTopmost = 0;
        g_nCaptureCommand.store(kCaptureStop);
        platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
            std::lock_guard lock(mutex);
            boxes.push_back(r.text);
            return platform::kIdOk;
        });
        platform::SetDesktopOpener([this](const std::string& target) {
            std::lock_guard lock(mutex);
            opened.push_back(target);
            return true;
        });
        platform::SetSoundPlayer([this](const std::string& path) {
            std::lock_guard lock(mutex);
            sounds.push_back(path);
            commandWhilePlaying = g_nCaptureCommand.load();
            return true;
        });
        platform::SetTrayAvailability(true);
    }

    void TearDown() override {
        dlg.reset();
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDesktopOpener(nullptr);
        platform::SetSoundPlayer(nullptr);
        platform::SetTrayAvailability(std::nullopt);
        g_settings = m_savedSettings;
        g_nCaptureCommand.store(kCaptureStop);
    }

    // Builds and initialises the window (not shown yet).
    CWardenDlg& Make(std::vector<std::string> args = {"Warden"}) {
        dlg = std::make_unique<CWardenDlg>(args);
        dlg->OnInitDialog();
        return *dlg;
    }

    std::string Ini() const { return g_settings.m_strIniPath; }

    TempDir dir;
    // No camera of the machine takes part; tests add their own.
    ScriptedV4l2Device devices;
    std::unique_ptr<CWardenDlg> dlg;
    std::mutex mutex;
    std::vector<std::string> boxes;
    std::vector<std::string> opened;
    std::vector<std::string> sounds;
    int commandWhilePlaying = -1;

  private:
    std::string m_savedIni;
    CAppSettings m_savedSettings;
};
