#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTimer>

#include <vector>

#include "app/SkinBinding.h"
#include "app/WardenApp.h"
#include "platform/MessageBox.h"
#include "shell/Globals.h"
#include "support/TempDir.h"
#include "ui/WardenDlg.h"

namespace {

// Records every message box instead of showing it.
class MessageRecorder {
  public:
    MessageRecorder() {
        platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
            texts.push_back(r.text);
            mainWindowExisted.push_back(g_pMainDlg != nullptr);
            return platform::kIdOk;
        });
    }
    ~MessageRecorder() { platform::SetMessageBoxResponder(nullptr); }

    std::vector<std::string> texts;
    std::vector<bool> mainWindowExisted;
};

void CopyFile(const std::string& from, const std::string& to) {
    ASSERT_TRUE(QFile::copy(QString::fromStdString(from), QString::fromStdString(to))) << from;
}

const std::string kBuildDir = WARDEN_BUILD_DIR "/";

}  // namespace

constexpr const char* kSkinFailureMessage =
    "初始化皮肤库失败，可能是杀软误报所致，\n您可以暂时关闭杀软防护或者让杀软放行本软件！"
    "\n然后重新启动本软件进行尝试，如有问题可以联系作者！";

struct BindingCase {
    const char* what;
    const char* library;  // copied in as libFacet.so; none when empty
    bool attached;
    bool loaded;
};

class SkinBindingCases : public ::testing::TestWithParam<BindingCase> {};

TEST_P(SkinBindingCases, TheMessageShowsOnceUnlessTheEntryIsCalled) {
    const BindingCase& c = GetParam();
    MessageRecorder recorder;
    TempDir dir;
    if (*c.library != '\0') {
        CopyFile(kBuildDir + c.library, dir.File("libFacet.so"));
    }
    platform::SharedLibrary lib;
    EXPECT_EQ(AttachSkinLibrary(dir.Path(), lib), c.attached) << c.what;
    EXPECT_EQ(lib.IsLoaded(), c.loaded) << c.what;
    if (!c.attached) {
        EXPECT_EQ(recorder.texts, std::vector<std::string>{kSkinFailureMessage}) << c.what;
        return;
    }
    EXPECT_TRUE(recorder.texts.empty());
    // The entry got the skin resource: number 141 of type "SKIN", nothing else.
    const int* calls = static_cast<const int*>(lib.Symbol("skin_calls"));
    const unsigned* args = static_cast<const unsigned*>(lib.Symbol("skin_args"));
    const char* type = static_cast<const char*>(lib.Symbol("skin_type"));
    ASSERT_TRUE(calls && args && type);
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(args[0], 141u);
    EXPECT_STREQ(type, "SKIN");
    EXPECT_EQ(args[2] | args[3] | args[4] | args[5], 0u);
}

INSTANTIATE_TEST_SUITE_P(Libraries, SkinBindingCases,
                         ::testing::Values(BindingCase{"no library", "", false, false},
                                           BindingCase{"our own library, which has no entry",
                                                       "libFacet.so", false, true},
                                           BindingCase{"a library with the entry",
                                                       "tests/fixtures/libskin_with_entry.so", true,
                                                       true}));

TEST(SkinBinding, SkinDataBlockIsInTheResources) {
    QFile data(":/skin/141.SKIN");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.size(), 26370);
}

TEST(SkinLibrary, ExportsOnlyFacet) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", QString::fromStdString(kBuildDir + "libFacet.so")});
    ASSERT_TRUE(nm.waitForFinished(30000));
    QStringList symbols;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.size() == 3) {
            symbols << parts[2];
        }
    }
    EXPECT_EQ(symbols, QStringList{"Facet"});

    platform::SharedLibrary lib(kBuildDir + "libFacet.so");
    ASSERT_TRUE(lib.IsLoaded());
    EXPECT_EQ(lib.Symbol("Facet_Attach_ResEx"), nullptr);
    auto facet = reinterpret_cast<void (*)()>(lib.Symbol("Facet"));
    ASSERT_NE(facet, nullptr);
    facet();
}

TEST(StartUp, ShowsSkinMessageBeforeMainWindowThenRunsIt) {
    MessageRecorder recorder;
    bool sawWindow = false;
    QString title;
    // Close the main window once it is up; the modal run must then return.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (g_pMainDlg && g_pMainDlg->isVisible()) {
            sawWindow = true;
            title = g_pMainDlg->windowTitle();
            g_pMainDlg->close();
        }
    });
    closer.start(20);
    CWardenApp app;
    EXPECT_FALSE(app.InitInstance({"Warden"}));
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(title, QString("Sentry电脑摄像头监控录像软件2013"));
    ASSERT_EQ(recorder.texts.size(), 1u);
    EXPECT_FALSE(recorder.mainWindowExisted[0]);
    EXPECT_EQ(g_pMainDlg, nullptr);
}
