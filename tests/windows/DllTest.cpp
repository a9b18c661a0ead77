// An application's view of camclock.dll: public headers only, linked against the DLL alone.

#include <winsock2.h>  // before log4cpp's headers, which include windows.h

#include <windows.h>

#include <camclock/MediaPacketQueue.h>
#include <camclock/MediaPacketStruct.h>
#include <camclock/TimeFilter.h>
#include <camclock/TimeFilterInstance.h>
#include <camclock/Utilities.h>
#include <camclock/Version.h>

#include <gtest/gtest.h>
#include <log4cpp/Appender.hh>
#include <log4cpp/Category.hh>
#include <tlhelp32.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using camclock::Ticks;
using camclock::TimePoint;
using std::chrono::milliseconds;

constexpr std::uint32_t kSecondsFrom1900To1970 = 2'208'988'800U;

/// Keeps what a log4cpp category hands out.
class KeepingAppender : public log4cpp::Appender {
public:
    explicit KeepingAppender(std::vector<std::string>& lines)
        : log4cpp::Appender("keeping")
        , lines_(lines) {}

    void doAppend(const log4cpp::LoggingEvent& event) override { lines_.push_back(event.message); }
    void close() override {}
    bool reopen() override { return true; }
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout*) override {}
    void setThreshold(log4cpp::Priority::Value) override {}
    log4cpp::Priority::Value getThreshold() override { return log4cpp::Priority::NOTSET; }
    void setFilter(log4cpp::Filter*) override {}
    log4cpp::Filter* getFilter() override { return nullptr; }

private:
    std::vector<std::string>& lines_;
};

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

/// A new empty directory, removed with everything in it at the end.
class ScratchDirectory {
public:
    ScratchDirectory()
        : path_(std::filesystem::temp_directory_path() /
                ("camclock-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount64()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The bytes of a file, line ends as they stand.
std::string BytesOf(const std::filesystem::path& path) {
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
    const HMODULE module = GetModuleHandleA("camclock.dll");
    ASSERT_NE(module, nullptr);
    char path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(module, path, MAX_PATH), 0U);
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeA(path, &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, static_cast<DWORD>(block.size()), block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), CAMCLOCK_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), CAMCLOCK_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), CAMCLOCK_VERSION_PATCH);

    char* text = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_STREQ(text, CAMCLOCK_VERSION_STRING);
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\OriginalFilename",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_STREQ(text, "camclock.dll");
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
    std::vector<std::string> lines;
    log4cpp::Category& category = log4cpp::Category::getInstance("RTSP.TimeFilter");
    category.setPriority(log4cpp::Priority::INFO);
    category.setAdditivity(false);
    KeepingAppender appender(lines);
    category.addAppender(appender);
    { const camclock::TimeFilter camera("Gate 3: "); }
    category.removeAllAppenders();
    category.setPriority(log4cpp::Priority::NOTSET);

    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Gate 3: TimeFilter::TimeFilter", "Gate 3: TimeFilter::~TimeFilter",
                         "Gate 3: TimeFilter::CloseTimeProbing", "Gate 3: Waiting for probe tasks to finish",
                         "Gate 3: Done waiting for probe tasks"}));
}

TEST(Dll, EndsItsThreadsWithTheirOwners) {
    { const camclock::TimeFilter warmUp; }
    const ScratchDirectory directory;
    const int before = ThreadCount();
    {
        camclock::TimeFilter camera;
        camera.EnableTimeLogging(directory.Path().string());
        const auto first = camera.CreateNewTimeFilter();
        const auto second = camera.CreateNewTimeFilter();
        EXPECT_EQ(ThreadCount(), before + 4);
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
    const ScratchDirectory directory;
    const std::string file = directory.Path().string() + "\\timinglog0.txt";
    {
        camclock::TimeFilter camera;
        camera.EnableTimeLogging(directory.Path().string());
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
