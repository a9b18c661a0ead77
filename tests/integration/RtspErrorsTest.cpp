#include "RunProgram.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace camclock::app::test {
namespace {

/// A listening port of the loopback interface; it accepts connections (the kernel does) and never answers.
class SilentPort {
public:
    SilentPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);  // NOLINT: the sockets interface asks for it
        EXPECT_EQ(bind(socket_, generic, size), 0);
        EXPECT_EQ(listen(socket_, 4), 0);
        EXPECT_EQ(getsockname(socket_, generic, &size), 0);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { Close(); }

    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    void Close() {
        if (socket_ >= 0)
            close(socket_);
        socket_ = -1;
    }
    void AcceptAndClose() const { close(accept(socket_, nullptr, nullptr)); }

    int Number() const { return port_; }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/video"; }

private:
    int socket_ = socket(AF_INET, SOCK_STREAM, 0);
    int port_ = 0;
};

void ExpectFailure(const Outcome& outcome, int exitCode, const std::string& line) {
    EXPECT_EQ(outcome.exitCode, exitCode);
    EXPECT_EQ(outcome.err, line + "\n");
}

TEST(WatchFails, OnABadUrl) {
    ExpectFailure(RunProgram("watch http://user:secret@camera/video"), 3,
                  "camclock: bad URL: http://camera/video; "
                  "write rtsp://host[:port]/path, and %2F for a slash in a password");
}

TEST(WatchFails, OnACommandLineThatCannotBeUnderstood) {
    EXPECT_EQ(RunProgram("watch").exitCode, 2);
    EXPECT_EQ(RunProgram("watch --format xml rtsp://camera/video").exitCode, 2);
    EXPECT_EQ(RunProgram("watch --duration -1 rtsp://camera/video").exitCode, 2);
    ExpectFailure(RunProgram("wach rtsp://camera/video"), 2,
                  "camclock: unknown command or option wach; --help tells what there is");
    ExpectFailure(
        RunProgram("watch --format xml rtsp://camera/video"), 2,
        "camclock: --format: unknown value xml; it takes table, csv or json; --help tells what there is");
    EXPECT_EQ(RunProgram("").exitCode, 2);
}

TEST(WatchFails, WhenNobodyListens) {
    SilentPort port;
    port.Close();
    const Outcome outcome = RunProgram("watch " + port.Url());
    ExpectFailure(outcome, 4,
                  "camclock: " + port.Url() + ": no connection: 127.0.0.1 refuses it at port " +
                      std::to_string(port.Number()) +
                      "; check the port of the URL, and whether RTSP is switched on in the camera");
}

TEST(WatchFails, WhenTheHostClosesTheConnectionUnasked) {
    const SilentPort port;
    auto run = StartProgram("watch " + port.Url());
    port.AcceptAndClose();
    ExpectFailure(run.get(), 4,
                  "camclock: " + port.Url() +
                      ": no connection: the host does not answer as an RTSP server; "
                      "check the host and the port of the URL");
}

TEST(WatchFails, WhenTheCameraNeverAnswers) {
    const SilentPort port;
    const Outcome outcome = RunProgram("watch --connect-timeout 1 " + port.Url());
    ExpectFailure(outcome, 10,
                  "camclock: " + port.Url() +
                      ": time-out: no video arrived within 1000 ms; look whether the camera "
                      "is switched on and its stream enabled");
}

TEST(WatchFails, OnAPathThatTheCameraDoesNotKnow) {
    const TestCamera camera(With(TestCamera::Stream::kH264));
    const Outcome outcome = RunProgram("watch " + camera.Url() + "/nowhere");
    ExpectFailure(
        outcome, 6,
        "camclock: " + camera.Url() +
            "/nowhere: not found: the camera has no stream at this path (RTSP status 404 Not Found); "
            "ask the camera's manual for the path of its video");
}

TEST(WatchFails, WithoutTheRightPassword) {
    CAMCLOCK_REQUIRE_STREAM(TestCamera::Stream::kH264);
    TestCamera::Settings settings = With(TestCamera::Stream::kH264);
    settings.user = "viewer";
    settings.password = "open:sesame/42";
    const TestCamera camera(settings);
    const std::string address = camera.Url().substr(std::string("rtsp://").size());
    const std::string line =
        "camclock: " + camera.Url() +
        ": unauthorised: the camera refuses these credentials (RTSP status 401 Unauthorized); "
        "give them with --user NAME and the password in CAMCLOCK_PASSWORD";
    ExpectFailure(RunProgram("watch " + camera.Url()), 5, line);
    ExpectFailure(RunProgram("watch rtsp://viewer:barley@" + address), 5, line);
    ExpectFailure(RunProgram("watch --user viewer " + camera.Url(), "CAMCLOCK_PASSWORD=barley"), 5, line);

    // The right one, both ways, is let in and never shown.
    const Outcome byUrl =
        RunProgram("watch --verbose --format csv --duration 2 rtsp://viewer:open:sesame%2F42@" + address);
    EXPECT_EQ(byUrl.exitCode, 0) << byUrl.err;
    EXPECT_GT(byUrl.OutLines().size(), 5U);
    const Outcome byUser =
        RunProgram("watch --verbose --format csv --duration 2 --user viewer " + camera.Url(),
                   "CAMCLOCK_PASSWORD=open:sesame/42");
    EXPECT_EQ(byUser.exitCode, 0) << byUser.err;
    EXPECT_GT(byUser.OutLines().size(), 5U);
    for (const std::string& text : {byUrl.out, byUrl.err, byUser.out, byUser.err})
        EXPECT_EQ(text.find("sesame"), std::string::npos) << text;
}

