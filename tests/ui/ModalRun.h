#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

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
