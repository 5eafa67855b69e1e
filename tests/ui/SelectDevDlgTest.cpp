#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "ModalRun.h"
#include "camera/CameraDS.h"
#include "platform/DialogBuilder.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "platform/ReportListView.h"
#include "platform/UniqueFd.h"
#include "res/DialogTemplates.h"
#include "shell/Settings.h"
#include "shell/SourceList.h"
#include "support/CameraTestFiles.h"
#include "support/ScriptedV4l2Device.h"
#include "support/SecretServiceSession.h"
#include "ui/SelectDevDlg.h"
#include "ui/SourceEditDlg.h"

namespace {

const char* const kSourceNames[] = {"Pattern A", "Pattern B", "Pattern C"};

// Records property requests instead of opening a camera.
class TestSelectDevDlg : public CSelectDevDlg {
  public:
    using CSelectDevDlg::CSelectDevDlg;

    struct PropertiesRequest {
        int nDevice;
        int nWidth;
        int nHeight;
    };
    std::vector<PropertiesRequest> m_requests;

  protected:
    void ShowDeviceProperties(int nDevice, int nWidth, int nHeight) override {
        m_requests.push_back({nDevice, nWidth, nHeight});
    }
};

// Three stream-source cameras after whatever capture devices the machine has; the second one
// configured for 320x240.
class SelectDevDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_savedIniPath = g_settings.m_strIniPath;
        m_savedSettings = g_settings;
        g_settings.m_strIniPath = m_dir.filePath("Warden.ini").toStdString();
        WriteSettings("");
        // One scripted V4L2 camera, whatever this machine has, comes before the sources.
        m_base = CCameraDS::GetDeviceCount();
        ASSERT_EQ(m_base, 1);
        std::string text = "[sources]\n";
        for (int i = 0; i < 3; ++i) {
            text += "source" + std::to_string(i) + "=testpattern\n";
            text += "name" + std::to_string(i) + "=" + kSourceNames[i] + "\n";
        }
        text += "[camera]\nsize" + std::to_string(m_base + 1) + "=320x240\n";
        WriteSettings(text);
        ASSERT_EQ(CCameraDS::GetDeviceCount(), m_base + 3);
    }

    void TearDown() override {
        g_settings = m_savedSettings;
        g_settings.m_strIniPath = m_savedIniPath;
    }

    ScriptedV4l2Device m_devices{{ScriptedV4l2Device::Node{}}};

    void WriteSettings(const std::string& text) {
        QFile file(QString::fromStdString(g_settings.m_strIniPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        g_settings.Reload();  // as the program finds it when it starts
    }

    // The row name of stream source i.
    std::string RowName(int i) const {
        return std::string(kSourceNames[i]) + " #" + std::to_string(m_base + i + 1);
    }

    static platform::ReportListView* List(QDialog& dlg) {
        return qobject_cast<platform::ReportListView*>(platform::GetDlgItem(&dlg, 1001));
    }

    static std::vector<std::string> Args(std::vector<std::string> rest) {
        rest.insert(rest.begin(), "Warden");
        return rest;
    }

    QTemporaryDir m_dir;
    std::string m_savedIniPath;
    CAppSettings m_savedSettings;
    int m_base = 0;
    NoSecretService m_noKeyring;
};

TEST_F(SelectDevDlgTest, ListsEveryCameraTickedWithNameHintAndSize) {
    TestSelectDevDlg dlg(Args({}));
    const ModalRun run = RunModal<TestSelectDevDlg>(dlg, [&](TestSelectDevDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("请选择视频设备"));
        platform::ReportListView* list = List(d);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->columnCount(), 3);
        const QTreeWidgetItem* header = list->headerItem();
        EXPECT_EQ(header->text(0), QStringLiteral("摄像头列表"));
        EXPECT_EQ(header->text(1), QStringLiteral("设置摄像头属性"));
        EXPECT_EQ(header->text(2), QStringLiteral("摄像头属性"));
        EXPECT_EQ(list->columnWidth(0), 140);
        EXPECT_EQ(list->columnWidth(1), 100);
        EXPECT_EQ(list->columnWidth(2), list->ClientWidth() - 240);
        EXPECT_GT(list->columnWidth(2), 0);
        // The three columns fill the list exactly.
        EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2),
                  list->viewport()->width());

        ASSERT_EQ(list->topLevelItemCount(), m_base + 3);
        const char* const sizes[] = {"640x480", "320x240", "640x480"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const QTreeWidgetItem* item = list->topLevelItem(m_base + i);
            EXPECT_EQ(item->checkState(0), Qt::Checked);
            EXPECT_EQ(item->text(0).toStdString(), RowName(i));
            EXPECT_EQ(item->text(1), QStringLiteral("点击设置属性"));
            EXPECT_EQ(item->text(2).toStdString(), sizes[i]);
            EXPECT_EQ(item->foreground(1).color(), QColor(0, 0, 128));
            EXPECT_EQ(item->foreground(0).color(), QColor(Qt::black));
            EXPECT_EQ(item->foreground(2).color(), QColor(Qt::black));
        }
    });
    EXPECT_TRUE(run.interacted);
}

