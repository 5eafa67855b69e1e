#pragma once

#include <memory>

class CWardenDlg;
class StationAdapter;
namespace web {
class WebService;
}

// Runs the built-in web page beside the main window as [web] says: started at start-up when
// it is on, started, restarted or stopped when the options change, and stopped before the
// window goes. The status bar and the log say how it stands, and why it failed.
class WebControl {
  public:
    explicit WebControl(CWardenDlg& window);
    ~WebControl();
    WebControl(const WebControl&) = delete;
    WebControl& operator=(const WebControl&) = delete;

    // Reads [web] and brings the server in line with it.
    void Apply();
    // The port listened on while running, else 0.
    int Port() const;

  private:
    CWardenDlg& m_window;
    std::unique_ptr<StationAdapter> m_station;
    std::unique_ptr<web::WebService> m_service;  // after the station it calls
    bool m_shown = false;                        // the status pane tells of the web page
};
