// Freeze to CRT against the simulator's 6502 machine running our test
// program: the capture, the restore, the written cartridge started on the
// machine, the refusals before anything is changed, and a device failing at
// each step once the machine has been changed.
#include <nlohmann/json.hpp>

#include "infra/ultimate/freeze_capture.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "infra/ultimate/ultimate_media_send.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using test::UltimateSimulator;

std::string freeze_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned freeze_counter(const std::string& memory) {
    return static_cast<unsigned char>(memory[0]) | (static_cast<unsigned char>(memory[1]) << 8);
}

// One simulator for the suite (a Python process costs about half a second
// to start), met by every case and every row of a table as new: no faults,
// the state it started with, an empty log, the machine paused and its
// counters cleared until run_program starts the program again (which sets
// its vectors, chips and stack itself).
class FreezeCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        storage_ = new test::TempFolder("freeze-storage");
        auto started = UltimateSimulator::start(storage_->path());
        if (started) {
            sim_ = new UltimateSimulator(std::move(*started));
            pristine_ = new nlohmann::json(sim_->state());
        }
    }
    static void TearDownTestSuite() {
        delete pristine_;
        pristine_ = nullptr;
        delete sim_;
        sim_ = nullptr;
        delete storage_;
        storage_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(fresh_device()); }

    bool fresh_device() {
        if (sim_ == nullptr) return false;
        if (sim_->request("GET", "/sim/c64/registers").status == 200) sim_->request("POST", "/sim/c64/pause");
        sim_->clear_faults();
        sim_->set_state(*pristine_);
        sim_->set_memory(0xC100, std::string(5, '\0'));
        sim_->clear_log();
        auto c = ultimate_client_new("127.0.0.1", sim_->port(), "");
        if (!c.ok()) return false;
        client_ = *c;
        return true;
    }

    // Starts a test program and waits until it counts.
    void run_program(std::string_view which = "") {
        sim_->request("POST", which.empty() ? "/sim/c64/start" : "/sim/c64/start?program=" + std::string(which));
        ASSERT_TRUE(wait_for([&] { return counter() > 300; })) << "the test program does not run";
    }
    unsigned frames() const { return static_cast<unsigned char>(sim_->memory(0xC103, 1)[0]); }
    unsigned counter() const { return freeze_counter(sim_->memory(0xC100, 2)); }
    bool counts_on() const {
        const unsigned before = counter();
        return wait_for([&] { return counter() != before; }) && sim_->memory(0xC102, 1)[0] == 0;
    }
    nlohmann::json registers() const { return nlohmann::json::parse(sim_->request("GET", "/sim/c64/registers").body); }

    template <class Check>
    static bool wait_for(Check check, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (check()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> t;
        for (const auto& e : sim_->log()) t.push_back(e["method"].get<std::string>() + " " + e["target"].get<std::string>());
        return t;
    }

    static inline test::TempFolder* storage_ = nullptr;
    static inline UltimateSimulator* sim_ = nullptr;
    static inline nlohmann::json* pristine_ = nullptr;
    test::TempFolder folder_{"freeze"};
    std::shared_ptr<UltimateClient> client_;
};

// Bytes a running program changes by itself: the counters, the border and
// the interrupt frames below the stack pointer.
bool freeze_moves_by_itself(std::size_t address) {
    return (address >= 0xC100 && address <= 0xC103) || (address >= 0x0100 && address <= 0x01F0) ||
           (address >= 0xD000 && address < 0xE000);
}