TEST_F(SelectDevDlgTest, OkTurnsTickedRowsIntoTheSelection) {
    TestSelectDevDlg dlg(Args({}));
    const ModalRun run = RunModal<TestSelectDevDlg>(dlg, [&](TestSelectDevDlg& d) {
        platform::ReportListView* list = List(d);
        ASSERT_NE(list, nullptr);
        for (int i = 0; i <= m_base; ++i) {
            list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        }
        QTest::mouseClick(platform::GetDlgItem(&d, 1), Qt::LeftButton);
    });
    EXPECT_FALSE(run.forced);
    EXPECT_EQ(run.result, 1);
    ASSERT_EQ(dlg.m_selected.size(), 2u);
    EXPECT_EQ(dlg.m_selected[0].nDevice, m_base + 1);
    EXPECT_EQ(dlg.m_selected[0].nWidth, 320);
    EXPECT_EQ(dlg.m_selected[0].nHeight, 240);
    EXPECT_EQ(dlg.m_selected[0].strName, RowName(1));
    EXPECT_EQ(dlg.m_selected[1].nDevice, m_base + 2);
    EXPECT_EQ(dlg.m_selected[1].nWidth, 640);
    EXPECT_EQ(dlg.m_selected[1].nHeight, 480);
    EXPECT_EQ(dlg.m_selected[1].strName, RowName(2));
}

