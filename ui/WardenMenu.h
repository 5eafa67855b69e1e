#pragma once

#include <QMenuBar>

#include <map>

class QAction;

// Menu 129 of the main window. Each item's action carries its command id as data.
struct WardenMenu {
    QMenuBar* bar = nullptr;
    std::map<int, QAction*> items;  // by command id
    QMenu* operations = nullptr;
};

// Builds the menu bar as a child of `parent`.
WardenMenu BuildWardenMenu(QWidget* parent);