TEST_F(FreezeCapture, FreezesTheProgramRestoresItAndTheCartridgeResumesIt) {
    run_program();
    const std::string before = sim_->memory(0, 65536);
    const fs::path destination = fs::path(folder_.path()) / "Снимок ☃ 凍結.CRT";
    auto frozen = freeze_to_crt(*client_, destination.string());
    ASSERT_TRUE(frozen.ok()) << frozen.error();

    // The machine is as it was, and the program runs on with its registers.
    const std::string after = sim_->memory(0, 65536);
    for (std::size_t a = 0; a < 65536; ++a) {
        if (freeze_moves_by_itself(a)) continue;
        ASSERT_EQ(before[a], after[a]) << "address " << a;
    }
    EXPECT_TRUE(counts_on());
    const auto r = registers();
    EXPECT_EQ(r["port"], 0x35);
    EXPECT_EQ(r["ddr"], 0x2F);
    EXPECT_EQ(r["raster_compare"], 0x30);
    EXPECT_EQ(r["vic_mask"], 1);
    EXPECT_EQ(r["cia1_mask"], 0);
    EXPECT_EQ(r["cia2_mask"], 0);

    const std::string crt = freeze_file_bytes(destination);
    ASSERT_EQ(crt.size(), 73936u);
    auto bank_ram = [&](std::size_t address) { return crt[80 + 8208 * (1 + address / 8192) + address % 8192]; };
    EXPECT_EQ(crt.substr(80 + 8208 * 4 + 0x1C00, 0xA1), before.substr(0x7C00, 0xA1)) << "the program in bank 4";
    EXPECT_EQ(std::string(1, bank_ram(0xFFFE)), before.substr(0xFFFE, 1));
    const std::string cpu = crt.substr(80 + 0x860, 6);
    EXPECT_EQ(static_cast<unsigned char>(cpu[1]), 0x5A);
    EXPECT_EQ(static_cast<unsigned char>(cpu[2]), 0xA5);
    EXPECT_EQ(static_cast<unsigned char>(cpu[5]), 0x35);
    const unsigned frozen_count = freeze_counter(std::string{bank_ram(0xC100), bank_ram(0xC101)});

    // Started on the machine, the cartridge puts everything back and the
    // counter goes on from where it was frozen.
    sim_->request("POST", "/sim/c64/pause");
    sim_->set_memory(0xC100, std::string("\0\0\0\0", 4));
    sim_->set_memory(0x7C00, std::string(0x100, '\0'));
    auto sent = ultimate_send_file(*client_, UltimateTarget::RunCartridge, false, UltimateLocalFile{destination.string()});
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_TRUE(wait_for([&] { return !registers()["cartridge_on"].get<bool>() && frames() > 2; },
                         std::chrono::seconds(120)))
        << registers().dump();
    EXPECT_GE(counter(), frozen_count);
    EXPECT_TRUE(counts_on());
    EXPECT_EQ(sim_->memory(0x7C00, 0xA1), before.substr(0x7C00, 0xA1));
    EXPECT_EQ(sim_->memory(0x0200, 0x200), crt.substr(80 + 0x200, 0x100) + crt.substr(80 + 0x900, 0x100));
    EXPECT_EQ(registers()["port"], 0x35);
}

