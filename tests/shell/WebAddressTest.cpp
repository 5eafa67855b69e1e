#include <gtest/gtest.h>

#include <string>

#include "shell/WebAddress.h"

TEST(WebAddressTest, WebAndPlaceholderAddresses) {
    const struct {
        const char* address;
        bool web;
        bool placeholder;
    } cases[] = {
        {WARDEN_HELP_URL, true, true},
        {"http://update.warden.invalid/svn/trunk/url/Warden.xml", true, true},
        {"HTTPS://Help.Warden.INVALID./help", true, true},
        {"http://user:pw@mirror.invalid:8080/x?y#z", true, true},
        {"http://invalid/", true, true},
        {"https://help.example.org/warden", true, false},
        {"https://invalid.example.org/x", true, false},
        {"https://example.org/page.invalid", true, false},
        {"https://example.org/?h=a.invalid", true, false},
        {"http://a.invalid@example.org/", true, false},
        {"http://[::1]:8080/x.invalid", true, false},
        {"http://127.0.0.1:8080/Warden.xml", true, false},
        {"ftp://help.warden.invalid/", false, false},
        {"file:///etc/passwd", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
        EXPECT_EQ(IsPlaceholderAddress(c.address), c.placeholder) << c.address;
    }
}
