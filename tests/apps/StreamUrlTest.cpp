#include "apps/camclock/sources/StreamUrl.h"

#include <gtest/gtest.h>

namespace camclock::app {
namespace {

TEST(StreamUrl, ReadsHostPortAndPath) {
    const auto url = StreamUrl::Parse("rtsp://cam.example:8554/live/1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->location, "rtsp://cam.example:8554/live/1");
    EXPECT_EQ(url->label, "rtsp://cam.example:8554/live/1");
    EXPECT_EQ(url->user, "");
    EXPECT_EQ(url->password, "");
}

TEST(StreamUrl, TakesCredentialsOutOfTheLocation) {
    const auto url = StreamUrl::Parse("RTSP://admin:s3cret@cam.example/live?channel=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->location, "rtsp://cam.example/live?channel=1");
    EXPECT_EQ(url->user, "admin");
    EXPECT_EQ(url->password, "s3cret");
}

TEST(StreamUrl, LabelHoldsNoQuery) {
    const auto url = StreamUrl::Parse("rtsp://cam.example/live?user=admin&password=s3cret");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->label, "rtsp://cam.example/live");
}

TEST(StreamUrl, PasswordMayHoldAtSignsColonsAndEscapes) {
    const auto url = StreamUrl::Parse("rtsp://ad%40min:a@b:c%2Fd%zz@cam.example/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user, "ad@min");
    EXPECT_EQ(url->password, "a@b:c/d%zz");
    EXPECT_EQ(url->location, "rtsp://cam.example/");
}

TEST(StreamUrl, UserWithoutPassword) {
    const auto url = StreamUrl::Parse("rtsp://admin@cam.example");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user, "admin");
    EXPECT_EQ(url->password, "");
    EXPECT_EQ(url->location, "rtsp://cam.example");
}

TEST(StreamUrl, ReadsIpv6Hosts) {
    EXPECT_TRUE(StreamUrl::Parse("rtsp://[fe80::1]/x"));
    EXPECT_TRUE(StreamUrl::Parse("rtsp://[fe80::1]:554/x"));
    EXPECT_FALSE(StreamUrl::Parse("rtsp://[fe80::1"));
    EXPECT_FALSE(StreamUrl::Parse("rtsp://[]/x"));
    EXPECT_FALSE(StreamUrl::Parse("rtsp://[fe80::1]x/"));
}

TEST(StreamUrl, RefusesWhatIsNoStreamUrl) {
    for (const char* text :
         {"", "cam.example", "http://cam.example/", "rtsp://", "rtsp:///live", "rtsp://:554/x",
          "rtsp://cam.example:/x", "rtsp://cam.example:0/x", "rtsp://cam.example:65536/x",
          "rtsp://cam.example:port/x", "rtsp://cam example/x", "rtsp://admin:pass/word@cam/x",
          "rtsp://user@/x", "rtsp://cam.example/a\nb"})
        EXPECT_FALSE(StreamUrl::Parse(text)) << text;
}

TEST(WithoutSecrets, DropsUserInformationAndQuery) {
    EXPECT_EQ(WithoutSecrets("rtsp://admin:pass/word@cam/x?pw=1"), "rtsp://cam/x");
    EXPECT_EQ(WithoutSecrets("admin:pw@cam"), "cam");
    EXPECT_EQ(WithoutSecrets("rtsp://cam/x"), "rtsp://cam/x");
    EXPECT_EQ(WithoutSecrets(""), "");
}

}  // namespace
}  // namespace camclock::app