TEST_F(SelectDevDlgTest, SelectFromSettingsTakesEveryCameraWithoutNames) {
    TestSelectDevDlg dlg(Args({}));
    ASSERT_EQ(dlg.SelectFromSettings(), m_base + 3);
    ASSERT_EQ(dlg.m_selected.size(), static_cast<size_t>(m_base + 3));
    const int sizes[][2] = {{640, 480}, {320, 240}, {640, 480}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SelectedCamera& camera = dlg.m_selected[m_base + i];
        EXPECT_EQ(camera.nDevice, m_base + i);
        EXPECT_EQ(camera.nWidth, sizes[i][0]);
        EXPECT_EQ(camera.nHeight, sizes[i][1]);
        EXPECT_TRUE(camera.strName.empty());
    }
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(SelectDevDlgTest, TaskAsFirstArgumentConfirmsAtOnce) {
    for (const char* task : {"task", "TASK", "Task"}) {
        SCOPED_TRACE(task);
        TestSelectDevDlg dlg(Args({task}));
        const ModalRun run = RunModal<TestSelectDevDlg>(dlg, [](TestSelectDevDlg&) {});
        EXPECT_FALSE(run.interacted) << "the dialog waited for the user";
        EXPECT_EQ(run.result, 1);
        EXPECT_FALSE(dlg.isVisible());
        ASSERT_EQ(dlg.m_selected.size(), static_cast<size_t>(m_base + 3));
        EXPECT_EQ(dlg.m_selected[m_base + 1].strName, RowName(1));
        EXPECT_EQ(dlg.m_selected[m_base + 1].nWidth, 320);
    }
}

TEST_F(SelectDevDlgTest, TaskElsewhereWaitsForTheUser) {
    for (const auto& args : {Args({"/auto", "task"}), Args({"tasks"}), Args({})}) {
        SCOPED_TRACE(args.size());
        TestSelectDevDlg dlg(args);
        bool shown = false;
        const ModalRun run = RunModal<TestSelectDevDlg>(dlg, [&](TestSelectDevDlg& d) {
            shown = d.isVisible();
            QTest::mouseClick(platform::GetDlgItem(&d, 1), Qt::LeftButton);
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(dlg.m_selected.size(), static_cast<size_t>(m_base + 3));
    }
}

TEST_F(SelectDevDlgTest, CancelLeavesTheSelectionEmpty) {
    struct Way {
        const char* name;
        std::function<void(QDialog&)> cancel;
    };
    const Way ways[] = {
        {"cancel button",
         [](QDialog& d) { QTest::mouseClick(platform::GetDlgItem(&d, 2), Qt::LeftButton); }},
        {"escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](QDialog& d) { d.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TestSelectDevDlg dlg(Args({}));
        const ModalRun run =
            RunModal<TestSelectDevDlg>(dlg, [&](TestSelectDevDlg& d) { way.cancel(d); });
        EXPECT_FALSE(run.forced);
        EXPECT_EQ(run.result, 2);
        EXPECT_TRUE(dlg.m_selected.empty());
    }
}

TEST_F(SelectDevDlgTest, ClicksToggleNamesOnceAndOpenProperties) {
    enum Spot { kNameText, kCheckBox, kCellCentre };
    struct Click {
        const char* name;
        int column;
        Spot spot;
        bool toggles;
        bool opensProperties;
    };
    const Click clicks[] = {
        {"name text", 0, kNameText, true, false},
        {"check box", 0, kCheckBox, true, false},
        {"properties hint", 1, kCellCentre, false, true},
        {"size", 2, kCellCentre, false, false},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.name);
        TestSelectDevDlg dlg(Args({}));
        const int row = m_base + 1;
        RunModal<TestSelectDevDlg>(dlg, [&](TestSelectDevDlg& d) {
            platform::ReportListView* list = List(d);
            ASSERT_NE(list, nullptr);
            const QModelIndex index = list->model()->index(row, click.column);
            const QRect cell = list->visualRect(index);
            ASSERT_FALSE(cell.isEmpty());
            QPoint point = cell.center();
            if (click.spot == kNameText) {
                point.setX(cell.right() - 4);
            } else if (click.spot == kCheckBox) {
                const QRect box = list->CheckBoxRect(index);
                ASSERT_FALSE(box.isEmpty());
                ASSERT_TRUE(cell.contains(box));
                point = box.center();
            }
            QTreeWidgetItem* item = list->topLevelItem(row);
            for (int n = 1; n <= 2; ++n) {
                SCOPED_TRACE(n);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
                const bool toggledOnce = click.toggles && n % 2 == 1;
                EXPECT_EQ(item->checkState(0), toggledOnce ? Qt::Unchecked : Qt::Checked);
            }
            QTest::mouseClick(platform::GetDlgItem(&d, 2), Qt::LeftButton);
        });
        if (click.opensProperties) {
            ASSERT_EQ(dlg.m_requests.size(), 2u);
            EXPECT_EQ(dlg.m_requests[0].nDevice, row);
            EXPECT_EQ(dlg.m_requests[0].nWidth, 320);
            EXPECT_EQ(dlg.m_requests[0].nHeight, 240);
        } else {
            EXPECT_TRUE(dlg.m_requests.empty());
        }
    }
}

// Counts how often a file is opened, as the kernel reports it.
class OpenCounter {
  public:
    explicit OpenCounter(const std::string& path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Closes are watched too: the kernel folds an event into an identical one just before it,
        // and an open never follows an open without a close between them.
        EXPECT_GE(::inotify_add_watch(m_fd.get(), path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    }
    // Opens since the last call; a queue that overflowed counts as a great many.
    int Take() {
        int opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
            if (n <= 0) {
                return opens;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_Q_OVERFLOW) ? 1000000 : (event->mask & IN_OPEN) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    platform::UniqueFd m_fd;
};

TEST_F(SelectDevDlgTest, ReadsTheSettingsFileOnceWhateverTheNumberOfCameras) {
    constexpr int kSources = 40;
    std::string text = "[sources]\n";
    for (int i = 0; i < kSources; ++i) {
        text += "source" + std::to_string(i) + "=testpattern\nname" + std::to_string(i) + "=P" +
                std::to_string(i) + "\n";
    }
    text += "[camera]\nsize" + std::to_string(m_base + 7) + "=320x240\n";
    WriteSettings(text);
    OpenCounter opens(g_settings.m_strIniPath);

    TestSelectDevDlg dlg(Args({}));
    int rows = 0;
    int opensToFill = -1;
    RunModal<TestSelectDevDlg>(dlg, [&](TestSelectDevDlg& d) {
        opensToFill = opens.Take();
        rows = List(d)->topLevelItemCount();
        EXPECT_EQ(List(d)->topLevelItem(m_base + 7)->text(2), QStringLiteral("320x240"));
        EXPECT_EQ(List(d)->topLevelItem(m_base + 39)->text(0).toStdString(),
                  "P39 #" + std::to_string(m_base + 40));
        QTest::mouseClick(platform::GetDlgItem(&d, 2), Qt::LeftButton);
    });
    EXPECT_EQ(rows, m_base + kSources);
    // One read for the sources of the enumeration, one for the sizes: not one per row.
    EXPECT_LE(opensToFill, 2);

    opens.Take();
    TestSelectDevDlg silent(Args({}));
    EXPECT_EQ(silent.SelectFromSettings(), m_base + kSources);
    EXPECT_LE(opens.Take(), 2);
    EXPECT_EQ(silent.m_selected[m_base + 7].nWidth, 320);
}

// A server that takes connections and never answers: the kernel completes them in the listen
// queue, and nobody ever reads.
class SilentServer {
  public:
    SilentServer() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_fd.get(), 4), 0);
        EXPECT_EQ(::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
    }
    int port() const { return m_port; }
    // Whether a client has connected (and waits for an answer).
    bool HasCaller() const {
        pollfd p{m_fd.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

  private:
    platform::UniqueFd m_fd;
    int m_port = 0;
};

TEST_F(SelectDevDlgTest, SourcePropertiesTellWhatItIsWithoutWaitingForIt) {
    SilentServer server;
    const std::string silent =
        "http://viewer:secret@127.0.0.1:" + std::to_string(server.port()) + "/video";
    WriteSettings("[sources]\nsource0=" + silent +
                  "\nsource1=" + m_dir.filePath("gone.avi").toStdString() + "\nname1=Gone\n");
    struct Row {
        const char* name;
        const char* atOnce[3];
        const char* outcome;
    };
    const std::string shownAddress = "http://127.0.0.1:" + std::to_string(server.port()) + "/video";
    const Row rows[] = {
        {"silent server", {"网络视频流", "正在检查能否连接", ""}, "连接超时"},
        {"missing file", {"Gone", "视频文件", "gone.avi"}, "文件不存在。"},
    };

    CSelectDevDlg dlg(Args({}));
    RunModal<CSelectDevDlg>(dlg, [&](CSelectDevDlg& d) {
        platform::ReportListView* list = List(d);
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 2; ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(row.name);
            QString atOnce;
            QString settled;
            bool answeredWhileTheServerWaits = false;
            QObject context;
            // Runs in the box's loop: the box is up while the source is still being tried.
            QTimer::singleShot(0, &context, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                atOnce = box->text();
                if (i == 0) {
                    answeredWhileTheServerWaits =
                        QTest::qWaitFor([&] { return server.HasCaller(); }, 20000);
                }
                if (!QTest::qWaitFor([&] { return box->text() != atOnce; }, 30000)) {
                    ADD_FAILURE() << "the box never told how the source answered";
                }
                settled = box->text();
                box->button(QMessageBox::Ok)->click();
            });
            const QRect cell = list->visualRect(list->model()->index(m_base + i, 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());

            ASSERT_FALSE(atOnce.isEmpty()) << "no box was shown";
            for (const char* part : row.atOnce) {
                EXPECT_TRUE(atOnce.contains(QString::fromUtf8(part))) << atOnce.toStdString();
            }
            if (i == 0) {
                EXPECT_TRUE(atOnce.contains(QString::fromStdString(shownAddress)))
                    << atOnce.toStdString();
                EXPECT_FALSE(atOnce.contains("secret")) << atOnce.toStdString();
                EXPECT_TRUE(answeredWhileTheServerWaits);
            }
            EXPECT_TRUE(settled.contains(QString::fromUtf8(row.outcome))) << settled.toStdString();
            EXPECT_FALSE(settled.contains("secret")) << settled.toStdString();
        }
        QTest::mouseClick(platform::GetDlgItem(&d, 2), Qt::LeftButton);
    });
}

template <class T>
T* Child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton* OkOf(const QDialog& dialog) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("确定")) {
            return button;
        }
    }
    ADD_FAILURE() << "no 确定";
    return nullptr;
}

void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

TEST(SelectDevDlgEmpty, WithoutAnyCameraTheListSaysSoAndOffersOne) {
    ScriptedV4l2Device noDevices;
    ScopedSettingsFile settings;
    NoSecretService noKeyring;
    settings.Write("[main]\nfps=8\n");
    CSelectDevDlg dlg({"Warden"});
    RunModal<CSelectDevDlg>(dlg, [&](CSelectDevDlg& d) {
        QWidget* empty = Child<QWidget>(d, "emptyState");
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible());
        QStringList texts;
        for (const QLabel* label : empty->findChildren<QLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.join("").contains(QStringLiteral("没有找到摄像头")))
            << texts.join("|").toStdString();
        for (const char* offer : {"emptyAddNetwork", "emptyAddFile", "emptyAddPattern"}) {
            QPushButton* button = Child<QPushButton>(*empty, offer);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << offer;
        }
        // Nothing to change or remove yet.
        EXPECT_FALSE(platform::GetDlgItem(&d, res::IDC_EDIT_SOURCE)->isEnabled());
        EXPECT_FALSE(platform::GetDlgItem(&d, res::IDC_REMOVE_SOURCE)->isEnabled());

        Click(Child<QPushButton>(*empty, "emptyAddPattern"));
        auto* list =
            qobject_cast<platform::ReportListView*>(platform::GetDlgItem(&d, res::IDC_DEVICE_LIST));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("测试图案 #1"));
        EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_FALSE(empty->isVisible());
        Click(platform::GetDlgItem(&d, res::IDOK));
    });
    ASSERT_EQ(dlg.m_selected.size(), 1u);
    EXPECT_EQ(dlg.m_selected[0].nDevice, 0);
    const std::vector<ConfiguredSource> sources = ReadSourceList(settings.path());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].source, "testpattern");

    // 确定 on a list without any camera still answers with no camera, as it always did.
    settings.Write("[main]\nfps=8\n");
    CSelectDevDlg again({"Warden"});
    const ModalRun run = RunModal<CSelectDevDlg>(
        again, [](CSelectDevDlg& d) { Click(platform::GetDlgItem(&d, res::IDOK)); });
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(again.m_selected.empty());
}

