#pragma once

#include "platform/DialogTemplate.h"

// The program's dialog templates; sizes and positions in dialog units.
namespace res {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogStyle;
using platform::DialogTemplate;
using platform::kNoControlId;

// Dialog ids.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_WARDEN_DIALOG = 102;
inline constexpr int IDD_TOOLBAR = 103;
inline constexpr int IDD_SELECT_DEVICE = 104;
inline constexpr int IDD_PREVIEW = 130;

// Control ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_START = 1000;
inline constexpr int IDC_STOP = 1001;
inline constexpr int IDC_PHOTO = 1002;
inline constexpr int IDC_OPTIONS = 1003;
inline constexpr int IDC_UPDATE = 1004;
inline constexpr int IDC_HELP = 1006;
inline constexpr int IDC_DEVICE_LIST = 1001;

// The program icon, resource 128.
inline constexpr const char* kProgramIcon = ":/icons/128.png";

inline constexpr ControlTemplate kAboutControls[] = {
    {kNoControlId, ControlKind::kIcon, kProgramIcon, 11, 17, 20, 20},
    {kNoControlId, ControlKind::kStaticText, "Warden 1.0 版", 40, 10, 119, 8},
    {IDOK, ControlKind::kDefPushButton, "确定", 178, 7, 50, 16},
};

inline constexpr DialogTemplate kAboutTemplate{
    IDD_ABOUTBOX, "关于 Warden", "宋体", 9, 235, 55, DialogStyle::kModalFrame, kAboutControls};

// The main window; its caption is set at run time.
inline constexpr DialogTemplate kMainTemplate{IDD_WARDEN_DIALOG,       "", "宋体", 9, 472, 317,
                                              DialogStyle::kResizable, {}};

inline constexpr ControlTemplate kToolBarControls[] = {
    {IDC_START, ControlKind::kPushButton, "开始录像", 0, 0, 39, 32},
    {IDC_STOP, ControlKind::kPushButton, "停止录像", 42, 0, 39, 32},
    {IDC_PHOTO, ControlKind::kPushButton, "拍取照片", 84, 0, 39, 32},
    {IDC_OPTIONS, ControlKind::kPushButton, "选项设置", 126, 0, 39, 32},
    {IDC_UPDATE, ControlKind::kPushButton, "更新软件", 168, 0, 39, 32},
    {IDC_HELP, ControlKind::kPushButton, "查看帮助", 210, 0, 39, 32},
};

inline constexpr DialogTemplate kToolBarTemplate{
    IDD_TOOLBAR, "", "MS Shell Dlg", 8, 451, 32, DialogStyle::kChild, kToolBarControls};

inline constexpr ControlTemplate kSelectDeviceControls[] = {
    {IDOK, ControlKind::kDefPushButton, "确定", 196, 102, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "取消", 252, 102, 50, 14},
    {IDC_DEVICE_LIST, ControlKind::kReportList, "", 5, 7, 297, 90},
};

inline constexpr DialogTemplate kSelectDeviceTemplate{
    IDD_SELECT_DEVICE,        "请选择视频设备",     "MS Shell Dlg", 8, 311, 121,
    DialogStyle::kModalFrame, kSelectDeviceControls};

inline constexpr DialogTemplate kPreviewTemplate{IDD_PREVIEW, "",  "MS Shell Dlg",      8,
                                                 375,         219, DialogStyle::kChild, {}};

}  // namespace res
