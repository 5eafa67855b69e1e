#include <gtest/gtest.h>

#include "app/StreamSourceSettings.h"
#include "support/CameraTestFiles.h"

namespace {

TEST(SourceList, ReadsUpToTheFirstMissingKeyWithNamesAndRelativePaths) {
    ScopedSettingsFile settings;
    settings.Write(
        "[main]\nfps=8\n[Sources]\nsource0 = clips/door.avi\nname0=Front door\n"
        "source1=rtsp://u:p@cam/live\nsource2=testpattern\nsource4=/never/read.avi\n");
    const auto sources = ReadStreamSources(settings.path());
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].source, settings.dir().Path() + "clips/door.avi");
    EXPECT_EQ(sources[0].name, "Front door");
    EXPECT_EQ(sources[0].kind, StreamKind::kFile);
    EXPECT_EQ(sources[1].source, "rtsp://u:p@cam/live");
    EXPECT_EQ(sources[1].name, "rtsp://cam/live");
    EXPECT_EQ(sources[2].kind, StreamKind::kTestPattern);
    EXPECT_TRUE(ReadStreamSources(settings.dir().File("missing.ini")).empty());
    EXPECT_TRUE(ReadStreamSources("").empty());
}

}  // namespace
