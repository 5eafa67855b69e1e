#include <gtest/gtest.h>

#include "shell/CommandLine.h"

struct CommandLineCase {
    std::vector<std::string> args;
    CommandLineForm::Kind kind;
    std::string deletePath;
    bool task;
};

TEST(CommandLine, FormsOfTheFirstArgument) {
    const CommandLineCase cases[] = {
        {{"Warden"}, CommandLineForm::kNormal, "", false},
        {{"Warden", "/auto"}, CommandLineForm::kAuto, "", false},
        {{"Warden", "/AUTO"}, CommandLineForm::kAuto, "", false},
        {{"Warden", "/Auto", "extra"}, CommandLineForm::kAuto, "", false},
        {{"Warden", "delete", "/tmp/a b.avi"}, CommandLineForm::kDelete, "/tmp/a b.avi", false},
        {{"Warden", "Delete", "/tmp/x", "more"}, CommandLineForm::kDelete, "/tmp/x", false},
        {{"Warden", "DELETE", ""}, CommandLineForm::kDelete, "", false},
        // "delete" without a path is a normal start.
        {{"Warden", "delete"}, CommandLineForm::kNormal, "", false},
        // Only the first argument counts.
        {{"Warden", "x", "/auto"}, CommandLineForm::kNormal, "", false},
        {{"Warden", "x", "delete", "/tmp/x"}, CommandLineForm::kNormal, "", false},
        {{"Warden", "task"}, CommandLineForm::kNormal, "", true},
        {{"Warden", "TaSk", "x"}, CommandLineForm::kNormal, "", true},
        {{"Warden", "/auto", "task"}, CommandLineForm::kAuto, "", false},
        {{"Warden", "tasks"}, CommandLineForm::kNormal, "", false},
        {{"Warden", "auto"}, CommandLineForm::kNormal, "", false},
        // --auto does what /auto does, wherever it stands, but not after "delete <path>" or "--".
        {{"Warden", "--auto"}, CommandLineForm::kAuto, "", false},
        {{"Warden", "task", "--auto"}, CommandLineForm::kAuto, "", true},
        {{"Warden", "delete", "/tmp/x", "--auto"}, CommandLineForm::kDelete, "/tmp/x", false},
        {{"Warden", "--", "--auto"}, CommandLineForm::kNormal, "", false},
        {{"Warden", "--AUTO"}, CommandLineForm::kNormal, "", false},
        {{}, CommandLineForm::kNormal, "", false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += "[" + a + "]";
        }
        const CommandLineForm form = ParseCommandLine(c.args);
        EXPECT_EQ(form.kind, c.kind) << shown;
        EXPECT_EQ(form.deletePath, c.deletePath) << shown;
        EXPECT_EQ(IsTaskForm(c.args), c.task) << shown;
    }
}

TEST(CommandLine, AnswersWithoutStartingOrStartsAsBefore) {
    struct Case {
        std::vector<std::string> args;
        int status;  // -1: the program starts
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"/usr/bin/warden", "--help"}, 0, "Usage: warden ", ""},
        {{"Warden", "-h"}, 0, "Usage: Warden ", ""},
        {{"Warden", "/auto", "--help"}, 0, "--auto, /auto", ""},
        {{"Warden", "--version"}, 0, "Warden " WARDEN_VERSION "\n", ""},
        {{"Warden", "--bogus"}, 2, "", "Warden: unknown option '--bogus'\n\nUsage: Warden "},
        {{"Warden", "-x", "--help"}, 2, "", "unknown option '-x'"},
        {{"Warden", "/auto", "-v"}, 2, "", "unknown option '-v'"},
        // The forms of old start as they did, whatever follows "delete <path>".
        {{"Warden"}, -1, "", ""},
        {{"Warden", "/auto"}, -1, "", ""},
        {{"Warden", "--auto", "task"}, -1, "", ""},
        {{"Warden", "task"}, -1, "", ""},
        {{"Warden", "delete", "-h"}, -1, "", ""},
        {{"Warden", "delete", "/tmp/x", "--bogus"}, -1, "", ""},
        {{"Warden", "extra", "words"}, -1, "", ""},
        {{"Warden", "--", "-h"}, -1, "", ""},
        {{"Warden", "-"}, -1, "", ""},
        // Qt's own options, with the words they take, are Qt's.
        {{"Warden", "-platform", "offscreen", "-style=fusion", "-reverse"}, -1, "", ""},
        {{"Warden", "--display", ":1", "-qwindowtitle", "-h"}, -1, "", ""},
        {{"Warden", "-platform", "offscreen", "--help"}, 0, "Usage:", ""},
        {{"Warden", "--web-password"}, -1, "", ""},
        {{"Warden", "--help"}, 0, "--web-password", ""},
        {{}, -1, "", ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += "[" + a + "]";
        }
        SCOPED_TRACE(shown);
        const auto answer = AnswerCommandLine(c.args);
        if (c.status < 0) {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, c.status);
        EXPECT_NE(answer->out.find(c.out), std::string::npos) << answer->out;
        EXPECT_NE(answer->err.find(c.err), std::string::npos) << answer->err;
        EXPECT_EQ(answer->out.empty(), c.status != 0);
        EXPECT_EQ(answer->err.empty(), c.status == 0);
    }
}

TEST(CommandLine, OnlyTheWebPasswordOptionSetsThePassword) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"Warden", "--web-password"}, true},
        {{"Warden", "/auto", "--web-password"}, true},
        {{"Warden"}, false},
        {{"Warden", "--", "--web-password"}, false},
        {{"Warden", "delete", "--web-password"}, false},
        {{"Warden", "--WEB-PASSWORD"}, false},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(IsWebPasswordForm(args), expected) << args.back();
    }
}
