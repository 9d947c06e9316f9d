// The control task as the windows drive it: commands go to the simulator on
// their own thread, results come back through the non-blocking poll, and the
// disk sets follow what the drives report. A fresh simulator per test.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/language.hpp"
#include "app/ultimate/ultimate_ui_state.hpp"
#include "infra/ultimate/http_drive_access.hpp"
#include "infra/ultimate/ultimate_control_task.hpp"
#include "infra/worker_hooks.hpp"
#include "platform/crash_log.hpp"
#include "support/fresh_process.hpp"
#include "support/message_words.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"

using namespace varnwick;
using varnwick::test::UltimateSimulator;

namespace {

// Creates the missing parent folders first, since an ofstream does not make them. Binary mode
// keeps the bytes exactly as given on platforms that translate line ends.
void write_control_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Flattens the notice variant into one string that a test can compare. The unconfirmed power-off
// carries no text here, so it gets a marker in angle brackets; an empty notice gives "".
std::string notice_text(const UltimateNotice& n) {
    if (const auto* t = std::get_if<UltimateNoticeText>(&n)) return word(t->text);
    if (std::holds_alternative<UltimatePowerOffUnconfirmed>(n)) return "<unconfirmed>";
    return "";
}

// The simulator serves storage_ as the device's own disk, so one file has two names:
// "/Games/game.prg" to the device and local("Games/game.prg") to this process. Tests start a
// command with run(), which returns once the poll has emptied state_.task, and then read state_,
// sets_ and the simulator's log or state.
class UltimateControl : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once; googletest then skips the test body but still calls
    // TearDown. The order matters: the client needs the host and port of a running simulator, and
    // the endpoint needs the client.
    void SetUp() override {
        set_language(Language::English);
        ultimate_set_drive_access(ultimate_http_drive_access());
        auto started = UltimateSimulator::start(storage_.path());
        ASSERT_TRUE(started) << "the simulator did not start";
        sim_.emplace(std::move(*started));
        auto c = ultimate_client_new(sim_->host(), sim_->port(), "");
        ASSERT_TRUE(c.ok()) << c.error();
        // Two ports are in play: 21 belongs to the FTP server entry that disk-set URLs are matched
        // against, while the HTTP commands go to the simulator's own port.
        endpoint_ = UltimateEndpoint{RemoteServer{"u", "127.0.0.1", 21, RemoteProtocol::Ftp}, "Desk", *c, sim_->port()};
        state_.devices = {endpoint_};
        state_.selected = 0;
        write_control_file(std::filesystem::path(storage_.path()) / "Games/game.prg", std::string("\x01\x08\x0b\x08", 4));
        write_control_file(std::filesystem::path(storage_.path()) / "Games/cart.crt", "C64 CARTRIDGE   ");
        write_control_file(std::filesystem::path(storage_.path()) / "Music/tune.sid", "PSID");
        // The images have identical contents, so the tests tell them apart by the file name that
        // the drive reports.
        for (const char* d : {"disk1.d64", "disk2.d64", "disk3.d64", "other.d64"})
            write_control_file(std::filesystem::path(storage_.path()) / "Games/Set" / d, std::string(174848, '\0'));
    }
    // One test switches to Russian, and the language outlives the fixture, so it is put back for
    // whatever test runs next.
    void TearDown() override { set_language(Language::English); }

    // Polls as the window does, once per "frame", until the task is gone.
    void wait_for_result() {
        // The deadline turns a lost result into a test failure instead of a hang. A steady clock
        // keeps it unaffected by changes to the system time.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (state_.task && std::chrono::steady_clock::now() < give_up) {
            ultimate_poll_control_task(state_, sets_);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // ASSERT returns from this helper alone. The calling test carries on after the failure is
        // recorded, so later lines there may still run.
        ASSERT_FALSE(state_.task) << "no result arrived";
    }
    // Needs a selected device and a free task slot; otherwise the start is dropped and the ASSERT
    // on state_.task fails.
    void run(UltimateCommand command) {
        ultimate_start_control_task(state_, repaint_, std::move(command));
        ASSERT_TRUE(state_.task);
        wait_for_result();
    }
    // Lists what the commands themselves sent, in log order, as "METHOD target", for example "PUT
    // /v1/machine:reset".
    std::vector<std::string> device_targets() {
        std::vector<std::string> t;
        for (const auto& e : sim_->log()) {
            // The target includes the query. The first three comparisons are exact, so
            // "/v1/drives/a:mount?..." is kept although "/v1/drives" is skipped. The configs test
            // is a prefix match: "/v1/configs/C64..." goes, while the joystick setting under
            // "/v1/configs/U64%20Specific%20Settings" stays.
            const std::string target = e["target"].get<std::string>();
            // The snapshot after every command is the same four reads.
            if (target == "/v1/drives" || target == "/v1/info" || target == "/v1/version" ||
                target.rfind("/v1/configs/C64", 0) == 0)
                continue;
            t.push_back(e["method"].get<std::string>() + " " + target);
        }
        return t;
    }
    std::string local(const std::string& relative) { return (std::filesystem::path(storage_.path()) / relative).string(); }