TEST_F(FreezeCapture, RefusesBeforeChangingAnything) {
    struct Case {
        const char* name;
        const char* destination;
        std::function<void(UltimateSimulator&)> arrange;
        std::string text;
    };
    const std::string unsupported =
        "Freeze to CRT currently supports the RAM-resident OneLoad64 Wizball and the hardware test cartridge.";
    const Case cases[] = {
        {"dot first", ".crt", nullptr, "Choose a destination with the .crt extension."},
        {"longer", "freeze.crtx", nullptr, "Choose a destination with the .crt extension."},
        {"shorter", "freeze.cr", nullptr, "Choose a destination with the .crt extension."},
        {"no dot", "freeze", nullptr, "Choose a destination with the .crt extension."},
        {"dot in folder", "x.crt/freeze", nullptr, "Choose a destination with the .crt extension."},
        {"menu open", "Freeze.Crt", [](UltimateSimulator& s) { s.set_state({{"menu_open", true}}); },
         "Close the Ultimate menu and start the game before capturing."},
        {"menu check fails", "f.crt",
         [](UltimateSimulator& s) { s.add_fault({{"path", "/v1/machine:menu_screen"}, {"kind", "raw"}, {"status", 500}}); },
         "Cannot check the Ultimate menu (HTTP 500)."},
        {"other program", "f.crt", [](UltimateSimulator& s) { s.set_memory(0x7C7F, "\x04"); }, unsupported},
        {"other marker", "f.crt", [](UltimateSimulator& s) { s.set_memory(0x7C5F, "2"); }, unsupported},
        {"paused", "f.crt", [](UltimateSimulator& s) { s.request("POST", "/sim/c64/pause"); },
         "No active game interrupt detected. Resume the C64 before capturing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fresh_device());
        run_program();
        if (c.arrange) c.arrange(*sim_);
        const std::string before = sim_->memory(0xFD00, 768);
        sim_->clear_log();
        const fs::path destination = fs::path(folder_.path()) / c.destination;
        auto frozen = freeze_to_crt(*client_, destination.string());
        ASSERT_FALSE(frozen.ok());
        EXPECT_EQ(test::english(frozen.error()), c.text);
        for (const auto& t : targets()) EXPECT_EQ(t.find("writemem"), std::string::npos) << t;
        EXPECT_EQ(sim_->memory(0xFD00, 768), before);
        EXPECT_FALSE(fs::exists(destination) && !fs::is_directory(destination));
    }
}

// The device fails once, at one request after the routine was planted: the
// operation fails with that step's text and either leaves the machine as it
// was with the program running, or says that the cleanup is unverified.
TEST_F(FreezeCapture, EveryFailureAfterPlantingRestoresOrSaysSo) {
    struct Case {
        std::string name;
        nlohmann::json fault;
        std::string text;  // a prefix of the expected outcome
    };
    const std::string cleanup = "Could not verify capture cleanup: ";
    std::vector<Case> cases;
    // Every memory write of a capture up to the interrupt pages put back: the
    // three of planting, sixteen page commands, the restore's vectors and
    // its leave command. (A lost write of the pages themselves is tried again.)
    for (int n = 0; n < 21; ++n)
        cases.push_back({"write " + std::to_string(n),
                         {{"path", "/v1/machine:writemem"}, {"kind", "drop"}, {"after", n}}, ""});
    // The device stops answering for good after the n-th memory request:
    // from the planting on nothing can be put back, which must be said.
    for (int n = 6; n < 76; n += 4)
        cases.push_back({"silent after " + std::to_string(n),
                         {{"path", "/v1/machine:"}, {"kind", "drop"}, {"after", n}, {"times", 100000}}, ""});
    cases.push_back({"no answer to the routine head check",
                     {{"path", "/v1/machine:readmem"}, {"query", nlohmann::json::object({{"address", "fe00"}})}, {"kind", "drop"},
                      {"times", 100}},
                     cleanup});
    cases.push_back({"wrong acknowledgement",
                     {{"path", "/v1/machine:readmem"}, {"query", nlohmann::json::object({{"address", "ffd7"}})}, {"kind", "raw"},
                      {"status", 200}, {"body", "\x07"}, {"times", 400}},
                     "The C64 capture routine did not acknowledge the request."});
    cases.push_back({"interrupt pages read back changed",
                     {{"path", "/v1/machine:readmem"}, {"query", nlohmann::json::object({{"address", "fd00"}, {"length", "768"}})},
                      {"kind", "raw"}, {"status", 200}, {"body", std::string(768, '\x01')}, {"times", 3}, {"after", 1}},
                     cleanup + "The original interrupt pages did not read back correctly."});
    cases.push_back({"page copy never done",
                     {{"path", "/v1/machine:readmem"}, {"query", nlohmann::json::object({{"address", "ffd6"}})}, {"kind", "raw"},
                      {"status", 200}, {"body", "\x03"}, {"times", 400}},
                     "The C64 capture routine did not acknowledge the request."});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fresh_device());
        run_program();
        const std::string pages = sim_->memory(0xFD00, 768);
        sim_->add_fault(c.fault);
        const fs::path destination = fs::path(folder_.path()) / "fault.crt";
        auto frozen = freeze_to_crt(*client_, destination.string());
        sim_->clear_faults();
        ASSERT_FALSE(frozen.ok());
        const std::string said = test::english(frozen.error());
        EXPECT_EQ(said.rfind(c.text, 0), 0u) << said;
        EXPECT_FALSE(fs::exists(destination));
        if (said.rfind(cleanup, 0) == 0) {
            EXPECT_NE(said.find("Reset the C64"), std::string::npos);
            continue;
        }
        EXPECT_EQ(sim_->memory(0xFD00, 768), pages) << frozen.error();
        EXPECT_TRUE(counts_on()) << frozen.error();
    }
}

