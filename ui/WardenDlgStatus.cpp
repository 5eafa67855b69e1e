#include "platform/StatusBar.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "ui/UiLog.h"
#include "ui/WardenDlg.h"

void CWardenDlg::OnPhotosSaved(int count) {
    if (m_bShutDown) {
        return;
    }
    const QString folder = QString::fromStdString(m_strSavePath);
    if (count > 0) {
        m_statusBar->ShowMessage(QString::fromUtf8(kStatusPhotosSaved).arg(count).arg(folder),
                                 kStatusMessageMs);
    } else {
        qCWarning(lcUi) << "a photo was asked for but none was saved";
        m_statusBar->ShowMessage(QString::fromUtf8(kStatusNoPhotoSaved).arg(folder),
                                 kStatusMessageMs);
    }
}

void CWardenDlg::TakePhotos() {
    if (!m_run->TakePhotos()) {
        m_statusBar->ShowMessage(QString::fromUtf8(kStatusPhotoWhileIdle), kStatusMessageMs);
    }
}

void CWardenDlg::ShowSaveFolder() {
    const QString label = QString::fromUtf8(kStatusSaveFolder);
    // A folder chosen in the options is taken up by the next start; until then it is the one
    // recordings will go to, and the pane says when.
    if (m_bSaveFolderChosen && g_settings.m_strSavePath != m_strSavePath) {
        m_statusBar->SetText(3, label + QString::fromStdString(g_settings.m_strSavePath) +
                                    QString::fromUtf8(kStatusSaveFolderNextStart));
        return;
    }
    m_bSaveFolderChosen = false;
    m_statusBar->SetText(3, label + QString::fromStdString(m_strSavePath));
}

void CWardenDlg::ShowRemoteViewing(const QString& text, const QString& tip,
                                   const QString& message) {
    if (m_bShutDown) {
        return;
    }
    // The pane says first that the settings cannot be saved.
    if (g_settings.m_nIniUnwritable.load() == 0) {
        m_statusBar->SetText(2, text);
        m_statusBar->SetToolTip(2, tip);
    }
    if (!message.isEmpty()) {
        m_statusBar->ShowMessage(message, 2 * kStatusMessageMs);
    }
}