TEST_F(SelectDevDlgTest, SourcesAreChangedAndRemovedBesideTheListTicksKept) {
    platform::SetMessageBoxResponder([](const platform::MessageBoxRequest& r) {
        EXPECT_NE(r.text.find("Pattern A"), std::string::npos) << r.text;
        return platform::kIdYes;
    });
    CSelectDevDlg dlg(Args({}));
    RunModal<CSelectDevDlg>(dlg, [&](CSelectDevDlg& d) {
        platform::ReportListView* list = List(d);
        QWidget* edit = platform::GetDlgItem(&d, res::IDC_EDIT_SOURCE);
        QWidget* remove = platform::GetDlgItem(&d, res::IDC_REMOVE_SOURCE);
        // A capture device is not the settings file's to change.
        list->setCurrentItem(list->topLevelItem(0));
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_FALSE(remove->isEnabled());

        list->topLevelItem(m_base + 2)->setCheckState(0, Qt::Unchecked);
        list->setCurrentItem(list->topLevelItem(m_base));
        EXPECT_TRUE(remove->isEnabled());
        Click(remove);
        ASSERT_EQ(list->topLevelItemCount(), m_base + 2);
        EXPECT_EQ(list->topLevelItem(m_base)->text(0).toStdString(),
                  "Pattern B #" + std::to_string(m_base + 1));
        EXPECT_EQ(list->topLevelItem(m_base + 1)->checkState(0), Qt::Unchecked);

        WhenModal<CSourceEditDlg>([](CSourceEditDlg& e) {
            // The test pattern has only its name to change.
            EXPECT_EQ(e.findChild<QLineEdit*>("address"), nullptr);
            QLineEdit* name = Child<QLineEdit>(e, "name");
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), QStringLiteral("Pattern B"));
            name->setText(QStringLiteral("Porch"));
            Click(OkOf(e));
        });
        list->setCurrentItem(list->topLevelItem(m_base));
        Click(edit);
        EXPECT_EQ(list->topLevelItem(m_base)->text(0).toStdString(),
                  "Porch #" + std::to_string(m_base + 1));
        EXPECT_EQ(list->currentItem(), list->topLevelItem(m_base));
        Click(platform::GetDlgItem(&d, res::IDOK));
    });
    platform::SetMessageBoxResponder(nullptr);
    const std::vector<ConfiguredSource> sources = ReadSourceList(g_settings.m_strIniPath);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "Porch");
    EXPECT_EQ(sources[1].name, "Pattern C");
    ASSERT_EQ(dlg.m_selected.size(), static_cast<size_t>(m_base + 1));
    EXPECT_EQ(dlg.m_selected.back().strName, "Porch #" + std::to_string(m_base + 1));
}

