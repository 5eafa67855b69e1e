#pragma once

#include <QString>

#include <vector>

// Every text the open widgets show or hold: titles, tips, labels, buttons, edits (a password
// edit's text included), list cells and headings, message boxes, menus and status panes.
std::vector<QString> WindowTexts();
