// An application's view of camclock.dll: public headers only, linked against the DLL alone.

#include <winsock2.h>  // before log4cpp's headers, which include windows.h

#include <windows.h>

#include <camclock/BinaryStreamParser.h>
#include <camclock/MP4VESParser.h>
#include <camclock/MediaPacketQueue.h>
#include <camclock/MediaPacketStruct.h>
#include <camclock/ParameterSetParser.h>
#include <camclock/TimeFilter.h>
#include <camclock/TimeFilterInstance.h>
#include <camclock/Utilities.h>

#include "support/CapturingAppender.h"
#include "support/TemporaryDirectory.h"
#include "windows/VersionResource.h"

#include <gtest/gtest.h>
#include <log4cpp/Category.hh>
#include <tlhelp32.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using camclock::Ticks;
using camclock::TimePoint;
using camclock::test::CapturingAppender;
using camclock::test::TemporaryDirectory;
using std::chrono::milliseconds;

constexpr std::uint32_t kSecondsFrom1900To1970 = 2'208'988'800U;

/// The threads of this process.
int ThreadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

/// The bytes of a file, line ends as they stand.
std::string BytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::shared_ptr<camclock::SyncPoint> ReportAt(std::uint32_t seconds, std::uint32_t rtp) {
    auto report = std::make_shared<camclock::SyncPoint>();
    report->SyncNTPmsw = kSecondsFrom1900To1970 + seconds;
    report->SyncRTP = rtp;
    return report;
}

std::shared_ptr<camclock::TimingData> PacketAt(std::uint32_t rtp, TimePoint TOR_host) {
    auto packet = std::make_shared<camclock::TimingData>();
    packet->RTP_ts = rtp;
    packet->RTPFreq = 90'000;
    packet->TOR_host = TOR_host;
    return packet;
}

TEST(Dll, CarriesTheVersionOfTheHeaderAsItsResource) {
    camclock::test::ExpectVersionResource("camclock.dll");
}