TEST_F(SelectDevDlgTest, AVideoFileIsChosenTestedAndAdded) {
    const std::string video = m_dir.filePath("door.avi").toStdString();
    ASSERT_TRUE(WriteTestVideo(video, {320, 240}, 10, 25.0));
    std::vector<platform::FileChoice> asked;
    platform::SetFileChooser([&](const platform::FileChoice& choice) {
        asked.push_back(choice);
        return std::optional<std::string>(video);
    });
    QString tested;
    CSelectDevDlg dlg(Args({}));
    RunModal<CSelectDevDlg>(dlg, [&](CSelectDevDlg& d) {
        WhenModal<CSourceEditDlg>([&](CSourceEditDlg& e) {
            EXPECT_EQ(e.windowTitle(), QStringLiteral("添加视频文件"));
            Click(Child<QPushButton>(e, "browse"));
            EXPECT_EQ(Child<QLineEdit>(e, "address")->text().toStdString(), video);
            Click(Child<QPushButton>(e, "test"));
            QLabel* picture = Child<QLabel>(e, "picture");
            EXPECT_TRUE(QTest::qWaitFor([&] { return !picture->pixmap().isNull(); }, 30000));
            tested = Child<QLabel>(e, "testText")->text();
            Click(OkOf(e));
        });
        Click(platform::GetDlgItem(&d, res::IDC_ADD_FILE));
        platform::ReportListView* list = List(d);
        ASSERT_EQ(list->topLevelItemCount(), m_base + 4);
        EXPECT_EQ(list->topLevelItem(m_base + 3)->text(0).toStdString(),
                  "door.avi #" + std::to_string(m_base + 4));
        Click(platform::GetDlgItem(&d, res::IDCANCEL));
    });
    platform::SetFileChooser(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].filter.find("*.mp4"), std::string::npos);
    EXPECT_TRUE(tested.contains("320x240")) << tested.toStdString();
    EXPECT_TRUE(tested.contains("MJPEG")) << tested.toStdString();
    const std::vector<ConfiguredSource> sources = ReadSourceList(g_settings.m_strIniPath);
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[3].source, video);
    EXPECT_EQ(sources[3].name, "");
}

