#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/DesktopOpen.h"
#include "shell/WebPage.h"
#include "support/XdgSandbox.h"

namespace {

using Argv = std::vector<std::string>;

// A target that any shell would take apart or act on.
std::string HostileTarget(const std::string& root) {
    return "https://example.org/a b?q=\"x\"&y='z';$(touch " + root + "/pwned)`touch " + root +
           "/pwned`|cat>" + root + "/pwned\n第二行 %u %%";
}

// The desktop refuses every target (the test records what it was asked), and the default
// text/html application is a stand-in that records the arguments it was started with.
class WebPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.IsValid());
        platform::SetDesktopOpener([this](const std::string& target) {
            desktopTargets.push_back(target);
            return desktopAccepts;
        });
        recorder = sandbox.Root() + "/bin dir \"q\"/record browser";
        record = sandbox.Root() + "/argv.rec";
        testsupport::WriteArgvRecorder(recorder, record);
        testsupport::WriteTextFile(DefaultsList(),
                                   "[Default Applications]\n"
                                   "text/html=warden-test-browser.desktop\n");
    }
    void TearDown() override { platform::SetDesktopOpener({}); }

    std::string DefaultsList() const { return sandbox.DataDir() + "/applications/defaults.list"; }

    void WriteHandler(const std::string& execArgs) {
        // The program path is quoted by the Desktop Entry rules: '"' escaped, then the
        // file's string escapes double the backslash.
        std::string quoted;
        for (const char c : recorder) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') {
                quoted += "\\\\";
            }
            quoted += c;
        }
        testsupport::WriteTextFile(sandbox.DataDir() + "/applications/warden-test-browser.desktop",
                                   "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Test Browser\n"
                                   "Exec=\"" +
                                       quoted + "\" " + execArgs + "\n");
    }

    Argv OpenAndRecord(const std::string& target) {
        std::remove(record.c_str());
        if (!OpenWebPage(target, kSwShowNormal)) {
            ADD_FAILURE() << "the handler was not started";
            return {};
        }
        if (!testsupport::WaitForFile(record)) {
            ADD_FAILURE() << "the handler did not run";
            return {};
        }
        return testsupport::ReadArgvRecord(record);
    }

    testsupport::XdgSandbox sandbox;
    std::string recorder;
    std::string record;
    std::vector<std::string> desktopTargets;
    bool desktopAccepts = false;
};

TEST_F(WebPageTest, DesktopOpenComesFirst) {
    desktopAccepts = true;
    WriteHandler("%u");
    const std::string target = HostileTarget(sandbox.Root());
    EXPECT_TRUE(OpenWebPage(target));
    EXPECT_EQ(desktopTargets, Argv{target});
}

TEST_F(WebPageTest, FallbackGivesTheTargetAsOneArgumentInPlaceOfThePlaceholder) {
    struct Case {
        std::string execArgs;
        Argv leading;  // arguments before the target
    };
    const std::vector<Case> cases{
        {"--new-window %u --dropped", {"--new-window"}},
        {"-osint -url \"%u\"", {"-osint", "-url"}},
        {"%U", {}},
        {"--flag", {"--flag"}},
    };
    const std::string target = HostileTarget(sandbox.Root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.execArgs);
        WriteHandler(c.execArgs);
        Argv expected{recorder};
        expected.insert(expected.end(), c.leading.begin(), c.leading.end());
        expected.push_back(target);
        EXPECT_EQ(OpenAndRecord(target), expected);
    }
    EXPECT_EQ(desktopTargets.size(), cases.size());
    EXPECT_FALSE(testsupport::FileExists(sandbox.Root() + "/pwned"));
}

TEST_F(WebPageTest, LocalFileWithChineseNameAndBlanks) {
    WriteHandler("%f");
    const std::string file = sandbox.Root() + "/帮助 文件 'x'.html";
    testsupport::WriteTextFile(file, "<html></html>");
    EXPECT_EQ(OpenAndRecord(file), (Argv{recorder, file}));
}

TEST_F(WebPageTest, NoDefaultHandlerGivesUp) {
    std::remove(DefaultsList().c_str());
    WriteHandler("%u");
    EXPECT_FALSE(OpenWebPage("https://example.org/"));
    EXPECT_FALSE(testsupport::FileExists(record));
}

TEST_F(WebPageTest, HandlerWithoutUsableExecGivesUp) {
    WriteHandler("\"unterminated %u");
    EXPECT_FALSE(OpenWebPage("https://example.org/"));
}

}  // namespace