    // Declared before sim_ because members are destroyed in reverse order: the folder must outlive
    // the simulator that serves files from it.
    test::TempFolder storage_{"ultimate-control"};
    // Optional because the simulator is started in SetUp, where a failure can be reported, and not
    // while the fixture is constructed.
    std::optional<UltimateSimulator> sim_;
    UltimateEndpoint endpoint_;
    UltimateUiState state_;
    // Handed to each poll, which updates the sets when a result arrives: a mount can add one, and
    // a new drive report can make one inactive.
    std::vector<DiskSet> sets_;
    RepaintNotifier repaint_;
};

TEST_F(UltimateControl, RefreshReadsTheRowsTheDeviceReports) {
    // Sets the cartridge entry alone. The drive, info and version values checked below are what
    // the simulator starts with.
    sim_->set_state({{"configs", {{"C64 and Cartridge Settings", {{"Cartridge", {{"current", "Action Replay"}}}}}}}});
    // A stale notice is planted so that the monostate check below proves that a refresh clears it.
    state_.notice = UltimateNoticeText{Message::outside("old")};
    run(UltimateRefresh{});
    EXPECT_FALSE(state_.error);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state_.notice));
    ASSERT_TRUE(state_.status);
    const UltimateStatus& s = *state_.status;
    ASSERT_TRUE(s.version.ok());
    EXPECT_EQ(s.version->version, "0.1");
    ASSERT_TRUE(s.info.ok());
    EXPECT_EQ(s.info->product, "Ultimate 64");
    EXPECT_EQ(s.info->firmware_version, "3.12");
    ASSERT_TRUE(s.cartridge.ok());
    // Two layers: the outer result says whether the read worked, the inner optional whether a
    // cartridge name was reported.
    EXPECT_EQ(*s.cartridge, std::optional<std::string>("Action Replay"));
    ASSERT_TRUE(s.drives.ok());
    // The list holds just the two disk drives. The IEC device (bus 11) and the printer (bus 4)
    // come back in fields of their own.
    ASSERT_EQ(s.drives->drives.size(), 2u);
    EXPECT_TRUE(s.drives->drives[0].enabled);
    EXPECT_EQ(s.drives->drives[0].bus_id, std::optional<std::uint8_t>(8));
    EXPECT_FALSE(s.drives->drives[1].enabled);
    ASSERT_TRUE(s.drives->iec);
    EXPECT_EQ(s.drives->iec->bus_id, std::optional<std::uint8_t>(11));
    EXPECT_EQ(s.drives->iec->partitions.size(), 1u);
    EXPECT_EQ(s.drives->printer_enabled, std::optional<bool>(false));
    EXPECT_EQ(s.drives->printer_bus_id, std::optional<std::uint8_t>(4));
}

