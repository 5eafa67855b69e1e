#include <gtest/gtest.h>

#include <QApplication>

#include "app/StreamSourceSettings.h"

// Every test program runs with a real QApplication on the offscreen platform, and finds its
// stream sources in the settings file as the program does.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    UseStreamSourcesFromSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