TEST(Dll, KeepsOneClockForTheProcess) {
    camclock::Utilities& clock = camclock::Utilities::getInstance();
    EXPECT_EQ(&clock, &camclock::Utilities::getInstance());

    const TimePoint base{Ticks(17'000'000'000'000'000)};
    clock.ResetTime(base, camclock::Utilities::GetCounter());
    const TimePoint now = clock.GetTime();
    EXPECT_GE(now, base);
    EXPECT_LT(now, base + std::chrono::minutes(2));
    clock.AnchorToSystemClock();
}

TEST(Dll, CountsWithThePerformanceCounter) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(camclock::Utilities::GetCounterFrequency(), frequency.QuadPart);

    LARGE_INTEGER before;
    LARGE_INTEGER after;
    QueryPerformanceCounter(&before);
    const std::int64_t count = camclock::Utilities::GetCounter();
    QueryPerformanceCounter(&after);
    EXPECT_LE(before.QuadPart, count);
    EXPECT_LE(count, after.QuadPart);
}

TEST(Dll, TakesAndReturnsStandardStrings) {
    std::string protocol;
    std::string host;
    std::string path;
    std::string query;
    camclock::Utilities::SplitURL(
        "RTSP://user:secret@Gate3:554/live/main?profile=a-rather-long-name-of-a-profile", protocol, host,
        path, query);
    EXPECT_EQ(protocol, "rtsp");
    EXPECT_EQ(host, "gate3");
    EXPECT_EQ(path, "/live/main");
    EXPECT_EQ(query, "profile=a-rather-long-name-of-a-profile");
    EXPECT_EQ(camclock::Utilities::GetHostFromUrl("rtsp://Gate3/"), "gate3");
}

TEST(Dll, FiltersAStream) {
    camclock::TimeFilter camera("Gate 3: ");
    const auto stream = camera.CreateNewTimeFilter();
    stream->SetStreamId("gate3-main");
    EXPECT_EQ(stream->GetStreamId(), "gate3-main");
    stream->DoTimeFiltering(true);
    camera.SetD(milliseconds(250));

    stream->UpdateSyncInfo(ReportAt(1'000'000'000, 0));
    // Captured one second after the report on a camera that is 250 ms behind, received 40 ms later.
    const TimePoint TOC_host = TimePoint(std::chrono::seconds(1'000'000'001)) + milliseconds(250);
    stream->UpdateTiming(PacketAt(90'000, TOC_host + milliseconds(40)), camclock::MediaPacket::kFrameI);

    EXPECT_EQ(stream->GetCurrentTOC_Host(), TOC_host);
    EXPECT_EQ(stream->GetCurrentEstimationQuality(), camclock::MediaPacket::kTrustGood);
}

TEST(Dll, SharesTheLogCategoriesWithTheApplication) {
    const CapturingAppender appender(log4cpp::Category::getInstance("RTSP.TimeFilter"));
    { const camclock::TimeFilter camera("Gate 3: "); }
    EXPECT_EQ(appender.Direct(),
              (std::vector<std::string>{"Gate 3: TimeFilter::TimeFilter", "Gate 3: TimeFilter::~TimeFilter",
                                        "Gate 3: TimeFilter::CloseTimeProbing",
                                        "Gate 3: Waiting for probe tasks to finish",
                                        "Gate 3: Done waiting for probe tasks"}));
}

TEST(Dll, EndsItsThreadsWithTheirOwners) {
    { const camclock::TimeFilter warmUp; }
    const TemporaryDirectory directory;
    const int before = ThreadCount();
    {
        camclock::TimeFilter camera;
        camera.EnableTimeLogging(directory.Name());
        const auto first = camera.CreateNewTimeFilter();
        const auto second = camera.CreateNewTimeFilter();
        EXPECT_EQ(ThreadCount(), before + 5);  // the workers of four logs, and the tick
    }
    EXPECT_EQ(ThreadCount(), before);
}

TEST(Dll, ReleasesWhatTheApplicationAllocated) {
    const auto report = ReportAt(1'000'000'000, 0);
    int released = 0;
    {
        camclock::TimeFilter camera;
        auto stream = camera.CreateNewTimeFilter();
        stream->UpdateSyncInfo(report);
        EXPECT_EQ(report.use_count(), 2);
        stream->UpdateTiming(
            std::shared_ptr<camclock::TimingData>(new camclock::TimingData(*PacketAt(0, TimePoint{})),
                                                  [&released](const camclock::TimingData* data) {
                                                      ++released;
                                                      delete data;
                                                  }),
            camclock::MediaPacket::kFrameP);
        EXPECT_EQ(released, 0);

        const std::weak_ptr<camclock::TimeFilterInstance> observed = stream;
        stream.reset();  // made in the DLL, given up here
        EXPECT_TRUE(observed.expired());
    }
    EXPECT_EQ(released, 1);
    EXPECT_EQ(report.use_count(), 1);
}

TEST(Dll, PassesPacketsThroughAQueue) {
    camclock::MediaPacketQueue queue(1);
    const auto first = std::make_shared<camclock::MediaPacketStruct>();
    const auto second = std::make_shared<camclock::MediaPacketStruct>();
    EXPECT_TRUE(queue.EnqueuePacket(first));
    EXPECT_TRUE(queue.EnqueuePacket(second));
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(queue.DequeueNextPacket(), second);
    EXPECT_EQ(queue.DequeueNextPacket(), nullptr);
}

/// A parser of the application's own, on top of the exported bit reader.
class FlagReader : public camclock::BinaryStreamParser {
public:
    unsigned int ReadCode() { return _ReadExponentialGolombCode(); }
    bool AtEnd() const { return endOfData_; }
};

TEST(Dll, LendsItsBitReaderAsABaseClass) {
    std::vector<unsigned char> bytes{0b1'010'011'0, 0b0100'0000};
    const auto reader = std::make_unique<FlagReader>();
    reader->InitParser(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_EQ(reader->ReadCode(), 0U);
    EXPECT_EQ(reader->ReadCode(), 1U);
    EXPECT_EQ(reader->ReadCode(), 2U);
    EXPECT_EQ(reader->ReadCode(), 3U);
    EXPECT_FALSE(reader->AtEnd());
}

TEST(Dll, ReadsParameterSets) {
    camclock::ParameterSetParser parser;
    std::string sprops = "Z0IAHtoFB+Q=";  // Baseline profile, level 3.0, 20 by 15 macroblocks
    parser.SetSpropsString(sprops);
    const camclock::ParameterSetParser copy = parser;
    EXPECT_TRUE(copy.GetSPS().valid);
    EXPECT_EQ(copy.GetSPS().profile_idc, 66U);
    unsigned int width = 0;
    unsigned int height = 0;
    parser.GetImageSize(width, height);
    EXPECT_EQ(width, 320U);
    EXPECT_EQ(height, 240U);
}

TEST(Dll, ReadsVisualHeaders) {
    camclock::MP4VESParser parser;
    std::string configuration = "000001B0F5";
    EXPECT_TRUE(parser.TryParseString(configuration));
    EXPECT_EQ(parser.GetVisualObjectSequence().profile_and_level_indication, 0xF5U);
    bool valid = true;
    EXPECT_EQ(parser.GetPixelFormat(valid), camclock::MediaPacket::kPixel420);
    EXPECT_FALSE(valid);
}

TEST(Dll, LetsTheApplicationsExceptionsThrough) {
    camclock::TimeFilter camera;
    camera.AssignShutdownHandler([] { throw std::runtime_error("the application's own"); });
    try {
        camera.ShutDown();
        FAIL() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the application's own");
    }
}

TEST(Dll, WritesTheTimingLogBehindABackslashAndWithTheLineEndsOfTextFiles) {
    const TemporaryDirectory directory;
    const std::string file = directory.Name() + "\\timinglog0.txt";
    {
        camclock::TimeFilter camera;
        camera.EnableTimeLogging(directory.Name());
        const auto stream = camera.CreateNewTimeFilter();
        stream->UpdateSyncInfo(ReportAt(1'000'000'000, 0));
        // What is queued at the end is dropped: rows are added until a first full buffer has reached the
        // file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (std::uint32_t rtp = 0; BytesOf(file).empty() && std::chrono::steady_clock::now() < deadline;
             rtp += 3'600)
            stream->UpdateTiming(PacketAt(rtp, TimePoint(std::chrono::seconds(1'000'000'100))),
                                 camclock::MediaPacket::kFrameP);
    }
    const std::string bytes = BytesOf(file);
    EXPECT_NE(bytes.find("]] Logging time filter states.: \r\nStreamID: SSRC,RTP,"), std::string::npos)
        << bytes.substr(0, 200);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), ", \r\n");
}

}  // namespace
