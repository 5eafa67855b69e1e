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