TEST_F(UltimateControl, EachCommandSendsItsRequestAndReportsItsText) {
    // Drive B is disabled in the simulator's start state, and the table below mounts a disk in it,
    // so both drives are enabled and emptied first.
    sim_->set_state({{"drives", nlohmann::json::array({{{"a", {{"enabled", true}, {"bus_id", 8}, {"image_file", ""}, {"image_path", ""}}}},
                                                       {{"b", {{"enabled", true}, {"bus_id", 9}, {"image_file", ""}, {"image_path", ""}}}}})}});
    struct Case {
        UltimateCommand command;
        std::string request;  // method and target as the simulator logged it
        std::string notice;
        // Whether a status must be present afterwards. False also means that the status left by
        // the previous command has been cleared.
        bool snapshot;
    };
    // A device file is named in the query of a PUT, with "/" escaped as %2F; a local file is
    // uploaded with a POST that has no query. For the mounts, the last flag picks the mode: false
    // gives readonly, true gives readwrite. The order matters, because the eject must follow the
    // mount in drive B for the checks after the loop.
    const std::vector<Case> cases{
        {UltimateSendFile{UltimateDeviceFile{"/Games/game.prg"}, UltimateTarget::RunProgram, false},
         "PUT /v1/runners:run_prg?file=%2FGames%2Fgame.prg", "Program started", true},
        {UltimateSendFile{UltimateLocalFile{local("Games/game.prg")}, UltimateTarget::RunProgram, false},
         "POST /v1/runners:run_prg", "Program started", true},
        {UltimateSendFile{UltimateDeviceFile{"/Games/cart.crt"}, UltimateTarget::RunCartridge, false},
         "PUT /v1/runners:run_crt?file=%2FGames%2Fcart.crt", "Cartridge started", true},
        {UltimateSendFile{UltimateLocalFile{local("Games/cart.crt")}, UltimateTarget::RunCartridge, false},
         "POST /v1/runners:run_crt", "Cartridge started", true},
        {UltimateSendFile{UltimateDeviceFile{"/Music/tune.sid"}, UltimateTarget::PlaySid, false},
         "PUT /v1/runners:sidplay?file=%2FMusic%2Ftune.sid", "SID playback started", true},
        {UltimateSid{SidControl::NextSubtune}, "POST /v1/machine:input", "", false},
        {UltimateSendFile{UltimateDeviceFile{"/Games/Set/disk1.d64"}, UltimateTarget::MountDriveA, false},
         "PUT /v1/drives/a:mount?type=d64&mode=readonly&image=%2FGames%2FSet%2Fdisk1.d64", "Disk mounted in Drive A",
         true},
        {UltimateSendFile{UltimateDeviceFile{"/Games/Set/disk2.d64"}, UltimateTarget::MountDriveB, true},
         "PUT /v1/drives/b:mount?type=d64&mode=readwrite&image=%2FGames%2FSet%2Fdisk2.d64", "Disk mounted in Drive B",
         true},
        {UltimateEject{UltimateDrive::B}, "PUT /v1/drives/b:remove", "Drive B ejected", true},
        {UltimateMachine{MachineAction::Reset}, "PUT /v1/machine:reset", "C64 reset command accepted.", true},
        {UltimateMachine{MachineAction::Reboot}, "PUT /v1/machine:reboot", "C64 reboot command accepted.", true},
        {UltimateMachine{MachineAction::MenuButton}, "PUT /v1/machine:menu_button", "Ultimate menu button pressed.",
         true},
        {UltimateSwapJoysticks{"Swapped"}, "PUT /v1/configs/U64%20Specific%20Settings/Joystick%20Swapper?value=Swapped",
         "Joystick ports: Swapped", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Without this, a request logged by an earlier case could satisfy the search below.
        sim_->clear_log();
        run(c.command);
        // The streamed part is evaluated only when the check fails, which is when the error holds
        // a value, so the dereference is valid.
        EXPECT_FALSE(state_.error) << *state_.error;
        EXPECT_EQ(notice_text(state_.notice), c.notice);
        EXPECT_EQ(state_.status.has_value(), c.snapshot);
        const auto sent = device_targets();
        // Searches the list instead of comparing it whole, so additional requests sent by a
        // command do not fail the case.
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.request), sent.end()) << fmt::format("{}", fmt::join(sent, ", "));
    }
    // Disk 1 is still in drive A, read-only, after the reset and reboot that followed its mount;
    // drive B is empty because of the eject.
    const auto drives = sim_->state()["drives"];
    EXPECT_EQ(drives[0]["a"]["image_file"], "disk1.d64");
    EXPECT_EQ(drives[0]["a"]["mode"], "readonly");
    EXPECT_EQ(drives[1]["b"]["image_file"], "");
}

