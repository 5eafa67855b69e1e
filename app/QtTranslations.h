#pragma once

#include <memory>

class QTranslator;

// Qt's own Chinese texts (standard buttons such as "确定", standard dialogs), installed in the
// application for as long as the returned translator lives. Null when the translation files are
// not installed; the program then runs with Qt's English texts.
std::unique_ptr<QTranslator> InstallQtTranslations();
