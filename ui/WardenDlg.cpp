#include "ui/WardenDlg.h"
#include "ui/EventNotices.h"

#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "platform/DialogBuilder.h"
#include "platform/EnterEscape.h"
#include "platform/MessageBox.h"
#include "platform/StatusBar.h"
#include "platform/TerminationSignals.h"
#include "platform/TrayAvailability.h"
#include "res/DialogTemplates.h"
#include "shell/CommandLine.h"
#include "shell/DeleteFileThread.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "ui/PreviewDlg.h"
#include "ui/ToolBarDlg.h"
#include "ui/UiLog.h"

namespace {

constexpr int kStatusBarHeight = 20;
constexpr int kRememberedMinimum = 500;

}  // namespace

CWardenDlg::CWardenDlg(const std::vector<std::string>& args, QWidget* parent) : QDialog(parent) {
    m_hIcon = QIcon(QString::fromUtf8(res::kProgramIcon));
    m_hIcon.addFile(QStringLiteral(":/icons/warden-256.png"));
    g_strAppDir = GetAppDir();
    g_pMainDlg = this;
    // A window that starts asks again what an earlier one stopped asking.
    platform::CancelWorkerMessageBoxes(false);

    const CommandLineForm form = ParseCommandLine(args);
    if (form.kind == CommandLineForm::kDelete) {
        // The worker keeps its own copy of the path.
        m_deleteThread =
            platform::StartWorkerThread([path = form.deletePath](std::stop_token token) {
                return DeleteFileThread(path, token);
            });
    } else if (form.kind == CommandLineForm::kAuto) {
        m_bAutoStart = 1;
    }

    platform::ApplyDialogTemplate(this, res::kMainTemplate);

    m_run = std::make_unique<MonitorRun>(m_db);
    // The capture thread's last act: WM_CAPTURE_ENDED, sent, and stoppable, so a window that
    // stops waiting for the thread does not find it stuck there.
    m_run->SetEndReport([this](std::stop_token stop) {
        platform::SendWindowMessage(this, WM_CAPTURE_ENDED, 0, 0, stop);
    });
    m_run->SetShutterSound([] { return g_strAppDir + "TakePhoto.wav"; });
    connect(m_run.get(), &RunNotices::storageNotice, this,
            [this](StorageNotice notice) { OnStorageNotice(notice); });
    connect(m_run.get(), &RunNotices::photosSaved, this,
            [this](int count) { OnPhotosSaved(count); });

    // Enter and Escape never reach any window inside this one.
    qApp->installEventFilter(this);

    m_signals = new platform::TerminationSignalWatcher(this);
    connect(m_signals, &platform::TerminationSignalWatcher::terminationRequested, this, [this] {
        // Never asks: whoever sent the signal wants the program to end.
        qCInfo(lcUi) << "quit on a termination signal";
        OnCancel();
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        qCInfo(lcUi) << "quit as the desktop session ends";
        OnCancel();
    });
}

CWardenDlg::~CWardenDlg() {
    qApp->removeEventFilter(this);
    if (g_pMainDlg == this) {
        g_pMainDlg = nullptr;
    }
}

int CWardenDlg::DoModal() {
    OnInitDialog();
    return exec();
}

int CWardenDlg::exec() {
    if (m_loop != nullptr || m_bShutDown) {
        return result();
    }
    // Not QDialog::exec: its loop ends whenever the window hides, and hiding to the tray or
    // re-creating the native window must not end the program.
    setResult(0);
    QEventLoop loop;
    m_loop = &loop;
    const QPointer<CWardenDlg> guard(this);
    show();  // refused while the window stays behind the tray
    loop.exec(QEventLoop::DialogExec);
    if (!guard) {
        return Rejected;
    }
    m_loop = nullptr;
    return result();
}

void CWardenDlg::EndModalLoop(int result) {
    CloseOpenDialogsAndMenus();
    QDialog::done(result);
    if (m_loop != nullptr) {
        m_loop->exit(result);
    }
}

void CWardenDlg::CloseOpenDialogsAndMenus() {
    // A menu or dialog running a loop of its own holds this window's run until it ends, and a
    // stale one could act after shutdown: close them all.
    constexpr int kMaxPopups = 16;
    for (int i = 0; i < kMaxPopups; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) {
            break;
        }
        popup->close();
    }
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        windows.append(w);
    }
    // Closing one window may delete another.
    for (const QPointer<QWidget>& w : windows) {
        // Boxes that did not hold anything up are news of this run: they go with it.
        const bool box = qobject_cast<QMessageBox*>(w.data()) != nullptr;
        if (!w || w == this || !w->isVisible() || (!w->isModal() && !box)) {
            continue;
        }
        if (auto* dialog = qobject_cast<QDialog*>(w.data())) {
            dialog->reject();
        } else {
            w->close();
        }
    }
}

