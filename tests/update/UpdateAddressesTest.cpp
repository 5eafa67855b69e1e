#include <gtest/gtest.h>

#include <mutex>

#include "shell/Globals.h"
#include "shell/Settings.h"
#include "support/TempDir.h"
#include "update/UpdateAddresses.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(UpdateAddresses, BuiltInAddressesHaveTheirPaths) {
    TempDir dir;
    const std::string ini = dir.File("Warden.ini");
    const std::string document = UpdateDocumentAddress(ini);
    const std::string help = ConfiguredHelpAddress(ini);
    EXPECT_EQ(document.rfind("http", 0), 0u) << document;
    EXPECT_TRUE(EndsWith(document, "/svn/trunk/url/Warden.xml")) << document;
    EXPECT_EQ(help.rfind("http", 0), 0u) << help;
    EXPECT_TRUE(EndsWith(help, "/help/warden.html")) << help;
}

TEST(UpdateAddresses, SettingsFileOverridesWithWebAddressesOnly) {
    TempDir dir;
    const std::string ini = dir.File("Warden.ini");
    const std::string builtInDocument = UpdateDocumentAddress(ini);
    const std::string builtInHelp = ConfiguredHelpAddress(ini);

    WriteIniString(ini, "update", "url", "https://mirror.example.org/Warden.xml");
    WriteIniString(ini, "update", "help", "http://intranet.example/warden-help");
    EXPECT_EQ(UpdateDocumentAddress(ini), "https://mirror.example.org/Warden.xml");
    EXPECT_EQ(ConfiguredHelpAddress(ini), "http://intranet.example/warden-help");

    // Read every time: a change takes effect at the next check.
    WriteIniString(ini, "update", "url", "http://other.example/Warden.xml");
    EXPECT_EQ(UpdateDocumentAddress(ini), "http://other.example/Warden.xml");

    WriteIniString(ini, "update", "url", "file:///etc/passwd");
    WriteIniString(ini, "update", "help", "javascript:alert(1)");
    EXPECT_EQ(UpdateDocumentAddress(ini), builtInDocument);
    EXPECT_EQ(ConfiguredHelpAddress(ini), builtInHelp);

    WriteIniString(ini, "update", "url", "");
    EXPECT_EQ(UpdateDocumentAddress(ini), builtInDocument);
}

TEST(UpdateAddresses, StartUpTakesTheConfiguredHelpPage) {
    TempDir dir;
    const std::string ini = dir.File("Warden.ini");
    std::string saved;
    {
        std::lock_guard lock(g_updateMutex);
        saved = g_strHelpUrl;
    }
    WriteIniString(ini, "update", "help", "https://intranet.example/help.html");
    UseHelpAddressFromSettings(ini);
    {
        std::lock_guard lock(g_updateMutex);
        EXPECT_EQ(g_strHelpUrl, "https://intranet.example/help.html");
        g_strHelpUrl = saved;
    }
}
