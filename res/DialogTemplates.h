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
inline constexpr int IDD_OPTIONS = 138;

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
inline constexpr int IDC_ROWS = 1007;
inline constexpr int IDC_COLS = 1008;
inline constexpr int IDC_SAVE_PATH = 1010;
inline constexpr int IDC_BROWSE = 1011;
inline constexpr int IDC_LAYOUT_PICTURE = 1013;
inline constexpr int IDC_AUTO_RUN = 1014;
inline constexpr int IDC_TIME_LABEL = 1015;
inline constexpr int IDC_AUTO_RECORD = 1016;
inline constexpr int IDC_DEVICE_TEXT = 1017;
inline constexpr int IDC_FPS = 1018;
inline constexpr int IDC_AUTO_HIDE = 1019;
inline constexpr int IDC_SHOW_DEVICE_DLG = 1020;
inline constexpr int IDC_FACE_DETECT = 1021;
inline constexpr int IDC_SEGMENT_HOURS = 1022;
// The camera selection dialog's source buttons.
inline constexpr int IDC_ADD_NETWORK = 1030;
inline constexpr int IDC_ADD_FILE = 1031;
inline constexpr int IDC_EDIT_SOURCE = 1032;
inline constexpr int IDC_REMOVE_SOURCE = 1033;
// The options dialog's group 远程查看.
inline constexpr int IDC_WEB_ENABLED = 1030;
inline constexpr int IDC_WEB_PORT = 1031;
inline constexpr int IDC_WEB_LISTEN = 1032;
inline constexpr int IDC_WEB_USER = 1033;
inline constexpr int IDC_WEB_PASSWORD = 1034;
inline constexpr int IDC_WEB_PASSWORD_STATE = 1035;
inline constexpr int IDC_WEB_CERTIFICATE = 1036;
inline constexpr int IDC_WEB_FINGERPRINT = 1037;

// The program icon, resource 128.
inline constexpr const char* kProgramIcon = ":/icons/128.png";

// Toolbar icons, each one 32 x 32 picture.
inline constexpr int IDI_START = 131;
inline constexpr int IDI_STOP = 132;
inline constexpr int IDI_PHOTO = 133;
inline constexpr int IDI_HELP = 134;
inline constexpr int IDI_OPTIONS = 135;
inline constexpr int IDI_UPDATE = 136;
// Resource path of icon `id`: ":/icons/<id>.svg".
inline constexpr const char* kIconResourcePattern = ":/icons/%1.svg";

// Bitmap 140: the preview grid beside the row and column boxes.
inline constexpr const char* kLayoutBitmap = ":/bitmaps/140.svg";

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
    // Network cameras and video files are added, changed and removed beside the list.
    {IDC_ADD_NETWORK, ControlKind::kPushButton, "添加网络摄像头…", 309, 7, 78, 14},
    {IDC_ADD_FILE, ControlKind::kPushButton, "添加视频文件…", 309, 25, 78, 14},
    {IDC_EDIT_SOURCE, ControlKind::kPushButton, "编辑…", 309, 43, 78, 14},
    {IDC_REMOVE_SOURCE, ControlKind::kPushButton, "删除", 309, 61, 78, 14},
};

inline constexpr DialogTemplate kSelectDeviceTemplate{
    IDD_SELECT_DEVICE,        "请选择视频设备",     "MS Shell Dlg", 8, 393, 121,
    DialogStyle::kModalFrame, kSelectDeviceControls};