// Freeze to CRT runs the capture on the control thread: a refused program
// says why, the test cartridge's program is saved as a cartridge file.
TEST_F(UltimateControl, FreezeToCrtSavesTheCartridgeOrSaysWhyNot) {
    const std::string crt = local("frozen.crt");
    // No program has been started on the simulated C64 yet, so the capture is refused, and no file
    // may be left at the target path.
    run(UltimateFreezeToCrt{crt});
    ASSERT_TRUE(state_.error);
    EXPECT_FALSE(std::filesystem::exists(crt));

    // Goes straight to the simulator's own control path, not through the task, to start the
    // program that can be frozen.
    sim_->request("POST", "/sim/c64/start");
    run(UltimateFreezeToCrt{crt});
    EXPECT_FALSE(state_.error) << *state_.error;
    EXPECT_EQ(notice_text(state_.notice), "Freeze cartridge saved to " + crt);
    EXPECT_EQ(std::filesystem::file_size(crt), 73936u);
}

TEST_F(UltimateControl, PowerOffEndsWithoutASnapshotWhateverItsOutcome) {
    // The simulator switches off before it answers.
    run(UltimateMachine{MachineAction::PowerOff});
    // The connection ends without a reply, which is the expected course of a power-off. It
    // therefore becomes the unconfirmed notice and not an error.
    EXPECT_FALSE(state_.error);
    EXPECT_EQ(notice_text(state_.notice), "<unconfirmed>");
    EXPECT_FALSE(state_.status);
    EXPECT_EQ(sim_->state()["powered"], false);

    // The fault supplies a complete reply with status 200 and an empty error list, which is the
    // confirmed outcome.
    sim_->add_fault({{"path", "/v1/machine:poweroff"}, {"kind", "raw"}, {"status", 200}, {"body", "{\"errors\":[]}"}});
    run(UltimateMachine{MachineAction::PowerOff});
    EXPECT_EQ(notice_text(state_.notice), "C64 power-off command accepted.");
    EXPECT_FALSE(state_.status);

    // A reply that does arrive and reports a failure is a real error, unlike the missing reply
    // above. The snapshot is left out here too.
    sim_->add_fault({{"path", "/v1/machine:poweroff"}, {"kind", "raw"}, {"status", 500}, {"body", "{\"errors\":[\"Busy\"]}"}});
    run(UltimateMachine{MachineAction::PowerOff});
    EXPECT_TRUE(state_.error);
    EXPECT_FALSE(state_.status);
}

TEST_F(UltimateControl, ASecondCommandWhileOneRunsNeverReachesTheDevice) {
    // Holding back the reply for two seconds keeps the first command running while the poll and
    // the second start happen.
    sim_->add_fault({{"path", "/v1/machine:reset"}, {"kind", "delay_head"}, {"seconds", 2}});
    ultimate_start_control_task(state_, repaint_, UltimateMachine{MachineAction::Reset});
    ASSERT_TRUE(state_.task);
    // The poll comes back while the device is still silent.
    ultimate_poll_control_task(state_, sets_);
    EXPECT_TRUE(state_.task);
    EXPECT_TRUE(ultimate_state_busy(state_));
    // The second command is dropped, not queued: the wait ends with the reset's own notice, and
    // the exact log comparison below would show a menu button request sent in the meantime.
    ultimate_start_control_task(state_, repaint_, UltimateMachine{MachineAction::MenuButton});
    wait_for_result();
    EXPECT_EQ(notice_text(state_.notice), "C64 reset command accepted.");
    EXPECT_EQ(device_targets(), std::vector<std::string>{"PUT /v1/machine:reset"});
    EXPECT_EQ(sim_->state()["menu_open"], false);
}

TEST_F(UltimateControl, ADeviceThatStopsAnsweringFailsTheCommandAndTheNextOneWorks) {
    sim_->add_fault({{"path", "/v1/machine:reset"}, {"kind", "drop"}});
    // Four drops use up the four snapshot reads that follow the failed reset, so the refresh
    // further down meets no fault.
    sim_->add_fault({{"path", "/v1/"}, {"kind", "drop"}, {"times", 4}});
    run(UltimateMachine{MachineAction::Reset});
    ASSERT_TRUE(state_.error);
    EXPECT_NE(state_.error->find("Ultimate HTTP request failed"), std::string::npos) << *state_.error;
    // The status exists even when its reads failed, because each part carries its own result. Code
    // that uses it must check ok() on the part it needs.
    ASSERT_TRUE(state_.status);
    EXPECT_FALSE(state_.status->drives.ok());
    EXPECT_FALSE(state_.status->version.ok());

    run(UltimateRefresh{});
    EXPECT_FALSE(state_.error);
    ASSERT_TRUE(state_.status);
    EXPECT_TRUE(state_.status->drives.ok());
    EXPECT_TRUE(state_.status->version.ok());
}

