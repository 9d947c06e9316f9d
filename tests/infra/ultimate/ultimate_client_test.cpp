/*
 * Runs the Ultimate HTTP client against a simulated device and checks both what the caller gets
 * back and what went over the wire. The fixture lends each test a client and a simulator; a test
 * patches the simulator's state or plants a fault, calls one of the request functions, then
 * compares the result and the simulator's request log. Error texts are compared in English through
 * a helper. Tables of cases cover building a client, judging replies and naming timeouts. Some
 * tests instead open raw sockets, or start their own simulator, to get a refusing, silent or
 * password-protected device.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "infra/ultimate/freeze_capture.hpp"
#include "infra/ultimate/mounted_paths.hpp"
#include "infra/ultimate/ultimate_client.hpp"
#include "infra/ultimate/ultimate_media_send.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "support/language_check.hpp"
#include "support/message_words.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator_suite.hpp"

using namespace varnwick;
using varnwick::test::UltimateSimulator;

namespace {

// One row of client input. A single expected string serves both outcomes, so a row that should
// fail but builds a client shows the unexpected URL in the test output.
struct ClientBuildCase {
    std::string host;
    std::uint16_t port;
    std::string password;
    std::string expected;  // the base URL, or the failure text
};

class UltimateClientBuild : public ::testing::TestWithParam<ClientBuildCase> {};

// Building a client sends nothing, so these rows need no device: the host is normalised or refused
// from its text alone.
TEST_P(UltimateClientBuild, GivesTheBaseUrlOrTheText) {
    const auto& c = GetParam();
    auto client = ultimate_client_new(c.host, c.port, c.password);
    EXPECT_EQ(client.ok() ? (*client)->base_url() : test::english(client.error()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UltimateClientBuild,
    ::testing::Values(ClientBuildCase{" 192.168.1.64\t", 80, "", "http://192.168.1.64:80/v1"},
                      ClientBuildCase{"fe80::0:0:1", 80, "", "http://[fe80::1]:80/v1"},
                      ClientBuildCase{"[fe80::0:0:1]", 6464, "", "http://[fe80::1]:6464/v1"},
                      ClientBuildCase{"::FFFF:192.168.1.1", 80, "", "http://[::ffff:192.168.1.1]:80/v1"},
                      ClientBuildCase{"[c64]", 80, "", "Enter a device hostname or IP address."},
                      ClientBuildCase{"c64_u.local", 80, "", "http://c64_u.local:80/v1"},
                      ClientBuildCase{"c64 u", 80, "", "Enter a device hostname or IP address."},
                      ClientBuildCase{"c64/../x", 80, "", "Enter a device hostname or IP address."},
                      ClientBuildCase{"ультимейт", 80, "", "Enter a device hostname or IP address."},
                      ClientBuildCase{"", 0, "", "Enter an HTTP port between 1 and 65535."},
                      ClientBuildCase{"\u3000", 80, "", "Enter a device hostname or IP address."},
                      ClientBuildCase{"c64", 80, "a\tb пароль", "http://c64:80/v1"},
                      ClientBuildCase{"c64", 80, "a\nb", "The network password contains an invalid HTTP header character."},
                      ClientBuildCase{"c64", 80, "a\rX-Other: 1", "The network password contains an invalid HTTP header character."},
                      ClientBuildCase{"c64", 80, "a\x7f", "The network password contains an invalid HTTP header character."}));

// One simulator for the whole suite: starting it costs more than most cases.
class UltimateDevice : public test::SimulatorSuite {
protected:
    void SetUp() override {
        SimulatorSuite::SetUp();
        if (HasFatalFailure()) return;
    }
    // Sends a PUT without a body straight through the client and returns the raw outcome, so a
    // test can hand it to the reply reader itself. The path is given without the version prefix:
    // "machine:reset" reaches the device as /v1/machine:reset.
    UltimateHttpOutcome put(const std::string& path) {
        UltimateHttpRequest r;
        r.method = UltimateHttpRequest::Method::Put;
        r.path = path;
        return client_->perform(r);
    }
    // Flattens the request log into "METHOD target" strings in the order of arrival. Tests compare
    // the whole list, so an extra, missing or repeated request fails them; they count on the log
    // being empty when they start.
    std::vector<std::string> targets() {
        std::vector<std::string> t;
        for (const auto& e : sim_->log()) t.push_back(e["method"].get<std::string>() + " " + e["target"].get<std::string>());
        return t;
    }

};

TEST_F(UltimateDevice, ReadsVersionInfoAndDriveSummary) {
    auto version = ultimate_get_version(*client_);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version->version, "0.1");
    auto info = ultimate_get_info(*client_);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->product, "Ultimate 64");
    EXPECT_EQ(info->core_version, "1.45");

    // Four entries go in, but only A and B count as drives; the IEC drive and the printer are
    // reported in fields of their own. B carries nothing but its enabled flag, and its absent
    // image path must read as an empty string, not as an error.
    sim_->set_state({{"drives", nlohmann::json::parse(R"([
        {"a":{"enabled":true,"bus_id":8,"image_file":"GAME.D64","image_path":"/Usb0/games/"}},
        {"b":{"enabled":false}},
        {"IEC Drive":{"enabled":true,"bus_id":11,"partitions":[{"id":0,"path":"/Usb0/"}]}},
        {"Printer Emulation":{"enabled":true,"bus_id":4}}])")}});
    auto status = ultimate_get_drive_status(*client_);
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_EQ(status->drives.size(), 2u);
    EXPECT_EQ(status->drives[0].image_file, "GAME.D64");
    EXPECT_EQ(status->drives[0].drive, UltimateDrive::A);
    EXPECT_EQ(status->drives[1].image_path, "");
    EXPECT_EQ(status->drives[1].drive, UltimateDrive::B);
    ASSERT_TRUE(status->iec);
    EXPECT_EQ(status->iec->partitions.at(0).path, "/Usb0/");
    EXPECT_EQ(status->printer_enabled, true);
    EXPECT_EQ(status->printer_bus_id, 4);

    // A printer entry that does not read hides the printer state alone; an
    // IEC entry with a null partition list hides the IEC drive alone.
    sim_->set_state({{"drives", nlohmann::json::parse(R"([
        {"a":{"enabled":true}},{"softiec":{"partitions":null}},{"printer":{"enabled":"yes"}}])")}});
    status = ultimate_get_drive_status(*client_);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->drives.size(), 1u);
    EXPECT_FALSE(status->iec);
    EXPECT_FALSE(status->printer_enabled);

    // Unlike a bad printer or IEC entry, a floppy drive without its enabled flag fails the whole
    // status, and the text names the missing field.
    sim_->set_state({{"drives", nlohmann::json::parse(R"([{"a":{"bus_id":8}}])")}});
    EXPECT_EQ(test::english(ultimate_get_drive_status(*client_).error()), "Invalid Ultimate response: missing field `enabled`");
}

TEST_F(UltimateDevice, ConfigurationItemsAndJoystickSwap) {
    auto joystick = ultimate_get_joystick_setting(*client_);
    ASSERT_TRUE(joystick.ok()) << joystick.error();
    EXPECT_EQ(joystick->current, "Normal");
    EXPECT_EQ(joystick->values.size(), 4u);

    // No configured cartridge is a valid answer: the call succeeds and holds an empty optional.
    // That is why the value below is dereferenced twice, once for the result and once for the
    // optional.
    auto none = ultimate_get_cartridge_setting(*client_);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(*none);
    sim_->set_state({{"configs", {{"C64 and Cartridge Settings", {{"Cartridge", {{"current", "Action Replay"}}}}}}}});
    EXPECT_EQ(**ultimate_get_cartridge_setting(*client_), "Action Replay");
    // A number where a name is expected is an error, and must not be taken for "no cartridge".
    sim_->set_state({{"configs", {{"C64 and Cartridge Settings", {{"Cartridge", {{"current", 0}}}}}}}});
    EXPECT_EQ(test::english(ultimate_get_cartridge_setting(*client_).error()),
              "The Ultimate did not report the configured cartridge setting.");

    // Modes are matched exactly: "normal" fails although the device itself reports "Normal".
    for (const char* bad : {"normal", "WASD Port 3", ""})
        EXPECT_EQ(test::english(ultimate_set_joystick_swap(*client_, bad).error()), "Unknown joystick mode.") << bad;
    ASSERT_TRUE(ultimate_set_joystick_swap(*client_, "WASD Port 2").ok());
    EXPECT_EQ(targets().back(), "PUT /v1/configs/U64%20Specific%20Settings/Joystick%20Swapper?value=WASD%20Port%202");
    // The log also holds the reads made above, so only the PUT lines are counted. One PUT in total
    // means that the three refused modes stopped before the network.
    auto sent = targets();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& t) { return t.rfind("PUT", 0) == 0; }), 1)
        << "unknown modes sent nothing";
    EXPECT_EQ(sim_->state()["configs"]["U64 Specific Settings"]["Joystick Swapper"]["current"], "WASD Port 2");

    // Without a list of values there is nothing to choose from, so the setting fails to read
    // instead of coming back with an empty list.
    sim_->set_state({{"configs", {{"U64 Specific Settings", {{"Joystick Swapper", {{"values", nullptr}}}}}}}});
    EXPECT_EQ(test::english(ultimate_get_joystick_setting(*client_).error()), "Joystick port settings are unavailable.");
}

// A planted reply and how it must be judged. The fault has no path here; the test adds it. Rows
// that leave out the kind expect a plain error.
struct ReplyCase {
    nlohmann::json fault;
    std::string message;  // empty: success
    UltimateErrorKind kind = UltimateErrorKind::Plain;
};

// The parameter comes from WithParamInterface and not TestWithParam, because the latter derives
// from testing::Test too and the fixture would then have two Test bases.
class UltimateReplies : public UltimateDevice, public ::testing::WithParamInterface<ReplyCase> {};

// Plants the fault on the reset path, sends one PUT there and judges the outcome with the reader
// alone, without the extra rules of the machine actions. Rows that expect success return before
// the log is counted.
TEST_P(UltimateReplies, JudgesEachReply) {
    const auto& c = GetParam();
    auto fault = c.fault;
    fault["path"] = "/v1/machine:reset";
    sim_->add_fault(fault);
    auto r = ultimate_read_reply(put("machine:reset"));
    if (c.message.empty()) {
        EXPECT_TRUE(r.ok()) << r.error().message;
        return;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(test::english(r.error().message), c.message);
    EXPECT_EQ(r.error().kind, c.kind);
    // No redirect is followed and nothing is sent twice.
    EXPECT_EQ(sim_->log().size(), 1u);
}

using UltKind = UltimateErrorKind;
// Errors listed by the device win over the status: a 403 with ["x"] gives its text, while a 403
// with an empty list gives the access text. Columns count from 1, so in {"errors":[]}x the stray x
// is column 14. A body of 262145 bytes is one over the limit of 262144 and is refused unparsed.
// Replies that stop early, whether empty, cut or dropped, are marked incomplete; complete but
// wrong ones stay plain.
INSTANTIATE_TEST_SUITE_P(
    Faults, UltimateReplies,
    ::testing::Values(
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", R"({"errors":[]})"}}, ""},
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", "{\"errors\":[]}\n\n"}}, ""},
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", R"({"errors":["a","b"]})"}}, "Ultimate (HTTP 200): a; b", UltKind::DeviceErrors},
        ReplyCase{{{"kind", "raw"}, {"status", 403}, {"body", R"({"errors":["x"]})"}}, "Ultimate (HTTP 403): x", UltKind::DeviceErrors},
        ReplyCase{{{"kind", "raw"}, {"status", 403}, {"body", R"({"errors":[]})"}}, "The Ultimate denied access (HTTP 403)."},
        ReplyCase{{{"kind", "raw"}, {"status", 401}, {"body", "no"}}, "The Ultimate denied access (HTTP 401)."},
        ReplyCase{{{"kind", "raw"}, {"status", 404}, {"body", ""}}, "Ultimate returned HTTP 404."},
        ReplyCase{{{"kind", "raw"}, {"status", 302}, {"body", ""}, {"headers", {{"Location", "http://127.0.0.1:1/v1/x"}}}},
                  "Ultimate returned HTTP 302."},
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", ""}},
                  "Invalid Ultimate response: EOF while parsing a value at line 1 column 0", UltKind::IncompleteReply},
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", "{}"}},
                  "Invalid Ultimate response: missing field `errors` at line 1 column 2"},
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", "<html>busy</html>"}},
                  "Invalid Ultimate response: expected value at line 1 column 1"},
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", R"({"errors":[],"errors":["late"]})"}},
                  "Invalid Ultimate response: duplicate field `errors` at line 1 column 21"},
        ReplyCase{{{"kind", "raw"}, {"status", 200}, {"body", "{\"errors\":[]}x"}},
                  "Invalid Ultimate response: trailing characters at line 1 column 14"},
        ReplyCase{{{"kind", "oversize"}, {"size", 262145}},
                  "Cannot read Ultimate response (HTTP 200): the response body is larger than request limit: 262144"},
        // Read whole at the limit: the reader sees all of it.
        ReplyCase{{{"kind", "oversize"}, {"size", 262144}},
                  "Invalid Ultimate response: EOF while parsing a string at line 1 column 262144", UltKind::IncompleteReply},
        ReplyCase{{{"kind", "truncate"}},
                  "Cannot read Ultimate response (HTTP 200): io: unexpected end of data", UltKind::IncompleteReply},
        ReplyCase{{{"kind", "drop"}}, "Ultimate HTTP request failed: io: unexpected end of data", UltKind::IncompleteReply}));

TEST_F(UltimateDevice, CommandLostOnAKeptConnectionIsNotSentAgain) {
    // The version request leaves a connection open; the device then takes
    // the eject and closes without a reply. Resending it could eject a disk
    // the user has mounted meanwhile.
    ASSERT_TRUE(ultimate_get_version(*client_).ok());
    // The fault is planted after the version request, so that the drop hits a connection which has
    // already worked. That is the case where an HTTP library may retry by itself; the log must
    // show the eject once.
    sim_->add_fault({{"path", "/v1/drives/a:remove"}, {"kind", "drop"}});
    auto eject = ultimate_eject(*client_, UltimateDrive::A);
    ASSERT_FALSE(eject.ok()) << "the eject was sent again";
    EXPECT_EQ(test::english(eject.error()), "Ultimate HTTP request failed: io: unexpected end of data");
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /v1/version", "PUT /v1/drives/a:remove"}));
}

TEST_F(UltimateDevice, ProxyFromTheEnvironmentNeverSeesTheRequests) {
    // The password header must reach the device alone; a proxy named in the
    // environment (here one that refuses) is not asked.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    // Nothing is expected to listen on port 1 of the loopback address, so a request that went
    // through the proxy would fail. The no_proxy variables are removed because an exemption for
    // the loopback address would let this test pass without proving anything.
    for (const char* n : names) setenv(n, "http://127.0.0.1:1", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    auto version = ultimate_get_version(*client_);
    auto reset = ultimate_machine_action(*client_, MachineAction::Reset);
    // The environment belongs to the whole process, so the proxy names are taken out again before
    // the results are checked, and later tests do not see them.
    for (const char* n : names) unsetenv(n);
    EXPECT_TRUE(version.ok()) << version.error();
    EXPECT_TRUE(reset.ok()) << reset.error();
}

TEST_F(UltimateDevice, EjectAndMachineActionsKeepTheSidFlagAsTheyShould) {
    sim_->set_state({{"drives", nlohmann::json::parse(R"([{"a":{"enabled":true,"image_file":"X.D64","image_path":"/Usb0/"}}])")}});
    // The flag is set by hand through the reference the client returns, which spares the test from
    // playing a tune first.
    client_->sid_loaded() = true;
    ASSERT_TRUE(ultimate_eject(*client_, UltimateDrive::A).ok());
    EXPECT_TRUE(client_->sid_loaded());
    EXPECT_EQ(sim_->state()["drives"][0]["a"]["image_file"], "");
    ASSERT_TRUE(ultimate_machine_action(*client_, MachineAction::MenuButton).ok());
    EXPECT_TRUE(client_->sid_loaded());
    // The fault answers one request only: this reset gets the 500, and the same call below reaches
    // the simulator's normal handling.
    sim_->add_fault({{"path", "/v1/machine:reset"}, {"kind", "raw"}, {"status", 500}, {"body", ""}});
    EXPECT_EQ(test::english(ultimate_machine_action(*client_, MachineAction::Reset).error()), "Ultimate returned HTTP 500.");
    EXPECT_TRUE(client_->sid_loaded()) << "a failed reset changes nothing";
    auto reset = ultimate_machine_action(*client_, MachineAction::Reset);
    ASSERT_TRUE(reset.ok()) << reset.error();
    // The value of a successful action tells whether it was accepted without a complete reply.
    // This reset was answered in full, so it is false; the power-off tests below expect true.
    EXPECT_FALSE(*reset);
    EXPECT_FALSE(client_->sid_loaded());
    EXPECT_EQ(targets(), (std::vector<std::string>{"PUT /v1/drives/a:remove", "PUT /v1/machine:menu_button",
                                                   "PUT /v1/machine:reset", "PUT /v1/machine:reset"}));
}

// A device that switches off cannot be relied on to finish its reply, so for this one action a
// lost reply counts as success. It still clears the SID flag, as a reset does, and must not be
// sent a second time.
TEST_F(UltimateDevice, PowerOffThatDropsTheConnectionSucceedsWithoutCompleteReply) {
    client_->sid_loaded() = true;
    auto off = ultimate_machine_action(*client_, MachineAction::PowerOff);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_TRUE(*off);
    EXPECT_FALSE(client_->sid_loaded());
    EXPECT_EQ(sim_->state()["powered"], false);
    EXPECT_EQ(targets(), (std::vector<std::string>{"PUT /v1/machine:poweroff"}));
    // The client goes on working after the lost reply.
    EXPECT_TRUE(ultimate_get_version(*client_).ok());
}

TEST_F(UltimateDevice, PowerOffWhoseReplyDoesNotStartInTimeSucceeds) {
    sim_->set_state({{"powered", true}});
    // The simulator holds the head back for 8 seconds, longer than the client waits. Running out
    // of time after the command was sent counts as success for a power off, just like a dropped
    // connection.
    sim_->add_fault({{"path", "/v1/machine:poweroff"}, {"kind", "delay_head"}, {"seconds", 8}});
    auto off = ultimate_machine_action(*client_, MachineAction::PowerOff);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_TRUE(*off);
    EXPECT_EQ(sim_->state()["powered"], true) << "the client stopped waiting before the device acted";
}

// The program closing abandons a device's requests: one that the device
// holds back ends long before the device would answer, and none goes out
// after that.
TEST_F(UltimateDevice, AbandonedRequestsEndBeforeTheDeviceAnswersAndNoneGoesOutAfter) {
    sim_->add_fault({{"path", "/v1/configs"}, {"kind", "delay_head"}, {"seconds", 30}});
    // Written by the reader thread and looked at here only after the join, so it needs no lock.
    std::optional<Result<JoystickSetting, Message>> read;
    std::thread reader([&] { read = ultimate_get_joystick_setting(*client_); });
    // Waits up to 10 seconds, 1000 rounds of 10 ms, until the simulator has logged the request.
    // Abandoning earlier could stop the request before it was sent, and the test would then not
    // cover a request that is already waiting for its answer.
    for (int i = 0; i < 1000 && sim_->log().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sim_->log().size(), 1u) << "the device never got the request";
    const auto abandoned_at = std::chrono::steady_clock::now();
    // Called from this thread while the reader is blocked inside the same client; the call has to
    // wake it.
    client_->abandon_requests();
    reader.join();
    // The device would have answered after 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - abandoned_at, std::chrono::seconds(10));
    ASSERT_TRUE(read && !read->ok());
    EXPECT_EQ(test::english(read->error()), "Ultimate HTTP request failed: abandoned: the program is closing");
    // Abandoning is lasting: a later request on this client fails too, and the log shows that it
    // never reached the device.
    EXPECT_FALSE(ultimate_get_version(*client_).ok());
    EXPECT_EQ(sim_->log().size(), 1u) << "a request went out after the client was abandoned";
}

// Here the connection was never made, so the device cannot have taken the command. That is the
// difference from the lost replies above, and the reason why this power off has to fail.
TEST_F(UltimateDevice, PowerOffToADeviceThatRefusesFails) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the kernel picks a free one; getsockname then reads
    // back which, and ntohs turns it into host order for the client.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);  // bound, never listened: the port refuses
    auto dead = ultimate_client_new("127.0.0.1", ntohs(a.sin_port), "");
    ASSERT_TRUE(dead.ok());
    // The fixture's client is replaced, so the flag set next belongs to the client whose power off
    // fails.
    client_ = *dead;
    client_->sid_loaded() = true;
    EXPECT_EQ(test::english(ultimate_machine_action(*client_, MachineAction::PowerOff).error()),
              "Ultimate HTTP request failed: io: The connection was refused");
    EXPECT_TRUE(client_->sid_loaded()) << "a failed power off keeps the flag";
}

TEST_F(UltimateDevice, DeviceThatNeverAcceptsTimesOutConnecting) {
    // A listener with a full backlog: the kernel drops further connection
    // requests, as a device that is switched off drops them.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // A backlog of 0 leaves next to no room for waiting connections, and nobody calls accept, so
    // the few connections below are enough to fill it.
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect that finds the queue full would otherwise hold up the
        // test itself. The results are ignored: some of these connections are meant to stay
        // unfinished.
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    auto silent = ultimate_client_new("127.0.0.1", ntohs(a.sin_port), "");
    ASSERT_TRUE(silent.ok());
    auto version = ultimate_get_version(**silent);
    // The sockets are closed before the assertion, which leaves the function when it fails. They
    // have to stay open until the version call has returned, or the queue would have room again.
    for (int f : fillers) close(f);
    close(listener);
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(test::english(version.error()), "Ultimate HTTP request failed: timeout: connect");
}

// The simulator's fault kind, which decides the phase that stalls, and the text that must name
// that phase.
struct PhaseCase {
    std::string kind;
    std::string message;
};

class UltimateStreamTimeouts : public UltimateDevice, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(UltimateStreamTimeouts, NamesThePhaseThatTimedOut) {
    // The path is a prefix: it also catches /v1/streams/video:start with its query. Seven seconds
    // is longer than the client waits in either phase.
    sim_->add_fault({{"path", "/v1/streams/"}, {"kind", GetParam().kind}, {"seconds", 7}});
    auto r = ultimate_stream_control(*client_, "video", std::string("127.0.0.1:11000"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(test::english(r.error().message), GetParam().message);
    EXPECT_EQ(r.error().kind, UltimateErrorKind::IncompleteReply);
}

// With the head delayed no status is known yet, so the request itself is said to have failed. With
// the body delayed the status line has arrived, and the text can give HTTP 200.
INSTANTIATE_TEST_SUITE_P(
    Phases, UltimateStreamTimeouts,
    ::testing::Values(PhaseCase{"delay_head", "Ultimate HTTP request failed: timeout: receive response"},
                      PhaseCase{"delay_body", "Cannot read Ultimate response (HTTP 200): timeout: receive body"}));

TEST_F(UltimateDevice, StreamStartAndStopTargets) {
    // A destination starts the stream and nullopt stops it. The colon between address and port
    // goes into the query unencoded.
    ASSERT_TRUE(ultimate_stream_control(*client_, "video", std::string("192.168.1.20:11000")).ok());
    ASSERT_TRUE(ultimate_stream_control(*client_, "video", std::nullopt).ok());
    sim_->add_fault({{"path", "/v1/streams/"}, {"kind", "raw"}, {"status", 404}, {"body", R"({"errors":["no such mode"]})"}});
    auto r = ultimate_stream_control(*client_, "audio", std::nullopt);
    ASSERT_FALSE(r.ok());
    // The error keeps the status and the device's own words apart from the finished message, so a
    // caller can decide by them without parsing text.
    EXPECT_EQ(r.error().status, 404);
    EXPECT_EQ(r.error().errors, (std::vector<std::string>{"no such mode"}));
    EXPECT_EQ(targets(), (std::vector<std::string>{"PUT /v1/streams/video:start?ip=192.168.1.20:11000",
                                                   "PUT /v1/streams/video:stop", "PUT /v1/streams/audio:stop"}));
}

TEST_F(UltimateDevice, MemoryReads) {
    std::string program = "\x01\x08\x0b\x08\x0a\x00\x99\"HI\"\x00\x00\x00";
    // Brings the block to the 256 bytes requested below. The filler is not zero, so a zeroed
    // buffer could not pass for the data.
    program.resize(256, '\xa5');
    sim_->set_memory(0x0801, program);
    auto read = ultimate_read_memory(*client_, 0x0801, 256);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(std::string(read->begin(), read->end()), program);
    // The address goes out as four hex digits without a prefix and the length in decimal: 0x0801
    // and 256 become address=0801&length=256.
    EXPECT_EQ(targets().back(), "GET /v1/machine:readmem?address=0801&length=256");

    // Both ends of the range: a length of 0 succeeds with no bytes, and 65536 from address 0 is
    // the whole 64 KiB in one call.
    auto nothing = ultimate_read_memory(*client_, 0x0000, 0);
    ASSERT_TRUE(nothing.ok()) << nothing.error();
    EXPECT_TRUE(nothing->empty());
    auto whole = ultimate_read_memory(*client_, 0x0000, 65536);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole->size(), 65536u);

    struct Case {
        nlohmann::json fault;
        std::string text;
    };
    // For 256 bytes the reader accepts at most 257, one more than asked, so a reply of 300 hits
    // the limit while one of 255 is reported as incomplete. A wrong status gives the address and
    // the code, and a head delayed by 5 seconds runs into the time limit for the whole request.
    for (const auto& c : {Case{{{"kind", "raw"}, {"status", 200}, {"body", std::string(255, 'x')}}, "Incomplete C64 memory at $0801."},
                          Case{{{"kind", "raw"}, {"status", 200}, {"body", std::string(300, 'x')}},
                               "the response body is larger than request limit: 257"},
                          Case{{{"kind", "raw"}, {"status", 404}, {"body", "{\"errors\":[]}"}},
                               "Cannot read C64 memory at $0801 (HTTP 404)."},
                          Case{{{"kind", "delay_head"}, {"seconds", 5}}, "timeout: global"}}) {
        auto fault = c.fault;
        fault["path"] = "/v1/machine:readmem";
        sim_->add_fault(fault);
        EXPECT_EQ(test::english(ultimate_read_memory(*client_, 0x0801, 256).error()), c.text) << c.fault.dump();
    }
}

TEST_F(UltimateDevice, BrokenSessionStopsCommandsButNotReads) {
    // The exception destroys the guard while the stack unwinds, and that marks the session as
    // broken. A guard released in the normal way would not do this, so the throw has to happen
    // inside the scope where the guard lives.
    try {
        auto guard = ultimate_lock_session(*client_);
        ASSERT_TRUE(guard.ok());
        throw std::runtime_error("worker died");
    } catch (const std::runtime_error&) {
    }
    const std::string interrupted = "The Ultimate media session was interrupted. Reconnect before sending the command.";
    // Commands are refused before anything is sent, because after an interrupted send the state of
    // the device is unknown. Reading changes nothing and stays allowed, so the log holds the
    // version request alone.
    EXPECT_EQ(test::english(ultimate_machine_action(*client_, MachineAction::Reset).error()), interrupted);
    EXPECT_EQ(test::english(ultimate_eject(*client_, UltimateDrive::B).error()), interrupted);
    EXPECT_TRUE(ultimate_get_version(*client_).ok());
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /v1/version"}));
}

// Each way a request can fail reads in the interface language: the device's
// and the libraries' own words only inside quotes.
TEST_F(UltimateDevice, FailuresReadInTheInterfaceLanguage) {
    // Wraps a call so that its fault is planted just before it runs. Everything but the fixture is
    // captured by value, since the wrapper outlives this call. Old faults are cleared first, so
    // one left unused by an earlier case cannot answer this one.
    auto faulted = [this](nlohmann::json fault, std::string path, std::function<Message()> call) {
        return [this, fault, path, call] {
            sim_->clear_faults();
            auto f = fault;
            f["path"] = path;
            sim_->add_fault(f);
            return call();
        };
    };
    auto reset = [this] { return ultimate_machine_action(*client_, MachineAction::Reset).error(); };
    auto memory = [this] { return ultimate_read_memory(*client_, 0x0801, 256).error(); };
    // A port nobody listens on.
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len);
    close(closed);
    // The port was bound and closed without listening, so connecting to it is refused. The last
    // case refers to this client, which therefore has to live until the check at the end.
    auto refusing = ultimate_client_new("127.0.0.1", ntohs(a.sin_port), "");
    ASSERT_TRUE(refusing.ok());
    using J = nlohmann::json;
    const std::string machine = "/v1/machine:reset";
    // Each case holds a function and not a finished message: building the list sends nothing, and
    // a failure arises when the check calls it.
    const std::vector<test::MessageCase> cases = {
        {"other status", faulted(J{{"kind", "raw"}, {"status", 404}, {"body", ""}}, machine, reset)},
        {"denied", faulted(J{{"kind", "raw"}, {"status", 403}, {"body", R"({"errors":[]})"}}, machine, reset)},
        {"device errors",
         faulted(J{{"kind", "raw"}, {"status", 500}, {"body", R"({"errors":["busy now"]})"}}, machine, reset)},
        {"not JSON", faulted(J{{"kind", "raw"}, {"status", 200}, {"body", "<html>busy</html>"}}, machine, reset)},
        {"dropped", faulted(J{{"kind", "drop"}}, machine, reset)},
        {"cut short", faulted(J{{"kind", "truncate"}}, machine, reset)},
        {"too large", faulted(J{{"kind", "oversize"}, {"size", 262145}}, machine, reset)},
        {"memory cut short",
         faulted(J{{"kind", "raw"}, {"status", 200}, {"body", std::string(255, 'x')}}, "/v1/machine:readmem", memory)},
        {"memory refused",
         faulted(J{{"kind", "raw"}, {"status", 404}, {"body", "{\"errors\":[]}"}}, "/v1/machine:readmem", memory)},
        {"bad host", [] { return ultimate_client_new("c64 u", 80, "").error(); }},
        {"port 0", [] { return ultimate_client_new("c64", 0, "").error(); }},
        {"password", [] { return ultimate_client_new("c64", 80, "a\nb").error(); }},
        // Once English in every language.
        {"no SID loaded", [this] { return ultimate_sid_control(*client_, SidControl::Stop).error(); }},
        {"freeze destination", [this] { return freeze_to_crt(*client_, "/tmp/capture.txt").error(); }},
        {"device path", [] { return mounted_split_device_path("/Usb0/a*b.d64").error(); }},
        {"connection refused", [&] { return ultimate_get_version(**refusing).error(); }},
    };
    test::expect_each_in_its_language(cases, {".crt"});
}

TEST(UltimatePassword, SentOnlyAsItsHeaderAndCheckedByTheDevice) {
    test::TempFolder storage("ultimate-password");
    const std::string password = "пароль\tc64";
    // The password is fixed when the simulator starts, so this test runs its own instead of using
    // the shared one.
    auto sim = UltimateSimulator::start(storage.path(), password);
    ASSERT_TRUE(sim.has_value());
    auto right = ultimate_client_new("127.0.0.1", sim->port(), password);
    auto wrong = ultimate_client_new("127.0.0.1", sim->port(), "c64");
    auto none = ultimate_client_new("127.0.0.1", sim->port(), "");
    ASSERT_TRUE(right.ok() && wrong.ok() && none.ok());
    EXPECT_TRUE(ultimate_get_version(**right).ok());
    EXPECT_EQ(test::english(ultimate_get_version(**wrong).error()), "The Ultimate denied access (HTTP 403).");
    EXPECT_EQ(test::english(ultimate_machine_action(**none, MachineAction::Reset).error()), "The Ultimate denied access (HTTP 403).");
    // The part "c64" of the password stands in for the whole: were the password ever put into the
    // URL, it would turn up here.
    EXPECT_EQ((*right)->base_url().find("c64"), std::string::npos);

    auto log = sim->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["password"], password);
    EXPECT_EQ(log[0]["accept"], "application/json");
    // An empty password sends no header at all, which the log shows as null and not as an empty
    // string. The log also holds the two refused requests, hence three entries.
    EXPECT_EQ(log[2]["password"], nullptr);
    // "Accept" comes before "X-Password".
    auto order = log[0]["header_order"].get<std::vector<std::string>>();
    auto accept = std::find(order.begin(), order.end(), "Accept");
    auto pass = std::find(order.begin(), order.end(), "X-Password");
    EXPECT_LT(accept, pass);
}

}  // namespace
