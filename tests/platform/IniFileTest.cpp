/*
 * Tests the settings-file code from the inside out. Tables first drive the functions that work on
 * the whole file as a string, where the rules on matching, order and line endings are settled.
 * Later tests go through real files in a temporary folder of their own and look at content,
 * permission bits, inode and leftovers after each write. The last group puts pipes, devices,
 * folders and links at the settings path, and runs each operation on a worker thread so that one
 * that blocks fails the test and does not hang it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "platform/IniFile.h"
#include "support/TempDir.h"

namespace ini = platform::ini;

// One lookup: the whole file text, the section and key asked for, and the value that must come
// back. An empty string in expected means the key is there with nothing after the equals sign,
// which is not the same as null.
struct ReadCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // null: absent
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsValueAsProfileReaderDoes) {
    const ReadCase& c = GetParam();
    const auto value = ini::FindValue(c.text, c.section, c.key);
    if (c.expected == nullptr) {
        // The message dereferences the value only when the expectation fails, which is exactly
        // when there is one.
        EXPECT_FALSE(value.has_value()) << *value;
    } else {
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.expected);
    }
}

// Sections and keys match without regard to case, and the first match wins. The search does not
// end with the first section of that name: "[main] row=1 [main] fps=2" gives 2 for fps, while with
// fps=1 in the first section the answer is 1. The literal in mark_only_at_start is split because
// the f of fps would otherwise be read as another digit of the hex escape. The lambda turns each
// row's name into the test's name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[main]\nfps=8\n", "main", "fps", "8"},
        ReadCase{"section_case", "[MAIN]\nfps=8\n", "main", "fps", "8"},
        ReadCase{"key_case", "[main]\nFPS=8\n", "Main", "fPs", "8"},
        ReadCase{"trimmed", "  [ main ]  \n   fps   =   12  \t\n", "main", "fps", "12"},
        ReadCase{"crlf", "[main]\r\nfps=9\r\n", "main", "fps", "9"},
        ReadCase{"first_key_wins", "[main]\nfps=1\nfps=2\n", "main", "fps", "1"},
        ReadCase{"first_section_wins", "[main]\nfps=1\n[main]\nfps=2\n", "main", "fps", "1"},
        ReadCase{"later_duplicate_section", "[main]\nrow=1\n[main]\nfps=2\n", "main", "fps", "2"},
        ReadCase{"other_section", "[auto]\nfps=1\n", "main", "fps", nullptr},
        ReadCase{"before_any_section", "fps=1\n[main]\n", "main", "fps", nullptr},
        ReadCase{"comment_not_key", "[main]\n;fps=1\n#fps=2\n", "main", "fps", nullptr},
        ReadCase{"line_without_equals", "[main]\nfps\nrow=3\n", "main", "fps", nullptr},
        ReadCase{"garbage_around", "\x01\x02garbage\n[main\n]]\n[main]\n=x\nfps=7\n", "main", "fps",
                 "7"},
        ReadCase{"empty_value", "[main]\nsavepath=\n", "main", "savepath", ""},
        ReadCase{"equals_in_value", "[sources]\nsource0=http://h/?a=b\n", "sources", "source0",
                 "http://h/?a=b"},
        ReadCase{"invalid_utf8", "[main]\nsavepath=\xff\xfe/x\n", "main", "savepath", "\xff\xfe/x"},
        ReadCase{"chinese", "[main]\nsavepath=/home/u/监控录像/\n", "main", "savepath",
                 "/home/u/监控录像/"},
        ReadCase{"no_final_newline", "[main]\nfps=5", "main", "fps", "5"},
        // Written by editors that put a byte-order mark first.
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF[main]\nfps=6\n", "main", "fps", "6"},
        ReadCase{"byte_order_mark_crlf", "\xEF\xBB\xBF[main]\r\nfps=7\r\n[auto]\r\nrun=1\r\n",
                 "auto", "run", "1"},
        ReadCase{"mark_only_at_start",
                 "[main]\n\xEF\xBB\xBF"
                 "fps=6\n",
                 "main", "fps", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Both before and after are complete file texts, so a change to any other byte, a line ending
// included, fails the row.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, KeepsEveryOtherLine) {
    const WriteCase& c = GetParam();
    const auto out = ini::SetValue(c.before, c.section, c.key, c.value);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.after);
}

// An existing key is rewritten where it stands, in the caller's spelling: setting FPS over fps=8
// gives FPS=10, while the [main] header stays as it was. A new key goes after the last entry of
// its section and ahead of the blank line that sets off the next one. Added lines take the file's
// own CRLF ending, and a last line without a line break gets one before a new section follows it.
INSTANTIATE_TEST_SUITE_P(
    Table, IniWrite,
    ::testing::Values(WriteCase{"new_file", "", "main", "fps", "8", "[main]\nfps=8\n"},
                      WriteCase{"update_in_place", "; note\n[main]\nfps=8\nrow=2\n", "MAIN", "FPS",
                                "10", "; note\n[main]\nFPS=10\nrow=2\n"},
                      WriteCase{"append_to_section", "[main]\nfps=8\n\n[auto]\nrun=1\n", "main",
                                "row", "3", "[main]\nfps=8\nrow=3\n\n[auto]\nrun=1\n"},
                      WriteCase{"new_section_at_end", "[main]\nfps=8\n", "window", "top", "-4",
                                "[main]\nfps=8\n[window]\ntop=-4\n"},
                      WriteCase{"empty_section", "[main]\n[auto]\nrun=1\n", "main", "fps", "8",
                                "[main]\nfps=8\n[auto]\nrun=1\n"},
                      WriteCase{"unknown_lines_kept", "junk line\n[main]\n# c\nweird\nfps=1\n",
                                "main", "fps", "2", "junk line\n[main]\n# c\nweird\nfps=2\n"},
                      WriteCase{"first_of_duplicates", "[main]\nfps=1\nfps=2\n", "main", "fps", "3",
                                "[main]\nfps=3\nfps=2\n"},
                      WriteCase{"crlf_kept", "[main]\r\nfps=1\r\n", "main", "row", "2",
                                "[main]\r\nfps=1\r\nrow=2\r\n"},
                      WriteCase{"missing_final_newline", "[main]\nfps=1", "auto", "run", "1",
                                "[main]\nfps=1\n[auto]\nrun=1\n"},
                      WriteCase{"byte_order_mark_kept", "\xEF\xBB\xBF[main]\r\nfps=1\r\n", "main",
                                "fps", "2", "\xEF\xBB\xBF[main]\r\nfps=2\r\n"},
                      WriteCase{"byte_order_mark_section_found", "\xEF\xBB\xBF[main]\nfps=1\n",
                                "main", "row", "3", "\xEF\xBB\xBF[main]\nfps=1\nrow=3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWrite, RefusesLineBreaksThatWouldForgeOtherKeys) {
    // Written as given, this value would span three lines and read back as a separate [auto]
    // section with run=1.
    EXPECT_FALSE(ini::SetValue("", "main", "savepath", "/tmp\n[auto]\nrun=1").has_value());
    EXPECT_FALSE(ini::SetValue("", "main\n", "k", "v").has_value());
    // A key a=b with value v would give the line a=b=v, which reads back as key a with value b=v.
    EXPECT_FALSE(ini::SetValue("", "main", "a=b", "v").has_value());
    EXPECT_FALSE(ini::SetValue("", "ma]in", "k", "v").has_value());
}

// Removal matches sections and keys without regard to case, as lookup does, but does not stop at
// the first hit. In the second case NAME0=A, name0=B and name0=C all go, while the commented-out
// line and x=1 stay. A key that is absent leaves the text as it was.
TEST(IniWrite, RemovingAKeyTakesEveryLineOfItAndNothingElse) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"only_in_its_section", "[sources]\nsource0=a\nname0=A\n[main]\nname0=keep\n",
         "[sources]\nsource0=a\n[main]\nname0=keep\n"},
        // A second line of the key, or a second section of that name, would come to light.
        {"duplicates_and_repeated_sections",
         "[Sources]\nNAME0=A\nname0=B\n; name0=comment\n[sources]\nname0=C\nx=1\n",
         "[Sources]\n; name0=comment\n[sources]\nx=1\n"},
        {"absent_key", "[sources]\nsource0=a\n", "[sources]\nsource0=a\n"},
        {"mark_and_crlf_kept", "\xEF\xBB\xBF[sources]\r\nname0=A\r\nsource0=a\r\n",
         "\xEF\xBB\xBF[sources]\r\nsource0=a\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini::RemoveValue(c.before, "sources", "name0"), c.after) << c.name;
    }
}

TEST(IniFile, ManyChangesInOneReplaceReadableByItsOwnerWhenAsked) {
    TempDir dir;
    const std::string target = dir.File("target.ini");
    const std::string path = dir.File("Warden.ini");
    // The mode set next has group and other bits, so the later check for 0600 has something to
    // lose.
    WriteFileText(target, "[sources]\nsource0=a\nname0=A\n");
    ::chmod(target.c_str(), 0664);
    // The link's target is relative, so it resolves against the folder that holds the link.
    ASSERT_EQ(::symlink("target.ini", path.c_str()), 0);

    // Three changes are chained on one string, so the file is replaced once and no state in
    // between reaches the disk. If the first SetValue refuses, the lambda returns nullopt and the
    // whole edit is dropped.
    const auto edit = [](std::string_view text) -> std::optional<std::string> {
        auto out =
            ini::SetValue(ini::RemoveValue(text, "sources", "name0"), "sources", "password0", "pw");
        return out ? ini::SetValue(*out, "sources", "user0", "u") : std::nullopt;
    };
    ASSERT_TRUE(ini::EditFile(path, edit, platform::FileAccess::kOwnerOnly));
    EXPECT_EQ(ReadFileText(path), "[sources]\nsource0=a\npassword0=pw\nuser0=u\n");
    // The link stays; the file behind it loses every bit for group and others.
    struct stat st {};
    // lstat looks at the link itself, while the stat below follows it to the target.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Later writes keep it so.
    ASSERT_TRUE(ini::WriteValue(path, "main", "fps", "8"));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // An edit that gives nothing writes nothing.
    EXPECT_FALSE(ini::EditFile(path, [](std::string_view) { return std::nullopt; }));
    EXPECT_EQ(*ini::ReadValue(path, "main", "fps"), "8");
    // A new file made for its owner alone.
    const std::string fresh = dir.File("fresh.ini");
    // There is no file at this path yet, so the edit has to run and its result has to create one.
    ASSERT_TRUE(ini::EditFile(
        fresh, [](std::string_view) { return std::string("[sources]\npassword0=pw\n"); },
        platform::FileAccess::kOwnerOnly));
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

struct IntCase {
    const char* text;
    int expected;
};

TEST(IniInt, ParsesSignAndLeadingDigits) {
    // Parsing skips leading blanks, takes an optional sign and stops at the first character that
    // is not a digit: "15abc" gives 15, "3.9" gives 3, and "0x10" gives 0 because it stops at the
    // x. Text without leading digits gives 0, and numbers out of range are held at the limits of
    // int. The lowest int is written as a subtraction because 2147483648 does not fit in an int.
    const IntCase cases[] = {{"8", 8},
                             {"-12", -12},
                             {"+7", 7},
                             {"  42  ", 42},
                             {"15abc", 15},
                             {"abc", 0},
                             {"", 0},
                             {"-", 0},
                             {"0x10", 0},
                             {"3.9", 3},
                             {"99999999999", 2147483647},
                             {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) {
        // The quotes in the message make empty and blank-padded inputs visible.
        EXPECT_EQ(ini::ParseProfileInt(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Values must not be cached between calls: after the hand edit a remembered value would still
// answer 8. The first write also shows that a missing file is created together with its section.
TEST(IniFile, ReadsTheFileAsItIsNow) {
    TempDir dir;
    const std::string path = dir.File("Warden.ini");
    EXPECT_FALSE(ini::ReadValue(path, "main", "fps").has_value());
    ASSERT_TRUE(ini::WriteValue(path, "main", "fps", "8"));
    EXPECT_EQ(ReadFileText(path), "[main]\nfps=8\n");
    WriteFileText(path, "[main]\nfps=25\n");  // a hand edit while running
    EXPECT_EQ(*ini::ReadValue(path, "main", "fps"), "25");
}

TEST(IniFile, ReplacesTheFileAtomically) {
    TempDir dir;
    const std::string path = dir.File("Warden.ini");
    WriteFileText(path, "[main]\nfps=8\n");
    ::chmod(path.c_str(), 0640);
    struct stat before {};
    // Inode and mode are taken before the write, since afterwards the path leads to a different
    // file.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_TRUE(ini::WriteValue(path, "main", "fps", "9"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A new inode means the old file was never rewritten in place; the mode carries over.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // No temporary file stays behind.
    EXPECT_EQ(ReadFileText(path), "[main]\nfps=9\n");
    // Qt leaves hidden files out of a listing unless asked, and a temporary file may well have a
    // name that starts with a dot. The one entry expected is the settings file.
    QDir folder(QString::fromStdString(dir.Path()));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(IniFile, FailedWritesLoseNothing) {
    TempDir dir;
    // The folder does not exist.
    EXPECT_FALSE(ini::WriteValue(dir.File("missing/Warden.ini"), "main", "fps", "8"));
    // A read-only file stays as it is.
    const std::string path = dir.File("Warden.ini");
    WriteFileText(path, "[main]\nfps=8\n");
    ::chmod(path.c_str(), 0444);
    // Renaming a new file over this one needs write permission on the folder only, so the file's
    // own read-only mode would not stop it. The writer has to check that mode itself.
    EXPECT_FALSE(ini::WriteValue(path, "main", "fps", "9"));
    EXPECT_EQ(ReadFileText(path), "[main]\nfps=8\n");
    // A folder where the file should be.
    const std::string folderPath = dir.File("dir.ini");
    ::mkdir(folderPath.c_str(), 0755);
    // A folder at the path makes the write report failure and the read report no value.
    EXPECT_FALSE(ini::WriteValue(folderPath, "main", "fps", "9"));
    EXPECT_FALSE(ini::ReadValue(folderPath, "main", "fps").has_value());
}

TEST(IniFile, LargeValuesRoundTrip) {
    TempDir dir;
    const std::string path = dir.File("Warden.ini");
    const std::string big(10 * 1024, 'v');
    ASSERT_TRUE(ini::WriteValue(path, "main", "savepath", big));
    // The second write changes another key but has to carry the 10 KiB line through the rewrite
    // uncut.
    ASSERT_TRUE(ini::WriteValue(path, "main", "fps", "8"));
    EXPECT_EQ(*ini::ReadValue(path, "main", "savepath"), big);
    EXPECT_EQ(*ini::ReadValue(path, "main", "fps"), "8");
}

// Parsing a section once must give the same answers as looking up each key by itself. The text
// combines the hard cases: a byte-order mark, CRLF, a repeated key, a section repeated in other
// case, and a size1 under [main] that must not leak in.
TEST(IniFile, SectionReadAtOnceAnswersAsSingleReads) {
    const char* text =
        "\xEF\xBB\xBF[camera]\r\nSize0=320x240\r\nsize0=1x1\r\n[main]\r\nsize1=9x9\r\n"
        "[CAMERA]\r\nsize1=800x600\r\n; size2=no\r\n";
    const ini::SectionValues section = ini::ParseSection(text, "camera");
    // The optionals are compared whole, so absence has to agree too: size2 exists only in a
    // comment and size3 not at all.
    for (const char* key : {"size0", "SIZE0", "size1", "size2", "size3"}) {
        EXPECT_EQ(section.Find(key), ini::FindValue(text, "camera", key)) << key;
    }
    // A fixed answer as well, since the loop would also pass if both functions were wrong in the
    // same way.
    EXPECT_EQ(*section.Find("size0"), "320x240");
    // Size counts distinct keys: Size0 and size0 are one, and size1 from the second section is the
    // other.
    EXPECT_EQ(section.Size(), 2u);
}

namespace {

enum class Kind { kFifo, kLinkToDevice, kFolder, kTooLarge, kDanglingLink, kLinkToFile };

struct OddFileCase {
    const char* name;
    Kind kind;
    bool readable;  // the key written beforehand is read back
    bool writable;  // a write succeeds (through the link)
};

// What lies at the settings file's path.
void MakeOddFile(const TempDir& dir, const std::string& path, Kind kind) {
    // ASSERT macros need a function that returns void, and they leave only this function, not the
    // test. If nothing was created, the caller's lstat ends the test.
    switch (kind) {
        case Kind::kFifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
        case Kind::kLinkToDevice:
            // This device never reaches an end of file, so a reader that goes on until the end
            // would not return.
            ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
            break;
        case Kind::kFolder:
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            break;
        case Kind::kTooLarge:
            // The key stands at the front, where a lookup would find it, so only the size can
            // cause the refusal. The 13 bytes of "[main]\nfps=8\n" put the file 13 over the limit.
            WriteFileText(path, "[main]\nfps=8\n" + std::string(ini::kMaxFileBytes, ';'));
            break;
        case Kind::kDanglingLink:
            ASSERT_EQ(::symlink(dir.File("nowhere.ini").c_str(), path.c_str()), 0);
            break;
        case Kind::kLinkToFile:
            WriteFileText(dir.File("target.ini"), "[main]\nfps=8\n");
            ASSERT_EQ(::symlink("target.ini", path.c_str()), 0);
            break;
    }
}

class OddSettingsFile : public ::testing::TestWithParam<OddFileCase> {};

// Runs a file operation on a worker so that an operation that blocks (a pipe opened for reading
// waits for a writer) fails the test instead of hanging it; the pipe is then opened for writing
// to let the worker go.
template <class F>
auto Bounded(const std::string& path, F f) -> std::optional<decltype(f())> {
    // The launch policy matters: under the default one the call may be deferred, and wait_for
    // would then report that without ever running it.
    auto result = std::async(std::launch::async, f);
    if (result.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        return result.get();
    }
    // With O_NONBLOCK this open fails at once when nobody is reading the pipe, so the rescue
    // cannot block in its turn. Opening and closing the write end lets the waiting reader go on
    // and see the end of the data.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
    }
    // The operation captures the caller's locals by reference, so the worker must be finished
    // before this returns.
    result.wait();
    return std::nullopt;
}

}  // namespace

TEST_P(OddSettingsFile, IsNeitherReadNorReplacedUnlessALinkToAFile) {
    const OddFileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("Warden.ini");
    MakeOddFile(dir, path, c.kind);
    // lstat is needed because stat would fail on the dangling link and would report the target's
    // type for the others.
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    // The result is an optional inside an optional: the outer one is empty when the time ran out,
    // the inner one when the key was not found.
    const auto read = Bounded(path, [&] { return ini::ReadValue(path, "main", "fps"); });
    ASSERT_TRUE(read.has_value()) << "the read did not come back";
    EXPECT_EQ(read->has_value(), c.readable);
    const auto written = Bounded(path, [&] { return ini::WriteValue(path, "main", "fps", "9"); });
    ASSERT_TRUE(written.has_value()) << "the write did not come back";
    EXPECT_EQ(*written, c.writable);

    // Whatever was there is still there, of the same kind.
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // Only the type bits are compared, because the write to the regular file behind the link is
    // meant to succeed.
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    if (c.kind == Kind::kLinkToFile) {
        // The link stays; the file it points to was replaced, not rewritten in place.
        EXPECT_EQ(ReadFileText(dir.File("target.ini")), "[main]\nfps=9\n");
        EXPECT_EQ(*ini::ReadValue(path, "main", "fps"), "9");
        QDir folder(QString::fromStdString(dir.Path()));
        // The two entries are the link and its target; a temporary file left behind would make
        // three.
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }
    if (c.kind == Kind::kDanglingLink) {
        // The refused write must not create the file the link names either.
        EXPECT_FALSE(PathExists(dir.File("nowhere.ini")));
    }
}

// Only the link to a regular file may be read and written; each other row expects both to be
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, OddSettingsFile,
    ::testing::Values(OddFileCase{"named_pipe", Kind::kFifo, false, false},
                      OddFileCase{"link_to_dev_zero", Kind::kLinkToDevice, false, false},
                      OddFileCase{"folder", Kind::kFolder, false, false},
                      OddFileCase{"larger_than_any_settings_file", Kind::kTooLarge, false, false},
                      OddFileCase{"dangling_link", Kind::kDanglingLink, false, false},
                      OddFileCase{"link_to_regular_file", Kind::kLinkToFile, true, true}),
    [](const auto& info) { return std::string(info.param.name); });
