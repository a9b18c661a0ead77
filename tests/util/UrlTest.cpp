#include "support/NamedCases.h"

#include <camclock/Utilities.h>

#include <gtest/gtest.h>

#include <string>

namespace camclock::test {
namespace {

struct UrlCase {
    const char* name;
    const char* url;
    const char* protocol;
    const char* host;
    const char* path;
    const char* query;
};

class SplitUrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SplitUrlTable, GivesTheParts) {
    const UrlCase& c = GetParam();
    std::string protocol;
    std::string host;
    std::string path;
    std::string query;
    Utilities::SplitURL(c.url, protocol, host, path, query);
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(query, c.query);
    EXPECT_EQ(Utilities::GetHostFromUrl(c.url), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    SplitUrl, SplitUrlTable,
    ::testing::Values(
        UrlCase{"EveryPart", "SCHEME://User:Word@HostA:554/path/x?k=v", "scheme", "hosta", "/path/x", "k=v"},
        UrlCase{"SchemeAndHostOnly", "RTSP://HostA", "rtsp", "hosta", "", ""},
        UrlCase{"PortButNoPath", "rtsp://HostA:554", "rtsp", "hosta", "", ""},
        UrlCase{"PathAndQueryKeepTheirCase", "rtsp://h/Path/X?Key=Value", "rtsp", "h", "/Path/X",
                "Key=Value"},
        UrlCase{"UserWithoutPassword", "rtsp://User@HostA/p", "rtsp", "hosta", "/p", ""},
        UrlCase{"SecondAtSignStaysInTheHost", "rtsp://u@v@HostA/p", "rtsp", "v@hosta", "/p", ""},
        UrlCase{"AtSignInThePath", "rtsp://hosta/p@q", "rtsp", "q", "", ""},
        UrlCase{"QueryNeedsAPath", "rtsp://hosta?k=v", "rtsp", "hosta?k=v", "", ""},
        UrlCase{"EmptyQuery", "rtsp://hosta/p?", "rtsp", "hosta", "/p", ""},
        UrlCase{"SecondQuestionMarkBelongsToTheQuery", "rtsp://hosta/p?a?b", "rtsp", "hosta", "/p", "a?b"},
        UrlCase{"SlashOnly", "rtsp://hosta/", "rtsp", "hosta", "/", ""},
        UrlCase{"NothingBehindTheSeparator", "rtsp://", "rtsp", "", "", ""},
        UrlCase{"NothingBeforeTheSeparator", "://hosta/p", "", "hosta", "/p", ""},
        UrlCase{"Empty", "", "", "", "", ""},
        UrlCase{"BytesAbove127", "rt\xC4://h\xC4/p", "rt\xC4", "h\xC4", "/p", ""}),
    CaseName());

TEST(SplitUrl, ColonInThePathEndsTheHost) {
    std::string protocol;
    std::string host;
    std::string path;
    std::string query;
    Utilities::SplitURL("rtsp://hosta/a:b", protocol, host, path, query);
    EXPECT_EQ(protocol, "rtsp");
    EXPECT_EQ(host, "hosta/a");
    EXPECT_EQ(path, "/a:b");
    EXPECT_EQ(query, "");
}

TEST(SplitUrl, WithoutASeparatorAllGoesToTheProtocol) {
    std::string protocol;
    std::string host = "h";
    std::string path = "p";
    std::string query = "q";
    Utilities::SplitURL("HostA/Path?K=V", protocol, host, path, query);
    EXPECT_EQ(protocol, "hosta/path?k=v");
    EXPECT_EQ(host, "h");
    EXPECT_EQ(path, "p");
    EXPECT_EQ(query, "q");
    EXPECT_EQ(Utilities::GetHostFromUrl("HostA/Path?K=V"), "");
}

TEST(SplitUrl, ProtocolAndHostAreAppendedPathAndQueryReplaced) {
    std::string protocol = "P-";
    std::string host = "H-";
    std::string path = "old path";
    std::string query = "old query";
    Utilities::SplitURL("RTSP://HostA", protocol, host, path, query);
    EXPECT_EQ(protocol, "P-rtsp");
    EXPECT_EQ(host, "H-hosta");
    EXPECT_EQ(path, "");
    EXPECT_EQ(query, "");
}

}  // namespace
}  // namespace camclock::test
