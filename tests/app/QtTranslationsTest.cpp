#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "app/WardenApp.h"
#include "platform/MessageBox.h"
#include "shell/Globals.h"
#include "ui/WardenDlg.h"

TEST(StartUp, StandardButtonsSpeakChineseWhileTheProgramRuns) {
    platform::SetMessageBoxResponder([](const platform::MessageBoxRequest&) {
        return platform::kIdOk;  // the skin message of the start
    });
    std::vector<std::string> texts;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (g_pMainDlg == nullptr || !g_pMainDlg->isVisible()) {
            return;
        }
        closer.stop();
        // The buttons every box and dialog of Qt's own is made of.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes |
                               QMessageBox::No);
        for (const auto button :
             {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No}) {
            texts.push_back(box.button(button)->text().toStdString());
        }
        QDialogButtonBox buttons(QDialogButtonBox::Close);
        texts.push_back(buttons.button(QDialogButtonBox::Close)->text().toStdString());
        g_pMainDlg->close();
    });
    closer.start(20);
    CWardenApp app;
    app.InitInstance({"Warden"});
    platform::SetMessageBoxResponder(nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{"确定", "取消", "是(&Y)", "否(&N)", "关闭"}));
}
