#include "support/WindowTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>

#include "platform/StatusBar.h"

std::vector<QString> WindowTexts() {
    std::vector<QString> texts;
    for (QWidget* w : QApplication::allWidgets()) {
        for (const QString& text : {w->windowTitle(), w->toolTip(), w->statusTip(), w->whatsThis(),
                                    w->accessibleName()}) {
            texts.push_back(text);
        }
        if (const auto* label = qobject_cast<QLabel*>(w)) {
            texts.push_back(label->text());
        }
        if (const auto* button = qobject_cast<QAbstractButton*>(w)) {
            texts.push_back(button->text());
        }
        if (const auto* edit = qobject_cast<QLineEdit*>(w)) {
            texts.push_back(edit->text());
            texts.push_back(edit->placeholderText());
        }
        if (const auto* box = qobject_cast<QMessageBox*>(w)) {
            texts.push_back(box->text());
            texts.push_back(box->informativeText());
            texts.push_back(box->detailedText());
        }
        if (const auto* menu = qobject_cast<QMenu*>(w)) {
            for (const QAction* action : menu->actions()) {
                texts.push_back(action->text());
                texts.push_back(action->toolTip());
            }
        }
        if (const auto* tree = qobject_cast<QTreeWidget*>(w)) {
            std::vector<const QTreeWidgetItem*> items{tree->headerItem()};
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                items.push_back(tree->topLevelItem(i));
            }
            for (const QTreeWidgetItem* item : items) {
                for (int c = 0; c < item->columnCount(); ++c) {
                    texts.push_back(item->text(c));
                    texts.push_back(item->toolTip(c));
                }
            }
        }
        if (const auto* bar = qobject_cast<platform::StatusBar*>(w)) {
            for (int pane = 0; pane < bar->PaneCount(); ++pane) {
                texts.push_back(bar->Text(pane));
            }
            texts.push_back(bar->Message());
        }
    }
    return texts;
}