bool CWardenDlg::OnInitDialog() {
    if (m_bInitialised) {
        return true;
    }
    m_bInitialised = true;

    setWindowIcon(m_hIcon);

    // Hidden behind the tray when asked; with no tray the window must stay reachable, so it
    // starts minimised instead.
    const bool tray = platform::IsTrayAvailable();
    m_bStayHidden = (g_settings.m_nAutoHide != 0 && tray) ? 1 : 0;

    Layout();
    platform::PostWindowMessage(this, WM_START_MONITOR);
    StartUpdateCheck(false);
    SetTopmost(g_settings.m_nTopmost != 0);
    CheckSaveFolder();
    m_run->SetSaveFolder(m_strSavePath);
    ShowSaveFolder();
    AddTrayIcon();
    m_notices = new EventNotices(
        [this](int64_t videoId, double second) { ShowRecordingsAt(videoId, second); },
        platform::SessionBusIfAny(), this);
    m_notices->SetTray(m_tray);
    if (g_settings.m_nAutoHide != 0 && !tray) {
        // Last: moving or sizing the window afterwards would have it mapped in its normal state.
        setWindowState(windowState() | Qt::WindowMinimized);
    }
    return true;
}

int CWardenDlg::ClientTop() const {
    return m_menu.bar ? m_menu.bar->height() : 0;
}

void CWardenDlg::Layout() {
    m_menu = BuildWardenMenu(this);
    m_menu.bar->setFont(QApplication::font());
    connect(m_menu.bar, &QMenuBar::triggered, this,
            [this](QAction* action) { OnCommand(action->data().toInt()); });
    for (QMenu* menu : m_menu.bar->findChildren<QMenu*>()) {
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenuItems(); });
    }
    const int menuHeight = m_menu.bar->sizeHint().height();
    // The template gives the client area below the menu.
    resize(width(), height() + menuHeight);
    m_menu.bar->setGeometry(0, 0, width(), menuHeight);

    const int clientWidth = width();
    const int clientBottom = height();
    m_statusBar = new platform::StatusBar(this);
    m_statusBar->setFont(QApplication::font());
    m_statusBar->setGeometry(0, clientBottom - kStatusBarHeight, clientWidth, kStatusBarHeight);
    m_statusBar->SetParts({150, 400, 500, -1});

    m_toolBar = new CToolBarDlg(this);
    // The start item is enabled exactly when the start button is.
    connect(m_toolBar, &CToolBarDlg::buttonEnabledChanged, this, [this](int id, bool enabled) {
        if (id != res::IDC_START) {
            return;
        }
        if (QAction* start = MenuItem(ID_START_MONITOR)) {
            start->setEnabled(enabled);
        }
    });
    m_preview = new CPreviewDlg(this);
    m_toolBar->show();
    m_preview->show();

    const int toolBarHeight = m_toolBar->NeededHeight();
    m_toolBar->setGeometry(0, menuHeight, clientWidth, toolBarHeight);
    const int previewTop = menuHeight + toolBarHeight + 2;
    m_preview->setGeometry(0, previewTop, clientWidth,
                           clientBottom - kStatusBarHeight - previewTop);

    m_layout.Init(this);
    m_layout.SetFlags(m_menu.bar, 6, 3);  // the menu bar spans the width, like a frame's menu
    // The toolbar keeps the height its buttons need: a shorter one would cut their captions, a
    // taller one leave an empty strip.
    m_layout.SetFlags(m_toolBar, 2, 3);
    m_layout.SetFlags(m_preview, 2, 6);

    setWindowTitle(QString::fromStdString(g_strTitle));
    SetMinimumClientSize();
    PlaceRememberedWindow();
}

void CWardenDlg::SetMinimumClientSize() {
    // Every toolbar button whole, the status panes up to the save folder with room for some of
    // it, and a grid of a few lines' height.
    constexpr int kSaveFolderPaneLeft = 500;
    const int lineHeight = QFontMetrics(font()).height();
    int buttonsRight = 0;
    for (const QWidget* button : m_toolBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        buttonsRight = std::max(buttonsRight, button->geometry().right() + 1);
    }
    const int minWidth = std::max(buttonsRight, kSaveFolderPaneLeft) + 8 * lineHeight;
    const int minHeight =
        m_toolBar->geometry().bottom() + 1 + 2 + 4 * lineHeight + kStatusBarHeight;
    setMinimumSize(minWidth, minHeight);
}

