#pragma once

#include <span>

namespace platform {

// Id of a control that nobody addresses (labels, icons).
inline constexpr int kNoControlId = -1;

enum class ControlKind {
    kIcon,           // text: the image's resource path; scaled into the rectangle
    kBitmap,         // text: the image's resource path; shown at its own size, top left
    kStaticText,     // left-aligned, wraps like a plain static control
    kDefPushButton,  // the button Enter presses
    kPushButton,
    kReportList,    // list view in report style (columns with headings)
    kEdit,          // one-line edit that scrolls horizontally
    kGroupBox,      // frame with a title; the controls over it are its siblings
    kCheckBox,      // check box that toggles itself
    kDropDownList,  // pick list without typing; the height includes the dropped list
};

// One control, its rectangle in dialog units.
struct ControlTemplate {
    int id = kNoControlId;
    ControlKind kind = ControlKind::kStaticText;
    const char* text = "";
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

enum class DialogStyle {
    kModalFrame,  // fixed-size pop-up with caption and close box
    kResizable,   // pop-up with caption, system menu, minimise and maximise boxes
    kChild,       // borderless child without caption
};

// A dialog's layout: client size in dialog units of its own font, and its controls.
struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    const char* fontFace = "MS Shell Dlg";
    int pointSize = 8;
    int cx = 0;
    int cy = 0;
    DialogStyle style = DialogStyle::kModalFrame;
    std::span<const ControlTemplate> controls;
};

}  // namespace platform