TEST(WatchFails, WithoutVideo) {
    CAMCLOCK_REQUIRE_STREAM(TestCamera::Stream::kAudioOnly);
    const TestCamera camera(With(TestCamera::Stream::kAudioOnly));
    ExpectFailure(RunProgram("watch " + camera.Url()), 7,
                  "camclock: " + camera.Url() +
                      ": no video: the camera describes no video stream at this path; "
                      "ask the camera's manual for the path of its video");
}

class StreamLost : public testing::TestWithParam<const char*> {};

TEST_P(StreamLost, IsToldAndEndsTheWatch) {
    CAMCLOCK_REQUIRE_STREAM(TestCamera::Stream::kH264);
    TestCamera camera(With(TestCamera::Stream::kH264));
    auto run = StartProgram(std::string("watch --duration 30 --transport ") + GetParam() + " --format csv " +
                            camera.Url());
    ASSERT_TRUE(WaitForFrames(camera, 25));
    camera.CloseConnections();
    const Outcome outcome = run.get();
    EXPECT_EQ(outcome.exitCode, 9);
    EXPECT_EQ(outcome.err.find("camclock: " + camera.Url() + ": stream lost: "), 0U) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamLost, testing::Values("udp", "tcp"),
                         [](const auto& tested) { return std::string(tested.param); });

TEST(WatchFails, WhenTheStreamFallsSilent) {
    CAMCLOCK_REQUIRE_STREAM(TestCamera::Stream::kH264);
    TestCamera camera(With(TestCamera::Stream::kH264));
    auto run = StartProgram("watch --duration 30 --packet-timeout 1000 --format csv " + camera.Url());
    ASSERT_TRUE(WaitForFrames(camera, 25));
    camera.FallSilent();
    const Outcome outcome = run.get();
    EXPECT_EQ(outcome.exitCode, 10);
    EXPECT_EQ(
        outcome.err.find("camclock: " + camera.Url() +
                         ": time-out: no packet for too long; look at the camera and the network, allow more "
                         "with --packet-timeout, or use --reconnect\n"),
        0U)
        << outcome.err;
}

// The server's TLS threads outlive the test, and the leak checker stumbles over them at the end of the
// process.
#if !defined(__SANITIZE_ADDRESS__)
TEST(Watch, OverTlsTakesTheCertificateThatItIsToldTo) {
    CAMCLOCK_REQUIRE_STREAM(TestCamera::Stream::kH264);
    const std::string file = testing::TempDir() + "camclock_tls_" + std::to_string(getpid()) + ".pem";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                file + "' -out '" + file + ".crt' 2>/dev/null && cat '" + file + ".crt' >>'" +
                                file + "'";
    if (std::system(command.c_str()) != 0)  // NOLINT: a tool that makes what the test needs
        GTEST_SKIP() << "no openssl that makes a certificate";
    TestCamera::Settings settings = With(TestCamera::Stream::kH264);
    settings.tlsCertificate = file;
    const TestCamera camera(settings);
    const std::string watch = "watch --transport tcp --format csv --duration 3 ";
    const Outcome unknown = RunProgram("watch --transport tcp --format csv --duration 20 " + camera.Url());
    EXPECT_EQ(unknown.exitCode, 4);
    EXPECT_NE(unknown.err.find("TLS certificate is not accepted"), std::string::npos) << unknown.err;
    const Outcome trusted = RunProgram(watch + "--tls-ca '" + file + ".crt' " + camera.Url());
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
    EXPECT_GT(trusted.OutLines().size(), 5U);
    const Outcome any = RunProgram(watch + "--tls-insecure " + camera.Url());
    EXPECT_EQ(any.exitCode, 0) << any.err;
    EXPECT_EQ(RunProgram(watch + "--tls-ca /nowhere.pem " + camera.Url()).exitCode, 2);
    std::remove(file.c_str());
    std::remove((file + ".crt").c_str());
}
#endif

TEST(WatchFails, WhenNothingCanBeWritten) {
    ExpectFailure(
        RunProgram("watch --timing-log /nowhere/at/all rtsp://camera/video"), 11,
        "camclock: cannot write into the directory /nowhere/at/all; create it, or choose another with "
        "--timing-log");
    ExpectFailure(RunProgram("watch --log-file /nowhere/at/all.log rtsp://camera/video"), 11,
                  "camclock: cannot write the log file /nowhere/at/all.log; choose another with --log-file");
}

}  // namespace
}  // namespace camclock::app::test
