#include <gtest/gtest.h>

#include <string>

#include "ui/SelectDevDlg.h"

namespace {

struct SizeCase {
    std::string text;
    int width;
    int height;
};

TEST(ParseSize, ReadsWidthAndHeightAsConfigured) {
    const SizeCase cases[] = {
        {"800x600", 800, 600},
        {" 1280 x 720 ", 1280, 720},
        {"1280X720", 640, 480},
        {"x", 640, 480},
        {"0x0", 640, 480},
        {"800x", 800, 480},
        {"x600", 640, 600},
        {"abcx480", 640, 480},
        {"1280x720x3", 1280, 720},
        {"-5x100", -5, 100},
        {"", 640, 480},
        {"640", 640, 480},
        {"12abcx34def", 12, 34},
        {"\t320\tx\t240\n", 320, 240},
    };
    for (const SizeCase& c : cases) {
        int width = 1;
        int height = 1;
        CSelectDevDlg::ParseSize(c.text, width, height);
        EXPECT_EQ(width, c.width) << '"' << c.text << '"';
        EXPECT_EQ(height, c.height) << '"' << c.text << '"';
    }
}

}  // namespace