TEST_F(UltimateControl, ACommandWithoutASelectedDeviceIsDropped) {
    state_.selected.reset();
    // Calls the start directly because run() would fail on the missing task.
    ultimate_start_control_task(state_, repaint_, UltimateRefresh{});
    EXPECT_FALSE(state_.task);
}

TEST_F(UltimateControl, AWorkerThatEndsWithoutAResultIsReportedAndFreesTheSlot) {
    // No thread is involved: the test holds the sending end itself and so decides when the worker
    // seems to end.
    auto channel = make_channel<UltimateActionResult>();
    state_.task = UltimateControlTask{std::move(channel.receiver), DriveChangeNone{}, true};
    ultimate_poll_control_task(state_, sets_);
    EXPECT_TRUE(state_.task);
    // Dropping the sender closes the channel. The poll must tell an open, empty channel, which
    // means keep waiting, from a closed one, which means that no result can come.
    channel.sender.reset();
    ultimate_poll_control_task(state_, sets_);
    EXPECT_FALSE(state_.task);
    EXPECT_EQ(state_.error, std::optional<std::string>("The Ultimate worker stopped"));
    // The next command proves that the slot is free again, and its notice follows the language now
    // set.
    set_language(Language::Russian);
    run(UltimateEject{UltimateDrive::A});
    EXPECT_EQ(notice_text(state_.notice), "Дисковод A: диск извлечён");
}

TEST_F(UltimateControl, ADiskSetStepsThroughItsImagesAndGoesInactiveWhenTheDriveChanges) {
    const RemoteServer ftp{"u", "127.0.0.1", 21, RemoteProtocol::Ftp};
    auto pending = disk_set_build({"ftp://u@127.0.0.1/Games/Set/disk1.d64", "ftp://u@127.0.0.1/Games/Set/disk2.d64",
                                   "ftp://u@127.0.0.1/Games/Set/disk3.d64"},
                                  ftp);
    ASSERT_TRUE(pending);
    state_.pending_disk_set = *pending;
    // The first-mount check below reads the drives from state_.status, so a snapshot has to exist
    // before it.
    run(UltimateRefresh{});
    auto first = disk_set_first_mount(*state_.pending_disk_set, endpoint_.client.get(), &*state_.status, sets_);
    ASSERT_TRUE(first.allowed) << word(first.line.value_or(Message()));
    EXPECT_FALSE(first.expected);
    // A successful mount of the pending set's first image moves the set into sets_ and clears
    // pending_disk_set.
    run(UltimateMountDeviceImage{state_.pending_disk_set->images[0], first.expected, state_.pending_disk_set->drive});
    EXPECT_FALSE(state_.error) << *state_.error;
    EXPECT_FALSE(state_.pending_disk_set);
    ASSERT_EQ(sets_.size(), 1u);

    // Reads the status anew at each call, since every command in this test replaces the snapshot.
    auto drive_a = [&] { return state_.status->drives->drives.at(0); };
    // At "Disk 1 of 3" the step mounts disk2, at "Disk 2 of 3" it mounts disk3. Each step passes
    // on the image that navigation expects to find in the drive.
    for (const char* expected_text : {"Disk 1 of 3", "Disk 2 of 3"}) {
        const DiskSetNavigation nav = disk_set_navigation(sets_[0], drive_a());
        EXPECT_EQ(word(nav.text), expected_text);
        ASSERT_TRUE(nav.next);
        run(UltimateMountDeviceImage{nav.next->path, nav.next->expected, nav.next->drive});
        EXPECT_FALSE(state_.error) << *state_.error;
    }
    DiskSetNavigation last = disk_set_navigation(sets_[0], drive_a());
    EXPECT_EQ(word(last.text), "Disk 3 of 3");
    // The set does not wrap around: the last disk offers a way back but none forward.
    EXPECT_FALSE(last.next);
    EXPECT_TRUE(last.previous);
    EXPECT_EQ(sim_->state()["drives"][0]["a"]["image_file"], "disk3.d64");

    // Someone changes the disk on the device itself.
    sim_->set_state({{"drives", nlohmann::json::array({{{"a", {{"enabled", true}, {"bus_id", 8}, {"image_file", "other.d64"},
                                                                {"image_path", "/Games/Set/"}}}}})}});
    // The change is noticed when a new snapshot arrives. The set then loses its position but stays
    // in the list with its three images.
    run(UltimateRefresh{});
    EXPECT_FALSE(sets_[0].position);
    last = disk_set_navigation(sets_[0], drive_a());
    EXPECT_EQ(word(last.text), "Disk set (3) is inactive.");
    EXPECT_FALSE(last.previous);
    EXPECT_FALSE(last.next);
    EXPECT_FALSE(last.first);
}

