/*
 * Keeps the web service in step with the settings file and tells the window how it stands. The
 * constructor builds the station adapter from the window's run and database, builds the service on
 * top of it and applies the settings at once. Apply can run again after a change and turns the
 * state it gets back into texts for the window. Destruction closes the station before the service
 * and the adapter go.
 */
#include "app/WebControl.h"

#include "app/StationAdapter.h"
#include "shell/Settings.h"
#include "ui/WardenDlg.h"
#include "web/WebService.h"

// Both callbacks hold the window by reference, so the window must outlive this object.
WebControl::WebControl(CWardenDlg& window)
    : m_window(window),
      m_station(std::make_unique<StationAdapter>(
          window.Run(), RecordingsLibrary(window.m_db, window.RecordDbPath()),
          UnattendedStart{
              [&window] { return window.CanStartUnattended(); },
              [&window](const char* source) { return window.StartMonitoringUnattended(source); }})),
      m_service(std::make_unique<web::WebService>(*m_station)) {
    Apply();
}

WebControl::~WebControl() {
    // The server's threads wait on the station at most briefly once it is closed.
    m_station->Close();
    // The service calls the station, so it has to be gone before the adapter is destroyed.
    m_service.reset();
    m_station.reset();
}

int WebControl::Port() const {
    return m_service->Port();
}

void WebControl::Apply() {
    const web::WebSettings settings = web::WebSettings::Load(g_settings.m_strIniPath);
    const web::WebServiceState state = m_service->Apply(settings, g_settings.m_strIniPath);
    switch (state.kind) {
        case web::WebServiceState::kOff:
            // The pane is cleared only if an earlier call filled it; a service that is off from
            // the start leaves the window untouched.
            if (m_shown) {
                m_window.ShowRemoteViewing({}, {}, {});
                m_shown = false;
            }
            return;
        case web::WebServiceState::kRunning: {
            m_shown = true;
            const QString where = QString::fromStdString(state.address);
            const QString fingerprint = state.fingerprint.empty()
                                            ? QStringLiteral("（未加密）")
                                            : QStringLiteral("，证书指纹（SHA-256）：") +
                                                  QString::fromStdString(state.fingerprint);
            // A missing password does not count as a failure: the service is running, and the text
            // says that nobody can log in yet.
            if (state.passwordSet) {
                m_window.ShowRemoteViewing(QStringLiteral("远程查看已开启"),
                                           QStringLiteral("远程查看已开启：") + where + fingerprint,
                                           {});
            } else {
                m_window.ShowRemoteViewing(
                    QStringLiteral("远程查看未设密码"),
                    QStringLiteral("远程查看已开启，但尚未设置密码，任何人都无法登录：请在“选项"
                                   "设置”中设置密码，或运行 warden --web-password。"),
                    {});
            }
            return;
        }
        case web::WebServiceState::kFailed: {
            m_shown = true;
            const QString why =
                QStringLiteral("远程查看无法启动：") + QString::fromStdString(state.problem);
            // Only a failure fills the third text, here with the same reason as the second.
            m_window.ShowRemoteViewing(QStringLiteral("远程查看失败！"), why, why);
            return;
        }
    }
}