void CWardenDlg::PlaceRememberedWindow() {
    const int left = g_settings.m_nWinLeft;
    const int top = g_settings.m_nWinTop;
    const int right = g_settings.m_nWinRight;
    const int bottom = g_settings.m_nWinBottom;
    const long long w = static_cast<long long>(right) - left;
    const long long h = static_cast<long long>(bottom) - top;

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (w > kRememberedMinimum && h > kRememberedMinimum) {
        // The file holds the outer rectangle. Until the desktop has framed the window the frame
        // is unknown, so the client takes the whole size; FitFrameToScreen takes the frame off.
        const QSize outer(static_cast<int>(std::min<long long>(w, available.width())),
                          static_cast<int>(std::min<long long>(h, available.height())));
        m_pendingOuter = outer;
        resize(outer);
    } else if (width() > available.width() || height() > available.height()) {
        // Never larger than the screen, even at the template's size.
        m_pendingOuter = size().boundedTo(available.size());
        resize(m_pendingOuter);
    }
    // Always centred: the size is remembered, the position is not.
    QRect frame = frameGeometry();
    frame.moveCenter(available.center());
    move(std::max(frame.left(), available.left()), std::max(frame.top(), available.top()));
}

void CWardenDlg::FitFrameToScreen() {
    // Sizing a minimised window would restore it; that waits until the user does.
    if (m_bFrameFitted || !isVisible() ||
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return;
    }
    const QRect frame = frameGeometry();
    const QSize extra = frame.size() - size();
    if (extra.width() <= 0 && extra.height() <= 0) {
        return;  // not framed (yet)
    }
    // Once, when the frame first shows: the whole frame of the remembered outer size, centred
    // inside the available area.
    m_bFrameFitted = true;
    QScreen* screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : frame;
    const QSize outer =
        (m_pendingOuter.isValid() ? m_pendingOuter : frame.size()).boundedTo(available.size());
    m_pendingOuter = QSize();
    const QSize client = (outer - extra).expandedTo(minimumSize());
    if (client != size()) {
        resize(client);
    }
    QRect placed(QPoint(0, 0), client + extra);
    placed.moveCenter(available.center());
    move(std::max(placed.left(), available.left()), std::max(placed.top(), available.top()));
}

QRect CWardenDlg::OuterRect() const {
    QRect outer = frameGeometry();
    if (m_pendingOuter.isValid()) {
        // Closed before the frame showed: the outer size is still the one it was given.
        outer.setSize(m_pendingOuter);
    }
    return outer;
}

void CWardenDlg::CheckSaveFolder() {
    m_strSavePath = g_settings.UsableSaveFolder();
}

void CWardenDlg::setVisible(bool visible) {
    if (visible && m_bStayHidden) {
        return;
    }
    QDialog::setVisible(visible);
}

bool CWardenDlg::event(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) {
        FitFrameToScreen();
    }
    if (platform::DispatchWindowMessage(
            e, [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); })) {
        return true;
    }
    return QDialog::event(e);
}

bool CWardenDlg::eventFilter(QObject* watched, QEvent* e) {
    if (platform::IsEnterOrEscapeKey(e) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress && watched == this &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        WinHelp();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CWardenDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    m_layout.OnParentSize();
    DockStatusBar();
    LayoutCells();
    FitFrameToScreen();
}

void CWardenDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FitFrameToScreen();
}

void CWardenDlg::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    // The desktop's frame arrives with a move (it reparents the window into the frame).
    FitFrameToScreen();
}

void CWardenDlg::DockStatusBar() {
    if (m_statusBar) {
        m_statusBar->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    }
}

void CWardenDlg::contextMenuEvent(QContextMenuEvent* e) {
    // The window menu of the desktop cannot take our entries, so the about entry lives here.
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuText));
    // A shutdown while the menu was open closed it; nothing more happens then.
    if (menu.exec(e->globalPos()) == about && !m_bShutDown) {
        OnSysCommand(IDM_ABOUTBOX);
    }
}

void CWardenDlg::SetTopmost(bool topmost) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, topmost);
    if (flags == windowFlags()) {
        return;
    }
    if (QWindow* handle = windowHandle()) {
        // Through the widget a flag change re-creates the native window, which hides it and
        // loses its place; the window system takes the new band on the window as it is.
        overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

QAction* CWardenDlg::MenuItem(int id) const {
    const auto it = m_menu.items.find(id);
    return it == m_menu.items.end() ? nullptr : it->second;
}