TEST_F(UltimateControl, AMountRefusedBecauseTheDiskChangedLeavesTheSetInactive) {
    // Position 0 claims that disk1 is in drive A, while the simulator is then told that the drive
    // holds other.d64.
    sets_.push_back(DiskSet{std::size_t{0}, {"/Games/Set/disk1.d64", "/Games/Set/disk2.d64"}, endpoint_.client,
                            UltimateDrive::A});
    sim_->set_state({{"drives", nlohmann::json::array({{{"a", {{"enabled", true}, {"bus_id", 8}, {"image_file", "other.d64"},
                                                                {"image_path", "/Games/Set/"}}}}})}});
    // The second argument is the image that must still be in the drive. It names disk1, the drive
    // reports other.d64, so the mount is refused and the disk in the drive stays.
    run(UltimateMountDeviceImage{"/Games/Set/disk2.d64", std::string("/Games/Set/disk1.d64"), UltimateDrive::A});
    EXPECT_TRUE(state_.error);
    EXPECT_FALSE(sets_[0].position);
    EXPECT_EQ(sim_->state()["drives"][0]["a"]["image_file"], "other.d64");
}

}  // namespace

namespace {

// A fault inside the control thread is not swallowed: it goes to the crash
// log, and the thread ends without a result, which the poll reports.
TEST(UltimateControlFault, DISABLED_GoesToTheCrashLogAndEndsWithoutAResult) {
    set_language(Language::English);
    test::TempFolder folder("control-fault");
    const std::string log = folder.path() + "/crash.log";
    // The crash log and the hooks apply to the whole process, which is why the test below runs
    // this case in a process of its own.
    install_crash_log(log);
    install_worker_hooks();
    UltimateUiState state;
    auto channel = make_channel<UltimateActionResult>();
    state.task = UltimateControlTask{std::move(channel.receiver), DriveChangeNone{}, true};
    // The sender is moved into the thread's callable, so it is the last one and is destroyed with
    // the thread. That closes the channel for the poll.
    std::thread body([sender = std::move(channel.sender)] {
        // Stays false, so the thread ends because of the throw and not because of a stop request.
        const std::atomic<bool> stop{false};
        const UltimateCommandRun faulty = [](const UltimateEndpoint&, const UltimateCommand&,
                                             const std::atomic<bool>&) -> UltimateActionResult {
            throw std::runtime_error("the reply never ended");
        };
        // The exception has to be caught inside this call: one that left the thread's function
        // would end the process through std::terminate.
        ultimate_control_task_main(UltimateEndpoint{}, UltimateRefresh{}, stop, {}, faulty, sender);
    });
    // After the join the channel is already closed, so a single poll is enough and no waiting loop
    // is needed.
    body.join();
    std::vector<DiskSet> sets;
    ultimate_poll_control_task(state, sets);
    EXPECT_FALSE(state.task);
    EXPECT_EQ(state.error, std::optional<std::string>("The Ultimate worker stopped"));
    std::ifstream in(log);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("fault in thread ultimate-control:\nthe reply never ended"), std::string::npos) << written;
}

// The DISABLED_ prefix keeps the case above out of a normal run; here it is run by its full name
// in a fresh process, whose output is shown on failure.
TEST(UltimateControlFault, ReachesTheCrashLog) {
    std::string out;
    EXPECT_TRUE(test::case_passes_alone("UltimateControlFault.DISABLED_GoesToTheCrashLogAndEndsWithoutAResult", "", out))
        << out;
}

}  // namespace
