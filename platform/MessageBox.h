#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform {

// Buttons and icon of a message box, combined with '|'.
enum MessageBoxStyle : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
};

// Which button closed the box.
enum MessageBoxResult : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned style = kMbOk;
};

// Shows a modal message box on the user-interface thread and returns the button pressed. From a
// worker thread the worker waits until the box is closed. An empty caption shows the
// application's name.
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption = {},
                   unsigned style = kMbOk);

// Shows a message box with an OK button on the user-interface thread without waiting for it:
// returns at once, from any thread. For news that must not hold up the work that found it.
void ShowMessageBoxLater(const std::string& text, const std::string& caption = {},
                         unsigned style = kMbOk);

// While set, boxes asked for by worker threads are not shown and those waiting get kIdCancel at
// once: a program shutting down answers nothing more. Cleared by passing false.
void CancelWorkerMessageBoxes(bool cancel);

// Test seam: while set, boxes are not shown; the responder gets each request on the calling
// thread and its answer is returned.
void SetMessageBoxResponder(std::function<int(const MessageBoxRequest&)> responder);

}  // namespace platform