// The program closing asks a running freeze to stop. Wherever that comes,
// the C64 is as it was with the program running, and no file is written;
// before the routine is planted nothing is written to the C64 at all.
TEST_F(FreezeCapture, AStopPutsTheMachineBackAndWritesNoFile) {
    struct Case {
        const char* name;
        nlohmann::json held;  // the request during which the stop comes
        bool planted;
    };
    const auto read_of = [](const char* address, const char* length) {
        return nlohmann::json{{"path", "/v1/machine:readmem"},
                              {"query", nlohmann::json::object({{"address", address}, {"length", length}})},
                              {"kind", "delay_head"},
                              {"seconds", 1}};
    };
    const Case cases[] = {
        {"watching the program run", read_of("c103", "1"), false},
        {"reading the RAM", read_of("0000", "32768"), true},
        {"copying the pages under the I/O area", read_of("fd00", "256"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fresh_device());
        run_program();
        const std::string pages = sim_->memory(0xFD00, 768);
        sim_->add_fault(c.held);
        const std::string held_target = fmt::format("/v1/machine:readmem?address={}&length={}",
                                                    c.held["query"]["address"].get<std::string>(),
                                                    c.held["query"]["length"].get<std::string>());
        std::atomic<bool> stop{false};
        std::thread closing([&] {
            wait_for([&] {
                const auto t = targets();
                return std::find(t.begin(), t.end(), "GET " + held_target) != t.end();
            });
            stop = true;
        });
        const fs::path destination = fs::path(folder_.path()) / "stopped.crt";
        auto frozen = freeze_to_crt(*client_, destination.string(), &stop);
        closing.join();
        sim_->clear_faults();
        ASSERT_FALSE(frozen.ok());
        EXPECT_EQ(test::english(frozen.error()), "Freeze to CRT stopped: the program is closing.");
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_EQ(sim_->memory(0xFD00, 768), pages);
        EXPECT_TRUE(counts_on());
        bool wrote = false;
        for (const auto& t : targets()) wrote = wrote || t.find("writemem") != std::string::npos;
        EXPECT_EQ(wrote, c.planted);
    }
}

// The Wizball path: the NMI hook while the pages are saved, a game muted
// and held by the checkpoint stub while its pages go back, and a cartridge
// that resumes through the stub with the game's timer NMI running again.
TEST_F(FreezeCapture, WizballShapedProgramGoesThroughTheHookAndTheStub) {
    const nlohmann::json pal{{"configs", {{"U64 Specific Settings", {{"System Mode", {{"current", "PAL"}}}}}}}};
    const nlohmann::json ntsc{{"configs", {{"U64 Specific Settings", {{"System Mode", {{"current", "NTSC"}}}}}}}};
    run_program("wizball");
    sim_->set_state(ntsc);
    auto refused = freeze_to_crt(*client_, folder_.path() + "/w.crt");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::english(refused.error()), "Wizball capture requires a PAL C64 video clock.");

    sim_->set_state(pal);
    const auto nmis = [&] { return static_cast<unsigned char>(sim_->memory(0xC104, 1)[0]); };
    // The capture looks for the game's interrupt for a second: on a loaded
    // machine the simulated C64 may take longer than that to run it again
    // after the clock changed back.
    const unsigned nmis_at_pal = nmis();
    ASSERT_TRUE(wait_for([&] { return nmis() != nmis_at_pal; })) << "the game's timer NMI runs in PAL";
    const std::string before = sim_->memory(0, 65536);
    const fs::path destination = fs::path(folder_.path()) / "wizball.crt";
    auto frozen = freeze_to_crt(*client_, destination.string());
    ASSERT_TRUE(frozen.ok()) << frozen.error();
    const std::string after = sim_->memory(0, 65536);
    for (std::size_t a = 0; a < 65536; ++a) {
        // The split index takes turns and the timer NMIs are counted.
        if (freeze_moves_by_itself(a) || a == 0xB1D0 || a == 0xC104) continue;
        ASSERT_EQ(before[a], after[a]) << "address " << a;
    }
    EXPECT_TRUE(counts_on());
    const unsigned nmi_count = nmis();
    EXPECT_TRUE(wait_for([&] { return nmis() != nmi_count; })) << "the timer NMI of the game runs again";
    EXPECT_EQ(registers()["cia2_mask"], 1);

    const std::string crt = freeze_file_bytes(destination);
    ASSERT_EQ(crt.size(), 73936u);
    EXPECT_EQ(static_cast<unsigned char>(crt[80 + 0x866]), 90);
    sim_->request("POST", "/sim/c64/pause");
    sim_->set_memory(0xC100, std::string(5, '\0'));
    auto sent = ultimate_send_file(*client_, UltimateTarget::RunCartridge, false, UltimateLocalFile{destination.string()});
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_TRUE(wait_for([&] { return !registers()["cartridge_on"].get<bool>() && nmis() > 2 && counter() > 0; },
                         std::chrono::seconds(120)))
        << registers().dump();
    EXPECT_TRUE(counts_on());
}

// Killed while the cartridge is being written, the operation leaves no part
// of it under the destination's name: an older file there stays whole.
TEST_F(FreezeCapture, KilledWhileWritingLeavesNoPartialCartridge) {
    run_program();
    const fs::path fresh = fs::path(folder_.path()) / "fresh.crt";
    const fs::path older = fs::path(folder_.path()) / "older.crt";
    const std::string old_bytes = "an older cartridge";
    std::ofstream(older, std::ios::binary) << old_bytes;
    for (const fs::path& destination : {fresh, older}) {
        SCOPED_TRACE(destination.filename().string());
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Dies by SIGKILL the moment the file would grow past 30,000 bytes.
            struct sigaction sa {};
            sa.sa_handler = [](int) { ::raise(SIGKILL); };
            ::sigaction(SIGXFSZ, &sa, nullptr);
            const rlimit limit{30000, 30000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto frozen = freeze_to_crt(*client_, destination.string());
            ::_exit(frozen.ok() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (destination == fresh) {
            EXPECT_FALSE(fs::exists(destination));
        } else {
            EXPECT_EQ(freeze_file_bytes(destination), old_bytes);
        }
        // The machine was put back before the file was written.
        EXPECT_TRUE(counts_on());
    }
    auto frozen = freeze_to_crt(*client_, older.string());
    ASSERT_TRUE(frozen.ok()) << frozen.error();
    EXPECT_EQ(fs::file_size(older), 73936u);
}

}  // namespace
}  // namespace varnwick
