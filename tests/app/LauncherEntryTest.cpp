#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>

#include "support/TempDir.h"

namespace {
const std::string kEntry = WARDEN_BUILD_DIR "/Warden.desktop";
}

TEST(LauncherEntry, IsValidAndStartsThisBuild) {
    QProcess validate;
    validate.start("desktop-file-validate", {QString::fromStdString(kEntry)});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());

    const std::string text = ReadFileText(kEntry);
    EXPECT_NE(text.find("Exec=\"" WARDEN_BUILD_DIR "/Warden\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=" WARDEN_BUILD_DIR "/warden.png\n"), std::string::npos);
    EXPECT_TRUE(PathExists(WARDEN_BUILD_DIR "/warden.png"));
}
