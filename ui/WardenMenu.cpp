#include "ui/WardenMenu.h"

#include <QKeySequence>

#include "shell/MessageIds.h"

namespace {

struct MenuItem {
    int id;  // 0: separator
    const char* text;
};

void AddItems(QMenu* menu, std::initializer_list<MenuItem> items, WardenMenu& out) {
    for (const MenuItem& item : items) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        out.items[item.id] = action;
    }
}

}  // namespace

WardenMenu BuildWardenMenu(QWidget* parent) {
    WardenMenu menu;
    menu.bar = new QMenuBar(parent);
    menu.operations = menu.bar->addMenu(QStringLiteral("操作&O"));
    AddItems(menu.operations,
             {{ID_START_MONITOR, "开始监控录像"},
              {ID_STOP_MONITOR, "停止监控录像"},
              {ID_TAKE_PHOTO, "拍取照片"},
              {0, nullptr},
              {ID_OPEN_FOLDER, "打开录像文件夹"},
              {ID_TOPMOST, kTopmostOn},
              {ID_RECORDINGS, kRecordingsText},
              {0, nullptr},
              {ID_MINIMIZE_TO_TRAY, "最小化到托盘"},
              {ID_APP_EXIT, "退出"}},
             menu);
    AddItems(menu.bar->addMenu(QStringLiteral("设置&S")), {{ID_OPTIONS, "选项               "}},
             menu);
    QMenu* help = menu.bar->addMenu(QStringLiteral("帮助&H"));
    // Says why an item is disabled.
    help->setToolTipsVisible(true);
    AddItems(help,
             {{ID_VIEW_README, "查看帮助文件"},
              {ID_VISIT_BLOG, "访问官方博客"},
              {ID_FEEDBACK, "反馈留言"},
              {0, nullptr},
              {ID_APP_ABOUT, "关于"}},
             menu);
    // F1 is the window's own key; the item only shows it (and takes it while the menu is open).
    QAction* viewHelp = menu.items[ID_VIEW_README];
    viewHelp->setShortcut(QKeySequence(Qt::Key_F1));
    viewHelp->setShortcutContext(Qt::WidgetShortcut);
    return menu;
}
