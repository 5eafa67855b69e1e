#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include "app/AlsaLog.h"

namespace {

QStringList* g_lines = nullptr;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_lines != nullptr) {
        g_lines->append(QStringLiteral("%1 %2 %3")
                            .arg(QString::fromUtf8(context.category))
                            .arg(type == QtDebugMsg ? "debug" : "other")
                            .arg(text));
    }
}

}  // namespace

TEST(AlsaLogTest, TheLibrarysComplaintsGoToTheLogAtDebugLevel) {
    RouteAlsaMessagesToLog();
    QStringList lines;
    g_lines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    for (const bool debug : {true, false}) {
        lines.clear();
        QLoggingCategory::setFilterRules(debug ? "warden.app.debug=true"
                                               : "warden.app.debug=false");
        // A device nobody has: ALSA complains about the name.
        snd_pcm_t* pcm = nullptr;
        EXPECT_LT(
            snd_pcm_open(&pcm, "warden_no_such_device", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK),
            0);
        if (debug) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.first().startsWith("warden.app debug ALSA "))
                << lines.first().toStdString();
            EXPECT_TRUE(lines.join('\n').contains("warden_no_such_device"));
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        }
    }
    qInstallMessageHandler(previous);
    g_lines = nullptr;
    QLoggingCategory::setFilterRules(QString());
}