inline constexpr ControlTemplate kOptionsControls[] = {
    {IDOK, ControlKind::kDefPushButton, "确定", 200, 268, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "取消", 253, 268, 50, 14},
    {kNoControlId, ControlKind::kGroupBox, "监控预览窗布局", 7, 7, 241, 57},
    {IDC_DEVICE_TEXT, ControlKind::kStaticText, "检测到您有%d个视频设备，请设置行列数：", 15, 20,
     156, 8},
    {IDC_ROWS, ControlKind::kEdit, "", 34, 31, 48, 14},
    {kNoControlId, ControlKind::kStaticText, "行：", 15, 34, 17, 8},
    {IDC_COLS, ControlKind::kEdit, "", 113, 31, 48, 14},
    {kNoControlId, ControlKind::kStaticText, "列：", 96, 34, 17, 8},
    {kNoControlId, ControlKind::kGroupBox, "录像设置", 7, 69, 241, 94},
    {kNoControlId, ControlKind::kStaticText, "录像保存目录：", 17, 83, 57, 8},
    {IDC_SAVE_PATH, ControlKind::kEdit, "", 72, 80, 129, 14},
    {IDC_BROWSE, ControlKind::kPushButton, "...", 205, 80, 17, 14},
    {IDC_LAYOUT_PICTURE, ControlKind::kBitmap, kLayoutBitmap, 179, 29, 21, 20},
    {kNoControlId, ControlKind::kStaticText, "只有一个摄像头时使用默认的1*1布局即可!", 15, 50, 152,
     8},
    {IDC_AUTO_RUN, ControlKind::kCheckBox, "开机自动运行软件", 17, 222, 80, 10},
    {IDC_TIME_LABEL, ControlKind::kCheckBox, "录像的时候显示时间标签", 129, 128, 104, 10},
    {IDC_FPS, ControlKind::kEdit, "", 72, 96, 129, 14},
    {kNoControlId, ControlKind::kStaticText, "录像帧率FPS：", 17, 99, 53, 8},
    {kNoControlId, ControlKind::kStaticText, "（帧率越大录像播放速度越快，反之越慢，建议值：5~30）",
     17, 112, 210, 8},
    {kNoControlId, ControlKind::kGroupBox, "启动设置", 7, 209, 241, 42},
    {IDC_AUTO_RECORD, ControlKind::kCheckBox, "软件启动后自动开始监控录像", 17, 236, 120, 10},
    {IDC_AUTO_HIDE, ControlKind::kCheckBox, "运行时隐藏窗口", 129, 221, 88, 10},
    {IDC_SHOW_DEVICE_DLG, ControlKind::kCheckBox, "显示视频设备选择框", 18, 128, 96, 10},
    {kNoControlId, ControlKind::kStaticText, "分段录像，单个录像文件时长：", 16, 145, 113, 8},
    {IDC_SEGMENT_HOURS, ControlKind::kDropDownList, "", 129, 143, 72, 161},
    {kNoControlId, ControlKind::kGroupBox, "监控设置", 7, 168, 241, 35},
    {IDC_FACE_DETECT, ControlKind::kCheckBox, "启用人脸识别", 17, 182, 64, 10},
    // The built-in web page, in a column beside the options of the original dialog, so the
    // dialog keeps its height on a small screen.
    {kNoControlId, ControlKind::kGroupBox, "远程查看", 255, 7, 241, 244},
    {IDC_WEB_ENABLED, ControlKind::kCheckBox, "允许在其他设备上用浏览器查看（HTTPS 网页）", 265, 22,
     172, 10},
    {IDC_WEB_CERTIFICATE, ControlKind::kPushButton, "证书...", 440, 19, 46, 14},
    {kNoControlId, ControlKind::kStaticText, "端口：", 265, 45, 24, 8},
    {IDC_WEB_PORT, ControlKind::kEdit, "", 290, 42, 40, 14},
    {kNoControlId, ControlKind::kStaticText, "监听地址：", 340, 45, 40, 8},
    {IDC_WEB_LISTEN, ControlKind::kEdit, "", 381, 42, 105, 14},
    {kNoControlId, ControlKind::kStaticText, "用户名：", 265, 66, 32, 8},
    {IDC_WEB_USER, ControlKind::kEdit, "", 298, 63, 60, 14},
    {kNoControlId, ControlKind::kStaticText, "密码：", 366, 66, 24, 8},
    {IDC_WEB_PASSWORD, ControlKind::kEdit, "", 391, 63, 95, 14},
    {IDC_WEB_PASSWORD_STATE, ControlKind::kStaticText, "", 265, 84, 221, 8},
    {kNoControlId, ControlKind::kStaticText, "证书指纹（SHA-256）：", 265, 102, 100, 8},
    {IDC_WEB_FINGERPRINT, ControlKind::kStaticText, "", 265, 112, 221, 16},
};

inline constexpr DialogTemplate kOptionsTemplate{
    IDD_OPTIONS, "选项设置", "MS Shell Dlg",           8,
    504,         287,        DialogStyle::kModalFrame, kOptionsControls};

inline constexpr DialogTemplate kPreviewTemplate{IDD_PREVIEW, "",  "MS Shell Dlg",      8,
                                                 375,         219, DialogStyle::kChild, {}};

}  // namespace res
