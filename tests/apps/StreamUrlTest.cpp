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

TEST(StreamUrl, TellsTheHostWhateverStandsBehindIt) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* label;
    };
    for (const Case& c : {
             Case{"rtsp://cam/a@b", "cam", 554, "rtsp://cam/a@b"},
             {"rtsp://u:p@cam:8554/a@b", "cam", 8'554, "rtsp://cam:8554/a@b"},
             {"rtsp://cam?token=x@y/z", "cam", 554, "rtsp://cam"},
             {"rtsp://cam/live?token=rtsp://other/", "cam", 554, "rtsp://cam/live"},
             {"rtsp://a@b@cam/x", "cam", 554, "rtsp://cam/x"},
             {"rtsp://[2001:db8::7]:8554/x", "2001:db8::7", 8'554, "rtsp://[2001:db8::7]:8554/x"},
             {"rtsps://cam/x", "cam", 322, "rtsps://cam/x"},
             {"rtsp://cam/x#part", "cam", 554, "rtsp://cam/x"},
             {"rtsp://cam/user=admin&password=s3cret_channel=1", "cam", 554, "rtsp://cam/user=admin&..."},
         }) {
        const auto url = StreamUrl::Parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->PortOrDefault(), c.port) << c.text;
        EXPECT_EQ(url->label, c.label) << c.text;
    }
    EXPECT_TRUE(StreamUrl::Parse("rtsp://[2001:db8::7]/x")->ipv6);
    EXPECT_FALSE(StreamUrl::Parse("rtsp://cam/[x]")->ipv6);
}

TEST(StreamUrl, GivesRtspsItsOwnPort) {
    EXPECT_EQ(StreamUrl::Parse("rtsps://u:p@cam/x?y")->location, "rtsps://cam:322/x?y");
    EXPECT_EQ(StreamUrl::Parse("rtsps://cam:7441/x")->location, "rtsps://cam:7441/x");
}

TEST(StreamUrl, RefusesAPasswordWhoseHashIsNotEscaped) {
    EXPECT_FALSE(StreamUrl::Parse("rtsp://admin:12#34@cam/x"));
}

TEST(WithoutSecrets, DropsUserInformationAndQuery) {
    EXPECT_EQ(StreamUrl::WithoutSecrets("rtsp://admin:pass/word@cam/x?pw=1"), "rtsp://cam/x");
    EXPECT_EQ(StreamUrl::WithoutSecrets("admin:pw@cam"), "cam");
    EXPECT_EQ(StreamUrl::WithoutSecrets("rtsp://cam/x"), "rtsp://cam/x");
    EXPECT_EQ(StreamUrl::WithoutSecrets(""), "");
}

}  // namespace
}  // namespace camclock::app
