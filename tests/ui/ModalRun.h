#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

// Runs a dialog modally with `interact` called once it is up. A dialog still open afterwards is
// cancelled, so a failing check never leaves the test waiting; `forced` tells that it happened.
struct ModalRun {
    int result = 0;
    bool interacted = false;
    bool forced = false;
};

template <class Dialog>
ModalRun RunModal(Dialog& dlg, const std::function<void(Dialog&)>& interact) {
    ModalRun run;
    QTimer::singleShot(0, &dlg, [&] {
        run.interacted = true;
        interact(dlg);
        if (dlg.isVisible()) {
            run.forced = true;
            dlg.QDialog::reject();
        }
    });
    run.result = dlg.DoModal();
    return run;
}

// Acts once on the next dialog of that class that becomes the active modal window.
template <class Dialog>
void WhenModal(std::function<void(Dialog&)> act) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr && ++*tries < 3000) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (dialog == nullptr) {
            ADD_FAILURE() << "the dialog never came";
            return;
        }
        act(*dialog);
    });
    timer->start(10);
}