TEST_F(SelectDevDlgTest, CredentialsWrittenIntoAnAddressMoveOutWhenItIsEdited) {
    WriteSettings("[sources]\nsource0=rtsp://viewer:s%40cret@127.0.0.1:1/live\nname0=Gate\n");
    CSelectDevDlg dlg(Args({}));
    RunModal<CSelectDevDlg>(dlg, [&](CSelectDevDlg& d) {
        platform::ReportListView* list = List(d);
        EXPECT_EQ(list->topLevelItem(m_base)->text(0).toStdString(),
                  "Gate #" + std::to_string(m_base + 1));
        WhenModal<CSourceEditDlg>([](CSourceEditDlg& e) {
            EXPECT_EQ(Child<QLineEdit>(e, "address")->text(),
                      QStringLiteral("rtsp://127.0.0.1:1/live"));
            EXPECT_EQ(Child<QLineEdit>(e, "user")->text(), QStringLiteral("viewer"));
            QLineEdit* password = Child<QLineEdit>(e, "password");
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            EXPECT_EQ(password->text(), QStringLiteral("s@cret"));
            Click(OkOf(e));
        });
        list->setCurrentItem(list->topLevelItem(m_base));
        Click(platform::GetDlgItem(&d, res::IDC_EDIT_SOURCE));
        Click(platform::GetDlgItem(&d, res::IDCANCEL));
    });
    const std::vector<ConfiguredSource> sources = ReadSourceList(g_settings.m_strIniPath);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].source, "rtsp://127.0.0.1:1/live");
    EXPECT_EQ(sources[0].user, "viewer");
    EXPECT_EQ(sources[0].password, "s@cret");
    EXPECT_EQ(sources[0].name, "Gate");
}

}  // namespace
