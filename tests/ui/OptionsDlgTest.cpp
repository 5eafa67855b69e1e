/*
 * Drives the options dialog the way a user does, with clicks and typed text inside a modal run,
 * and then compares the controls, the settings file, g_settings, the log-on entry and the message
 * boxes raised. The fixture points g_settings at a temporary program directory and records the
 * message boxes, so a test first writes and loads a settings file and then builds the dialog,
 * which takes its values from g_settings and the scripted cameras. A closing OK leads to a saved
 * file, whose keys are read back independently of the dialog. The log-on entry follows later from
 * a worker, so tests that expect a change there wait for it. The list of changed options is tested
 * on plain settings objects, without a dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "ModalRun.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBox.h"
#include "res/DialogTemplates.h"
#include "shell/AutoRun.h"
#include "shell/EventSettings.h"
#include "shell/Settings.h"
#include "support/ScriptedV4l2Device.h"
#include "support/TempDir.h"
#include "support/XdgSandbox.h"
#include "ui/OptionsChanges.h"
#include "ui/OptionsDlg.h"
#include "ui/PathDialog.h"
#include "web/Certificate.h"
#include "web/PasswordHash.h"
#include "web/WebSettings.h"

namespace {

constexpr const char* kSavedNotice = "选项配置将在下次开始录像时生效!";
constexpr const char* kAutoRunWarning =
    "创建开机自动启动时如果杀软提示拦截，请允许并放行，否则软件无法开机自动启动!";

// Builds the refusal text for one number box, with the name of the box between the quotes. Tests
// compare it by equality, so it has to match the dialog's wording to the character. The limits
// named are those of a 32-bit int.
std::string NotANumber(const char* box) {
    return std::string("请在“") + box + "”中输入 -2147483648 到 2147483647 之间的整数。";
}

template <class Widget>
Widget* Item(QWidget* dlg, int id) {
    // The cast yields null for a control of another class, and callers use the result directly, so
    // the id and Widget have to belong together.
    return qobject_cast<Widget*>(platform::GetDlgItem(dlg, id));
}

// Sends a real press and release to the middle of the control, so clicked is emitted.
// QCheckBox::setChecked emits toggled but not clicked, which matters where the dialog reacts to
// the user's own click.
void Click(QWidget* dlg, int id) {
    QTest::mouseClick(platform::GetDlgItem(dlg, id), Qt::LeftButton);
}

void SetText(QWidget* dlg, int id, const QString& text) {
    // As typed over a selection (key clicks take ASCII only).
    QLineEdit* edit = Item<QLineEdit>(dlg, id);
    // Selecting first makes insert replace the old text instead of adding to it. With an empty
    // text the selection is just deleted, which is how the empty entry among the refused numbers
    // gets into a box.
    edit->selectAll();
    edit->insert(text);
}

// A settings file in a temporary program directory, cameras scripted, the log-on folders and
// message boxes sandboxed.
class OptionsDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The copy is taken before anything is changed, since g_settings is global and would
        // otherwise carry one test's values into the next.
        m_saved = g_settings;
        g_settings.m_strAppDir = dir.Path();
        // Answers each box with OK at once, so no box waits for a user, and keeps the requests in
        // the order they were raised.
        platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            return static_cast<int>(platform::kIdOk);
        });
    }

    void TearDown() override {
        // The responder holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed. This also drops a responder that a test has put in its place.
        platform::SetMessageBoxResponder(nullptr);
        g_settings = m_saved;
    }

    // Writes the settings file and loads it as start-up does; `cameras` capture devices.
    void Start(const std::string& ini, int cameras = 1) {
        WriteFileText(dir.File("Warden.ini"), ini);
        g_settings.Load();
        // Ties the two ways of reading the file together: Ini builds the path from the temporary
        // directory, while IniInt goes through m_strIniPath.
        ASSERT_EQ(g_settings.m_strIniPath, dir.File("Warden.ini"));
        for (int i = 0; i < cameras; ++i) {
            ScriptedV4l2Device::Node node;
            node.path = "/dev/video" + std::to_string(i);
            devices.AddNode(node);
        }
    }

    std::string Ini() const { return ReadFileText(dir.File("Warden.ini")); }
    // The odd fallback stands for a missing key. No test stores that number, so a key that was not
    // written cannot pass for one with a value.
    int IniInt(const char* section, const char* key) const {
        return ReadIniInt(g_settings.m_strIniPath, section, key, -12345);
    }
    // Gives an empty text while there is no entry, which lets tests use emptiness as the sign that
    // nothing was created.
    std::string AutoRunEntry() const { return ReadFileText(SystemAutoRunFile("Warden")); }

    // Reduces the recorded boxes to their texts, so that one comparison checks wording, number and
    // order together.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes) {
            out.push_back(b.text);
        }
        return out;
    }

    TempDir dir;
    testsupport::XdgSandbox xdg;
    ScriptedV4l2Device devices;
    std::vector<platform::MessageBoxRequest> boxes;

  private:
    // g_settings as it was before the test, put back by TearDown.
    CAppSettings m_saved;
};

TEST_F(OptionsDlgTest, EveryControlAtItsPlaceWithItsText) {
    Start("");
    COptionsDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("选项设置"));
    // Dialog units depend on the font, so the expected pixels are worked out through the dialog's
    // own units instead of being fixed numbers.
    const platform::DialogUnits units = platform::UnitsOf(&dlg);
    // The original dialog's 256 x 287, and the web page's group in a column beside it.
    EXPECT_EQ(dlg.size(), units.MapSize(504, 287));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());

    size_t labels = 0;
    size_t groups = 0;
    for (const platform::ControlTemplate& c : res::kOptionsControls) {
        SCOPED_TRACE(c.text);
        const QRect rect = units.MapRect(c.x, c.y, c.cx, c.cy);
        const QString text = QString::fromUtf8(c.text);
        if (c.id == platform::kNoControlId) {
            // Labels and group boxes: found by their text.
            bool found = false;
            for (QLabel* label : dlg.findChildren<QLabel*>()) {
                found = found || (label->text() == text && label->geometry() == rect);
            }
            for (QGroupBox* group : dlg.findChildren<QGroupBox*>()) {
                found = found || (group->title() == text && group->geometry() == rect);
            }
            // The conditional below picks one of the two counters as an lvalue, and found adds 1
            // or 0 to it. The totals at the end therefore count matched controls, not merely table
            // entries.
            EXPECT_TRUE(found);
            (c.kind == platform::ControlKind::kGroupBox ? groups : labels) += found;
            continue;
        }
        QWidget* w = platform::GetDlgItem(&dlg, c.id);
        ASSERT_NE(w, nullptr);
        switch (c.kind) {
            // A bitmap takes its position from the template but its size from the picture, so the
            // template's width and height are not compared.
            case platform::ControlKind::kBitmap:
                EXPECT_EQ(w->geometry(), QRect(rect.topLeft(), QSize(32, 32)));
                break;
            // The template height of a drop-down list covers the opened list as well. The closed
            // box shares corner and width but has to be lower.
            case platform::ControlKind::kDropDownList:
                EXPECT_EQ(w->geometry().topLeft(), rect.topLeft());
                EXPECT_EQ(w->width(), rect.width());
                EXPECT_LT(w->height(), rect.height());
                break;
            default:
                EXPECT_EQ(w->geometry(), rect);
                break;
        }
        // Push buttons and check boxes both derive from QAbstractButton. Edits, lists and labels
        // with an id are skipped here because their text comes from the settings.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), text);
        }
    }
    // Fixed totals catch an entry lost from the table itself, which the loop above could not
    // notice.
    EXPECT_EQ(groups, 5u);
    EXPECT_EQ(labels, 12u);
    EXPECT_TRUE(Item<QPushButton>(&dlg, 1)->isDefault());

    // Bitmap 140: a black three-by-three grid on white.
    const QImage grid = Item<QLabel>(&dlg, 1013)->pixmap().toImage();
    ASSERT_FALSE(grid.isNull());
    // Maps fractions from 0 to 1 onto pixels 0 to side - 1, so the probes work at any picture
    // size. With a side of 32, 0.5 gives pixel 15, 1 gives 31 and 1/6 gives 5. The black probes
    // lie on the left and right border, the white ones inside the middle and the upper left cell.
    const int side = grid.width();
    const auto at = [&](double fx, double fy) {
        return QColor(
            grid.pixel(static_cast<int>(fx * (side - 1)), static_cast<int>(fy * (side - 1))));
    };
    EXPECT_EQ(at(0, 0.5), QColor(Qt::black));
    EXPECT_EQ(at(1, 0.5), QColor(Qt::black));
    EXPECT_EQ(at(0.5, 0.5), QColor(Qt::white));
    EXPECT_EQ(at(1.0 / 6, 1.0 / 6), QColor(Qt::white));
}

TEST_F(OptionsDlgTest, OpeningShowsTheSettingsAndTheDefaultGrid) {
    struct Case {
        const char* name;
        int cameras;
        const char* grid;
        const char* rows;
        const char* cols;
    };
    // An unset grid becomes the smallest square that holds the cameras, and at least 1 by 1: four
    // give 2 by 2, five give 3 by 3, ten give 4 by 4. One zero is enough to replace both numbers,
    // so row=0 with col=4 shows 3 and 3. Nonzero values stay, even negative ones or a grid larger
    // than needed.
    const Case cases[] = {
        {"no camera, grid unset", 0, "", "1", "1"},
        {"one camera", 1, "row=0\ncol=0\n", "1", "1"},
        {"four cameras", 4, "row=0\ncol=0\n", "2", "2"},
        {"five cameras, rows unset", 5, "row=0\ncol=4\n", "3", "3"},
        {"ten cameras", 10, "row=0\ncol=0\n", "4", "4"},
        {"grid kept", 5, "row=2\ncol=4\n", "2", "4"},
        {"negative kept", 1, "row=-1\ncol=2\n", "-1", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedV4l2Device fresh;  // replaces the fixture's devices for this case
        WriteFileText(dir.File("Warden.ini"), std::string("[main]\n") + c.grid +
                                                  "savepath=/srv/rec/\nfps=12\nssdevdlg=0\n"
                                                  "tmlabel=1\nrinterval=6\n"
                                                  "[auto]\nrun=1\nhide=1\nrecord=0\n"
                                                  "[detect]\nface=0\n");
        // Loaded here rather than through Start, because Start would add its cameras to the
        // fixture's devices and not to the fresh ones of this case.
        g_settings.Load();
        for (int i = 0; i < c.cameras; ++i) {
            ScriptedV4l2Device::Node node;
            node.path = "/dev/video" + std::to_string(i);
            fresh.AddNode(node);
        }
        COptionsDlg dlg;
        RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
            // The label carries the number of cameras found, also when it is 0.
            EXPECT_EQ(Item<QLabel>(&d, 1017)->text().toStdString(),
                      "检测到您有" + std::to_string(c.cameras) + "个视频设备，请设置行列数：");
            EXPECT_EQ(Item<QLineEdit>(&d, 1007)->text().toStdString(), c.rows);
            EXPECT_EQ(Item<QLineEdit>(&d, 1008)->text().toStdString(), c.cols);
            EXPECT_EQ(Item<QLineEdit>(&d, 1010)->text(), QStringLiteral("/srv/rec/"));
            EXPECT_EQ(Item<QLineEdit>(&d, 1018)->text(), QStringLiteral("12"));
            EXPECT_FALSE(Item<QCheckBox>(&d, 1020)->isChecked());
            EXPECT_TRUE(Item<QCheckBox>(&d, 1015)->isChecked());
            EXPECT_TRUE(Item<QCheckBox>(&d, 1014)->isChecked());
            EXPECT_TRUE(Item<QCheckBox>(&d, 1019)->isChecked());
            EXPECT_FALSE(Item<QCheckBox>(&d, 1016)->isChecked());
            EXPECT_FALSE(Item<QCheckBox>(&d, 1021)->isChecked());
            EXPECT_EQ(Item<QComboBox>(&d, 1022)->currentIndex(), 6);
            EXPECT_EQ(Item<QComboBox>(&d, 1022)->currentText(), QStringLiteral("6 小时"));
        });
        // Only shown: the file keeps its grid.
        EXPECT_EQ(g_settings.m_nRows, ReadIniInt(g_settings.m_strIniPath, "main", "row", 0));
    }
}

TEST_F(OptionsDlgTest, SegmentListOffersNoneAndOneToTwentyFourHours) {
    struct Case {
        const char* stored;
        int index;  // selected at opening
        int saved;  // main/rinterval after OK
    };
    // Within 0 to 24 the stored hours are the list index. 25 and -1 lie outside, so nothing is
    // selected (index -1), and OK then stores 0, no segments.
    const Case cases[] = {
        {"0", 0, 0}, {"1", 1, 1}, {"24", 24, 24}, {"25", -1, 0}, {"-1", -1, 0}, {"", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // An empty stored text stands for a file without the key. The last case thereby shows the
        // default of 1 hour.
        Start(*c.stored ? std::string("[main]\nrinterval=") + c.stored + "\n" : "");
        COptionsDlg dlg;
        RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
            QComboBox* list = Item<QComboBox>(&d, 1022);
            ASSERT_EQ(list->count(), 25);
            EXPECT_EQ(list->itemText(0), QStringLiteral("不分段"));
            // Entry n has to mean n hours, because the index and the stored number are used as the
            // same value; index 0 is the entry for no segments.
            for (int n = 1; n <= 24; ++n) {
                EXPECT_EQ(list->itemText(n), QString::number(n) + QStringLiteral(" 小时"));
            }
            EXPECT_EQ(list->currentIndex(), c.index);
            Click(&d, 1);
        });
        EXPECT_EQ(IniInt("main", "rinterval"), c.saved);
    }
}

TEST_F(OptionsDlgTest, OkStoresEveryValueAndTheLogOnEntry) {
    Start(
        "[main]\nrow=2\ncol=2\nuseskin=1\ntopmost=1\n[window]\nleft=10\ntop=20\nright=810\n"
        "bottom=620\n[sources]\nsource0=testpattern\n",
        0);
    COptionsDlg dlg;
    const ModalRun run = RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
        SetText(&d, 1007, "3");
        SetText(&d, 1008, "4");
        SetText(&d, 1010, "/srv/录像/new");
        SetText(&d, 1018, "25");
        Item<QCheckBox>(&d, 1020)->setChecked(false);
        Item<QCheckBox>(&d, 1015)->setChecked(true);
        Click(&d, 1014);  // ticked by a click: the warning shows
        Item<QCheckBox>(&d, 1019)->setChecked(true);
        Item<QCheckBox>(&d, 1016)->setChecked(true);
        Item<QCheckBox>(&d, 1021)->setChecked(false);
        // Index 12 is the entry for 12 hours, hence the 12 expected for rinterval below.
        Item<QComboBox>(&d, 1022)->setCurrentIndex(12);
        EXPECT_EQ(AutoRunEntry(), "");  // changes only on OK
        Click(&d, 1);
    });
    EXPECT_FALSE(run.forced);
    EXPECT_EQ(run.result, 1);
    // The order matters: the warning comes at the click on the box, the notice after OK. The check
    // of boxes[1] below relies on the notice being second.
    EXPECT_EQ(Texts(), (std::vector<std::string>{kAutoRunWarning, kSavedNotice}));
    EXPECT_EQ(boxes[1].style, platform::kMbOk | platform::kMbIconInformation);

    struct Key {
        const char* section;
        const char* key;
        int value;
    };
    // Mixes values entered in the dialog with ones it does not edit, such as useskin, topmost and
    // the window position. Those have to come through the save as they were loaded.
    const Key keys[] = {
        {"main", "useskin", 1},    {"main", "fps", 25},       {"main", "row", 3},
        {"main", "col", 4},        {"main", "ssdevdlg", 0},   {"main", "tmlabel", 1},
        {"main", "topmost", 1},    {"window", "top", 20},     {"window", "left", 10},
        {"window", "right", 810},  {"window", "bottom", 620}, {"auto", "run", 1},
        {"auto", "hide", 1},       {"auto", "record", 1},     {"detect", "face", 0},
        {"main", "rinterval", 12},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(IniInt(k.section, k.key), k.value);
    }
    // The folder is stored as typed, without a separator added.
    EXPECT_EQ(ReadIniString(g_settings.m_strIniPath, "main", "savepath", ""), "/srv/录像/new");
    EXPECT_EQ(g_settings.m_strSavePath, "/srv/录像/new");
    EXPECT_EQ(g_settings.m_nRows, 3);
    EXPECT_EQ(g_settings.m_nSegmentHours, 12);
    // Other sections of the file stay.
    EXPECT_EQ(ReadIniString(g_settings.m_strIniPath, "sources", "source0", ""), "testpattern");

    // The log-on entry runs this program with "/auto"; a worker writes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !AutoRunEntry().empty(); }, 5000));
    const std::string entry = AutoRunEntry();
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(entry.find("Exec="), std::string::npos);
    EXPECT_NE(entry.find("/auto"), std::string::npos);

    // A second OK with the box cleared removes it; the warning does not show for clearing.
    boxes.clear();
    // A new dialog is filled from the settings just saved, so its box starts ticked and one click
    // clears it.
    COptionsDlg again;
    RunModal<COptionsDlg>(again, [&](COptionsDlg& d) {
        EXPECT_TRUE(Item<QCheckBox>(&d, 1014)->isChecked());
        Click(&d, 1014);
        Click(&d, 1);
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{kSavedNotice});
    // Removal is also waited for, and the entry has to be gone from both the system and the user
    // folder, or the program would still start at log-on.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return !PathExists(SystemAutoRunFile("Warden")) &&
                   !PathExists(UserAutoRunFile("Warden"));
        },
        5000));
    EXPECT_EQ(IniInt("auto", "run"), 0);
}

TEST_F(OptionsDlgTest, OkWithoutChangesRewritesTheWholeFile) {
    Start("[main]\nrow=0\ncol=0\n", 5);
    COptionsDlg dlg;
    RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) { Click(&d, 1); });
    // The default grid shown for five cameras is what OK stores.
    EXPECT_EQ(IniInt("main", "row"), 3);
    EXPECT_EQ(IniInt("main", "col"), 3);
    // None of these keys is in the starting file. Any value but the fallback shows that OK wrote
    // the key, without tying the test to its default.
    for (const char* key : {"useskin", "fps", "ssdevdlg", "tmlabel", "topmost", "rinterval"}) {
        EXPECT_NE(IniInt("main", key), -12345) << key;
    }
    EXPECT_EQ(IniInt("auto", "run"), 0);
    EXPECT_EQ(IniInt("detect", "face"), 1);
    EXPECT_FALSE(PathExists(SystemAutoRunFile("Warden")));
}

TEST_F(OptionsDlgTest, OkIsToldToTheEngineWithoutTheFileReadAgain) {
    Start("[main]\nfps=8\n[detect]\nface=1\n", 0);
    // What the listener saw at the moment it was called. Reading g_settings after the dialog has
    // closed could not show whether the new value was in place before the call.
    struct Told {
        bool face;
        int faceNow;
    };
    std::vector<Told> told;
    const int id = g_settings.Listen([&](const SettingsChange& change) {
        told.push_back({change.Touches("detect", "face"), g_settings.m_nFaceDetect.load()});
    });
    // Edited by hand after start-up: the program goes on with what it read.
    WriteFileText(dir.File("Warden.ini"), "[main]\nfps=8\n[detect]\nface=1\neventshare=300\n");
    COptionsDlg dlg;
    RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
        Item<QCheckBox>(&d, 1021)->setChecked(false);
        SetText(&d, 1018, "12");
        Click(&d, 1);
    });
    // Done before the assertions: the listener refers to the local vector, and a failing ASSERT
    // would leave the test with it still registered.
    g_settings.Unlisten(id);
    // Told once, with the object already holding the new values: the capture thread reads the
    // face switch at its next frame and a start of monitoring the frame rate.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].face);
    EXPECT_EQ(told[0].faceNow, 0);
    EXPECT_EQ(g_settings.m_nFps, 12);
    EXPECT_EQ(EventShareSetting(), 1.0);  // the hand's edit was not read
    EXPECT_EQ(IniInt("detect", "face"), 0);
    EXPECT_EQ(IniInt("main", "fps"), 12);
    // 300 stands in the file but was never loaded. Its survival shows that a save updates keys in
    // the file as it is on disk and does not replace the file with what g_settings knows.
    EXPECT_EQ(IniInt("detect", "eventshare"), 300);  // and is kept in the file
}

TEST_F(OptionsDlgTest, CancelStoresNothing) {
    Start("[main]\nrow=2\ncol=3\nsavepath=/srv/rec/\n; a comment\n[auto]\nrun=0\n");
    // The whole text is kept, comment line included, so even a rewrite with equal values but
    // another layout would be noticed.
    const std::string before = Ini();
    const CAppSettings settingsBefore = g_settings;
    const std::string chosen = dir.Path() + "chosen";
    // Both ways out are tried, first the cancel button and then the Escape key, and both have to
    // give result 2.
    for (const bool escape : {false, true}) {
        COptionsDlg dlg;
        const ModalRun run = RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
            SetText(&d, 1007, "9");
            Click(&d, 1014);
            Item<QComboBox>(&d, 1022)->setCurrentIndex(0);
            // A folder chosen (and created) through the chooser is not stored either.
            QTimer::singleShot(0, [&] {
                // Runs inside the chooser's own event loop. The click on 1011 further down does
                // not return until the chooser is closed, so this step has to be queued before it;
                // by the time it runs, the active modal widget is the chooser and not the options
                // dialog.
                auto* chooser = qobject_cast<CPathDialogSub*>(QApplication::activeModalWidget());
                ASSERT_NE(chooser, nullptr);
                chooser->PathEdit()->setText(QString::fromStdString(chosen));
                QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
            });
            // Yes lets the chooser create the missing folder. This replaces the fixture's
            // responder, so boxes raised from here on are not recorded.
            platform::SetMessageBoxResponder([](const platform::MessageBoxRequest&) {
                return static_cast<int>(platform::kIdYes);
            });
            Click(&d, 1011);
            if (escape) {
                QTest::keyClick(&d, Qt::Key_Escape);
            } else {
                Click(&d, 2);
            }
        });
        EXPECT_FALSE(run.forced);
        EXPECT_EQ(run.result, 2);
        EXPECT_EQ(Ini(), before);
        EXPECT_EQ(g_settings.m_nRows, settingsBefore.m_nRows);
        EXPECT_EQ(g_settings.m_strSavePath, settingsBefore.m_strSavePath);
        EXPECT_EQ(g_settings.m_nAutoRun, settingsBefore.m_nAutoRun);
        EXPECT_EQ(g_settings.m_nSegmentHours, settingsBefore.m_nSegmentHours);
        EXPECT_FALSE(PathExists(SystemAutoRunFile("Warden")));
        // Cancel drops the settings, not the folder, which stays on disk. On the second pass it
        // therefore exists before the chooser opens.
        EXPECT_TRUE(PathExists(chosen));
    }
}

TEST_F(OptionsDlgTest, NumberBoxesTakeOnlyWholeNumbers) {
    struct Box {
        int id;
        const char* name;
    };
    const Box numberBoxes[] = {{1007, "行"}, {1008, "列"}, {1018, "录像帧率FPS"}};
    // Covers one step beyond each end of int, a fraction, letters on either side, a space after
    // the sign and full-width digits. A number with anything left over is refused as a whole, not
    // cut short: 3x does not count as 3.
    const char* const refused[] = {"abc", "",   "  ", "2147483648", "-2147483649", "99999999999",
                                   "1.5", "3x", "x3", "- 1",        "１２"};
    Start("[main]\nrow=2\ncol=2\nfps=8\n");
    const std::string before = Ini();
    for (const Box& box : numberBoxes) {
        for (const char* text : refused) {
            SCOPED_TRACE(std::string(box.name) + " <" + text + ">");
            boxes.clear();
            COptionsDlg dlg;
            bool stayedOpen = false;
            bool focused = false;
            RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
                // A valid edit next to the bad one. The path has to stay unchanged in the file and
                // in g_settings, so the numbers must be checked before anything is stored.
                SetText(&d, 1010, "/changed/");
                SetText(&d, box.id, QString::fromUtf8(text));
                Click(&d, 1);
                // Taken inside the run, right after the click, because the dialog is no longer on
                // screen once RunModal has returned.
                stayedOpen = d.isVisible();
                focused = d.focusWidget() == platform::GetDlgItem(&d, box.id);
            });
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(focused);
            EXPECT_EQ(Texts(), std::vector<std::string>{NotANumber(box.name)});
            EXPECT_EQ(Ini(), before);
            // The file names no savepath, so the default, the program directory, is still in
            // force.
            EXPECT_EQ(g_settings.m_strSavePath, dir.Path());
            EXPECT_FALSE(PathExists(SystemAutoRunFile("Warden")));
        }
    }

    // No range is enforced on whole numbers.
    struct Taken {
        const char* text;
        int value;
    };
    // Blanks around the number and a plus sign are accepted: " 7 " is stored as 7 and +12 as 12.
    // The smallest int is written as a difference because 2147483648 does not fit an int before
    // the minus is applied.
    const Taken taken[] = {{"0", 0},
                           {"-5", -5},
                           {" 7 ", 7},
                           {"+12", 12},
                           {"2147483647", 2147483647},
                           {"-2147483648", -2147483647 - 1}};
    for (const Taken& t : taken) {
        SCOPED_TRACE(t.text);
        COptionsDlg dlg;
        RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
            SetText(&d, 1007, QString::fromUtf8(t.text));
            SetText(&d, 1008, QString::fromUtf8(t.text));
            SetText(&d, 1018, QString::fromUtf8(t.text));
            Click(&d, 1);
        });
        EXPECT_EQ(IniInt("main", "row"), t.value);
        EXPECT_EQ(IniInt("main", "col"), t.value);
        EXPECT_EQ(IniInt("main", "fps"), t.value);
    }
}

TEST_F(OptionsDlgTest, BrowsePutsTheChosenFolderInTheBox) {
    ::mkdir((dir.Path() + "rec").c_str(), 0777);
    struct Case {
        std::string chosen;
        std::string shown;
    };
    // A separator is added to the chosen folder unless it already ends in one, so the root stays
    // "/" and does not become "//".
    const Case cases[] = {
        {dir.Path() + "rec", dir.Path() + "rec/"},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Start("[main]\nsavepath=" + dir.Path() + "\n");
        COptionsDlg dlg;
        // Declared outside the run because the queued step and the dialog step fill them by
        // reference, and they are compared after the dialog has closed.
        QString initial;
        QString caption;
        QString rowsAfter;
        RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
            SetText(&d, 1007, "7");  // typed before browsing; stays
            QTimer::singleShot(0, [&] {
                auto* chooser = qobject_cast<CPathDialogSub*>(QApplication::activeModalWidget());
                ASSERT_NE(chooser, nullptr);
                // Read before the box is overwritten. The chooser shows the folder without its
                // last separator, which is why the comparison below adds one.
                initial = chooser->PathEdit()->text();
                caption = chooser->windowTitle();
                chooser->PathEdit()->setText(QString::fromStdString(c.chosen));
                QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
            });
            Click(&d, 1011);
            // The click has returned, so the chooser is closed and its answer is already in the
            // box, with no further wait needed.
            EXPECT_EQ(Item<QLineEdit>(&d, 1010)->text().toStdString(), c.shown);
            // Browsing may write to the path box alone. Refilling the whole dialog from the
            // settings would lose the 7 typed before.
            rowsAfter = Item<QLineEdit>(&d, 1007)->text();
        });
        // The chooser opened on the folder in the box.
        EXPECT_EQ(initial.toStdString() + "/", dir.Path());
        EXPECT_EQ(caption, QStringLiteral("Sentry电脑摄像头监控录像软件2013"));
        EXPECT_EQ(rowsAfter, QStringLiteral("7"));
    }

    // A cancelled chooser changes nothing.
    Start("[main]\nsavepath=/srv/rec/\n");
    COptionsDlg dlg;
    RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
        QTimer::singleShot(0, [] {
            // Rejecting closes the chooser and lets the click on 1011 return; without it the
            // nested loop would go on waiting for a user.
            if (auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                chooser->reject();
            }
        });
        Click(&d, 1011);
        EXPECT_EQ(Item<QLineEdit>(&d, 1010)->text(), QStringLiteral("/srv/rec/"));
    });
}

}  // namespace

TEST(OptionsChangesTest, NamesEveryChangedOptionForTheLog) {
    CAppSettings before;
    before.m_nRows = 2;
    before.m_nCols = 2;
    before.m_strSavePath = "/srv/rec/";
    before.m_nFps = 8;
    before.m_nFaceDetect = 1;
    const struct {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)(CAppSettings&);
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing", [](CAppSettings&) {}, {}},
        {"frame rate", [](CAppSettings& s) { s.m_nFps = 25; }, {"main/fps 8 -> 25"}},
        {"folder and grid",
         [](CAppSettings& s) {
             // The path is changed before the column count, yet main/col is expected first: the
             // order of the lines does not follow the order of the changes. Texts are quoted in
             // the lines, numbers are not.
             s.m_strSavePath = "/mnt/监控/";
             s.m_nCols = 3;
         },
         {"main/col 2 -> 3", "main/savepath \"/srv/rec/\" -> \"/mnt/监控/\""}},
        {"start-up and faces",
         [](CAppSettings& s) {
             s.m_nAutoRun = 1;
             s.m_nAutoHide = 1;
             s.m_nAutoRecord = 1;
             s.m_nFaceDetect = 0;
             s.m_nSegmentHours = 24;
             s.m_nShowDevDlg = 1;
             s.m_nTimeLabel = 1;
         },
         {"main/ssdevdlg 0 -> 1", "main/tmlabel 0 -> 1", "auto/run 0 -> 1", "auto/hide 0 -> 1",
          "auto/record 0 -> 1", "main/rinterval 0 -> 24", "detect/face 1 -> 0"}},
        // Settings the dialog does not edit are not its changes.
        {"window",
         [](CAppSettings& s) {
             s.m_nTopmost = 1;
             s.m_nWinRight = 800;
         },
         {}},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy each time, so that one case's changes do not turn up in the
        // lines of the next.
        CAppSettings after = before;
        c.change(after);
        EXPECT_EQ(ChangedOptions(before, after), c.lines) << c.name;
    }
}

namespace {

// Raised after OK when remote viewing is on and no password is stored, ahead of the usual notice.
constexpr const char* kWebNoPassword =
    "远程查看已启用，但尚未设置密码：设置密码之前，任何人都无法登录。";

}  // namespace

// The web page's group: off by default; switched on it makes the certificate at once and shows
// its fingerprint; OK stores the password as a hash alone; a bad port or address is refused
// before anything changes.
TEST_F(OptionsDlgTest, RemoteViewingGroupStoresThePasswordAsAHashOnly) {
    Start("[main]\nrow=1\ncol=1\n", 0);
    const std::string cert = dir.File("web-cert.pem");
    COptionsDlg dlg;
    RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
        EXPECT_FALSE(Item<QCheckBox>(&d, res::IDC_WEB_ENABLED)->isChecked());
        EXPECT_EQ(Item<QLineEdit>(&d, res::IDC_WEB_PORT)->text(), "8443");
        EXPECT_EQ(Item<QLineEdit>(&d, res::IDC_WEB_USER)->text(), "admin");
        EXPECT_EQ(Item<QLineEdit>(&d, res::IDC_WEB_PASSWORD)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Item<QLabel>(&d, res::IDC_WEB_PASSWORD_STATE)->text(),
                  QStringLiteral("尚未设置密码：设置之前无法登录。"));
        EXPECT_FALSE(PathExists(cert));
        Click(&d, res::IDC_WEB_ENABLED);
        // The file was absent just before the click and is there right after it, so ticking the
        // box creates it without waiting for OK.
        ASSERT_TRUE(PathExists(cert));
        const auto fingerprint = web::CertificateFileFingerprint(cert);
        ASSERT_TRUE(fingerprint);
        // The label breaks the fingerprint over several lines, so the line breaks are taken out
        // before comparing it with the one worked out from the file.
        EXPECT_EQ(Item<QLabel>(&d, res::IDC_WEB_FINGERPRINT)->text().remove('\n'),
                  QString::fromStdString(*fingerprint));
        SetText(&d, res::IDC_WEB_PORT, "9443");
        SetText(&d, res::IDC_WEB_LISTEN, "127.0.0.1");
        SetText(&d, res::IDC_WEB_PASSWORD, "一个很长的口令 secret");
        Click(&d, 1);
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{kSavedNotice});
    // Read back from the file, so the checks below cover what was saved and not what the dialog
    // still holds.
    const web::WebSettings web = web::WebSettings::Load(g_settings.m_strIniPath);
    EXPECT_TRUE(web.enabled);
    EXPECT_EQ(web.port, 9443);
    EXPECT_EQ(web.listen, "127.0.0.1");
    EXPECT_TRUE(web::VerifyPassword(web.passwordHash, "一个很长的口令 secret"));
    // Searches the whole file for the ASCII part of the password, so plain text under any key or
    // section would be found.
    EXPECT_EQ(Ini().find("secret"), std::string::npos);

    // Opened again: the password is set and stays as it is while the box is left empty.
    boxes.clear();
    COptionsDlg again;
    RunModal<COptionsDlg>(again, [&](COptionsDlg& d) {
        EXPECT_TRUE(Item<QCheckBox>(&d, res::IDC_WEB_ENABLED)->isChecked());
        EXPECT_TRUE(Item<QLineEdit>(&d, res::IDC_WEB_PASSWORD)->text().isEmpty());
        EXPECT_EQ(Item<QLabel>(&d, res::IDC_WEB_PASSWORD_STATE)->text(),
                  QStringLiteral("密码已设置（只保存其散列值）；留空则不修改。"));
        Click(&d, 1);
    });
    // Compares the hash itself, not whether the password still fits, so an empty box may neither
    // clear the hash nor make a new one.
    EXPECT_EQ(web::WebSettings::Load(g_settings.m_strIniPath).passwordHash, web.passwordHash);
}

TEST_F(OptionsDlgTest, RemoteViewingRefusesABadPortOrAddressAndWarnsWithoutAPassword) {
    Start("[main]\nrow=1\ncol=1\n", 0);
    struct Case {
        int id;
        const char* text;
        const char* box;
    };
    // 0 and 65536 lie just outside the range for ports, and 84a3 must not pass as 84. The address
    // has to be a literal IP, so a host name is refused, and so is a valid address with more text
    // after it.
    const Case cases[] = {
        {res::IDC_WEB_PORT, "0", "请在“端口”中输入 1 到 65535 之间的整数。"},
        {res::IDC_WEB_PORT, "65536", "请在“端口”中输入 1 到 65535 之间的整数。"},
        {res::IDC_WEB_PORT, "84a3", "请在“端口”中输入 1 到 65535 之间的整数。"},
        {res::IDC_WEB_LISTEN, "localhost",
         "“监听地址”应为本机的一个 IP 地址（例如 127.0.0.1 只允许本机访问），留空表示所有地址。"},
        {res::IDC_WEB_LISTEN, "127.0.0.1; rm -rf /",
         "“监听地址”应为本机的一个 IP 地址（例如 127.0.0.1 只允许本机访问），留空表示所有地址。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        // Taken for each case, so the comparison after the run shows that the tick on the enabling
        // box was not saved along with a refused value.
        const std::string before = Ini();
        COptionsDlg dlg;
        const ModalRun run = RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
            Item<QCheckBox>(&d, res::IDC_WEB_ENABLED)->setChecked(true);
            SetText(&d, c.id, c.text);
            Click(&d, 1);
            EXPECT_TRUE(d.isVisible());  // stays open on the refused value
            // The refused OK leaves the dialog open, so it is closed here by hand. Rejecting
            // stores nothing and adds no message box.
            d.reject();
        });
        EXPECT_EQ(Texts(), std::vector<std::string>{c.box});
        EXPECT_EQ(Ini(), before);
    }
    // Switched on without a password: stored, with a warning that nobody can sign in yet.
    boxes.clear();
    COptionsDlg dlg;
    RunModal<COptionsDlg>(dlg, [&](COptionsDlg& d) {
        Item<QCheckBox>(&d, res::IDC_WEB_ENABLED)->setChecked(true);
        Click(&d, 1);
    });
    // The missing password is a warning and not a refusal: it comes first, the save goes ahead,
    // and the notice follows. A refused port or address, in contrast, ends the OK with its own box
    // alone.
    EXPECT_EQ(Texts(), (std::vector<std::string>{kWebNoPassword, kSavedNotice}));
    EXPECT_TRUE(web::WebSettings::Load(g_settings.m_strIniPath).enabled);
}
