#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DesktopEntry.h"
#include "shell/HandlerCommand.h"
#include "support/XdgSandbox.h"

namespace {

using platform::desktop::ComposeExec;
using platform::desktop::EscapeString;
using platform::desktop::ReadEntryValue;
using platform::desktop::SplitExec;
using platform::desktop::UnescapeString;
using Argv = std::vector<std::string>;

// Texts that a shell, or a careless quoting, would take apart.
const std::vector<std::string>& HostileTexts() {
    static const std::vector<std::string> texts{
        "/usr/bin/plain",
        "/opt/with space/prog",
        "/opt/\"dq\"/'sq'/prog",
        "/opt/$HOME/${X}/`id`/$(id)/prog",
        "/opt/a;b&c|d>e<f/prog",
        "/opt/back\\slash\\\\/prog",
        "/opt/new\nline\ttab\rcr/prog",
        "/opt/监控 软件/程序",
        "/opt/100%/%u %f %%/prog",
        "/opt/~*?#()/prog",
        " leading and trailing ",
        "",
    };
    return texts;
}

TEST(DesktopExecTest, ComposedLineSplitsBackToTheSameArguments) {
    for (const std::string& text : HostileTexts()) {
        const Argv argv{text, "/auto", text};
        // Through the file's string escapes and back, as a reader of the file sees it.
        const std::string value = EscapeString(ComposeExec(argv));
        EXPECT_EQ(value.find('\n'), std::string::npos) << value;
        const auto split = SplitExec(UnescapeString(value));
        ASSERT_TRUE(split.has_value()) << value;
        // The composed line doubles '%' so no field code is read; undo it as launchers do.
        HandlerEntry entry;
        entry.exec = UnescapeString(value);
        const auto expanded = HandlerCommandFor(entry, "TARGET");
        ASSERT_TRUE(expanded.has_value());
        Argv expected = argv;
        expected.push_back("TARGET");
        EXPECT_EQ(*expanded, expected) << value;
    }
}

struct SplitCase {
    std::string exec;
    std::optional<Argv> args;
};

TEST(DesktopExecTest, SplitsByTheQuotingRules) {
    const std::vector<SplitCase> cases{
        {"firefox %u", Argv{"firefox", "%u"}},
        {"  a   b  ", Argv{"a", "b"}},
        {R"("/opt/my browser/bin" --new "%U")", Argv{"/opt/my browser/bin", "--new", "%U"}},
        {R"("a\"b\`c\$d\\e")", Argv{"a\"b`c$d\\e"}},
        {R"(x "" y)", Argv{"x", "", "y"}},
        {R"(pre"quoted part"post)", Argv{"prequoted partpost"}},
        {R"("unterminated)", std::nullopt},
        {"", Argv{}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitExec(c.exec), c.args) << c.exec;
    }
}

TEST(DesktopExecTest, StringEscapes) {
    EXPECT_EQ(UnescapeString(R"(a\sb\nc\td\re\\f\;g)"), "a b\nc\td\re\\f\\;g");
    EXPECT_EQ(EscapeString(" a b\\\n"), "\\sa b\\\\\\n");
}

struct HandlerCase {
    std::string exec;
    Argv expected;
};

TEST(HandlerCommandTest, PlaceholderTakesTheTargetAndCutsTheRest) {
    const std::string t = "http://h/p?a=1&b=\"2\" $(x)";
    const std::vector<HandlerCase> cases{
        {"browser %u", {"browser", t}},
        {"browser %U --after", {"browser", t}},
        {R"(browser -osint -url "%u" --ignored %u)", {"browser", "-osint", "-url", t}},
        {"browser --url=%u --ignored", {"browser", "--url=" + t}},
        {"browser %f", {"browser", t}},
        {"browser %F", {"browser", t}},
        {"browser", {"browser", t}},
        {"browser --flag", {"browser", "--flag", t}},
        {"browser 100%% %u", {"browser", "100%", t}},
        {"browser %i %c %k %u", {"browser", "--icon", "web-browser", "Browser", "/x.desktop", t}},
        {"browser %d %D %n %N %v %m %u", {"browser", t}},
        {"browser --name=%c%d %u", {"browser", "--name=Browser", t}},
    };
    HandlerEntry entry;
    entry.filePath = "/x.desktop";
    entry.name = "Browser";
    entry.icon = "web-browser";
    for (const HandlerCase& c : cases) {
        entry.exec = c.exec;
        EXPECT_EQ(HandlerCommandFor(entry, t), c.expected) << c.exec;
    }
    entry.icon.clear();
    entry.exec = "browser %i %u";
    EXPECT_EQ(HandlerCommandFor(entry, t), (Argv{"browser", t}));
    for (const char* broken : {"", "  ", "\"browser %u"}) {
        entry.exec = broken;
        EXPECT_FALSE(HandlerCommandFor(entry, t).has_value()) << broken;
    }
}

TEST(DesktopEntryFileTest, ReadsTheMainGroupOnly) {
    testsupport::XdgSandbox sandbox;
    const std::string file = sandbox.Root() + "/e.desktop";
    testsupport::WriteTextFile(file,
                               "# Exec=comment\n"
                               "[Other]\n"
                               "Exec=wrong\n"
                               "[Desktop Entry]\n"
                               "Name[de]=Falsch\n"
                               "Name = Right\\sName \n"
                               "Exec=first\n"
                               "Exec=second\n"
                               "[Desktop Action new]\n"
                               "Icon=wrong\n");
    EXPECT_EQ(ReadEntryValue(file, "Name"), "Right Name");
    EXPECT_EQ(ReadEntryValue(file, "Exec"), "first");
    EXPECT_EQ(ReadEntryValue(file, "Icon"), std::nullopt);
    EXPECT_EQ(ReadEntryValue(sandbox.Root() + "/missing.desktop", "Exec"), std::nullopt);
}

TEST(DesktopEntryFileTest, FindsDesktopFileIdsInDataFolders) {
    testsupport::XdgSandbox sandbox;
    testsupport::WriteTextFile(sandbox.DataDir() + "/applications/web.desktop",
                               "[Desktop Entry]\n");
    testsupport::WriteTextFile(sandbox.DataDir() + "/applications/vendor/web.desktop",
                               "[Desktop Entry]\n");
    EXPECT_EQ(platform::desktop::FindDesktopFile("web.desktop"),
              sandbox.DataDir() + "/applications/web.desktop");
    EXPECT_EQ(platform::desktop::FindDesktopFile("vendor-web.desktop"),
              sandbox.DataDir() + "/applications/vendor/web.desktop");
    // The user's data folder comes first.
    testsupport::WriteTextFile(sandbox.DataHome() + "/applications/web.desktop",
                               "[Desktop Entry]\n");
    EXPECT_EQ(platform::desktop::FindDesktopFile("web.desktop"),
              sandbox.DataHome() + "/applications/web.desktop");
    EXPECT_EQ(platform::desktop::FindDesktopFile("none.desktop"), std::nullopt);
    EXPECT_EQ(platform::desktop::FindDesktopFile("../share/applications/web.desktop"),
              std::nullopt);
}

}  // namespace
