#pragma once

// Custom window messages of the main window.
inline constexpr unsigned WM_START_MONITOR = 1034;
inline constexpr unsigned WM_CAPTURE_ENDED = 1035;
inline constexpr unsigned WM_UPDATE_RESULT = 1036;
inline constexpr unsigned WM_TRAY_NOTIFY = 1037;

// Mouse messages a tray notification carries.
inline constexpr long WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned kTrayIconId = 103;

// The main window's timers: the minute tick (disk space, and segments as a fallback), and the
// end of the current segment, due at its boundary.
inline constexpr int kTimerReclaim = 1;
inline constexpr int kTimerSegment = 2;

// Update results.
inline constexpr unsigned kUpdateFailed = 0;
inline constexpr unsigned kUpdateCurrent = 1;
inline constexpr unsigned kUpdateNewer = 2;
// lParam of an update result from a check the user asked for: failures are told too.
inline constexpr long kUpdateAskedByUser = 1;

// Menu 129 commands.
inline constexpr int ID_START_MONITOR = 32787;
inline constexpr int ID_STOP_MONITOR = 32788;
inline constexpr int ID_TAKE_PHOTO = 32789;
inline constexpr int ID_OPEN_FOLDER = 32790;
inline constexpr int ID_TOPMOST = 32791;
inline constexpr int ID_OPTIONS = 32792;
inline constexpr int ID_VIEW_README = 32793;
inline constexpr int ID_VISIT_BLOG = 32795;
inline constexpr int ID_FEEDBACK = 32796;
inline constexpr int ID_APP_ABOUT = 32799;
inline constexpr int ID_APP_EXIT = 32801;
inline constexpr int ID_MINIMIZE_TO_TRAY = 32802;
inline constexpr int ID_RECORDINGS = 32803;

// The about entry of the window menu.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr const char* kAboutMenuText = "关于 Warden(&A)...";

// Status texts.
inline constexpr const char* kStatusRunning = "正在监控录像中……";
inline constexpr const char* kStatusStopped = "监控录像已停止";
inline constexpr const char* kStatusSaveFolder = "视频保存文件夹：";
inline constexpr const char* kStatusCannotRecord = "录像文件无法写入！";
inline constexpr const char* kStatusDiskFull = "磁盘空间已满！";
inline constexpr const char* kStatusSettingsUnwritable = "设置无法保存！";
inline constexpr const char* kStatusDatabaseRebuilt = "数据库已重建";

// Shown for a few seconds over the status bar.
inline constexpr const char* kStatusPhotosSaved = "已保存 %1 张照片：%2";
inline constexpr const char* kStatusNoPhotoSaved =
    "未能保存照片（没有摄像头画面，或文件夹无法写入）：%1";
inline constexpr const char* kStatusPhotoWhileIdle = "没有正在监控的摄像头，未拍取照片";
inline constexpr const char* kStatusSaveFolderNextStart = "（下次开始监控录像时生效）";
inline constexpr int kStatusMessageMs = 5000;

inline constexpr const char* kQuitWhileRecording = "正在录像，确定要退出吗？";

// The tray icon's menu.
inline constexpr const char* kTrayShowWindow = "显示窗口";
inline constexpr const char* kTrayStart = "开始录像";
inline constexpr const char* kTrayStop = "停止录像";
inline constexpr const char* kTrayPhoto = "拍取照片";
inline constexpr const char* kTrayExit = "退出";

// Help commands while no help site is configured.
inline constexpr const char* kNoHelpSiteTip = "没有配置帮助网站（Warden.ini 的 [update] help）";

inline constexpr const char* kTopmostOn = "窗口置顶";
inline constexpr const char* kTopmostOff = "取消窗口置顶";
inline constexpr const char* kRecordingsText = "录像回放";
inline constexpr const char* kUpdateCurrentText = "当前版本已经是最新!";
inline constexpr const char* kUpdateNewerText = "发现有更新的版本，请到官网下载最新版本!";
inline constexpr const char* kUpdateFailedText =
    "无法获取最新版本信息，可能是以下原因导致：\n"
    "1.网络连接断开；\n"
    "2.防火墙阻止了本软件，请允许本软件访问网络；\n"
    "3.杀软误报，请让杀软放行本软件；\n";
// A check asked for while the update address is still the placeholder.
inline constexpr const char* kNoUpdateAddressText =
    "没有配置检查更新的地址，无法检查更新。\n"
    "请在 Warden.ini 的 [update] 一节用 url 指定更新文档的地址。";
