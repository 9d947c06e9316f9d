// The keyring library and GLib are not linked but opened on first use. Each
// case runs in a fresh copy of this test program (a library, once loaded,
// stays for the process), with the libraries it lacks shadowed by broken
// files found first: the case's DISABLED_ half is the body, run by the other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "domain/language.hpp"
#include "library_sonames.hpp"
#include "platform/secret_store.hpp"
#include "platform/shell_apps.hpp"
#include "support/fresh_process.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/" + library) != std::string::npos;
}

// One desktop entry for text files in a folder of its own, and a session bus
// address where no bus listens, so that no keyring outside the test is asked.
class FreshProcess {
public:
    FreshProcess() {
        std::filesystem::create_directories(folder_.path() + "/data/applications");
        std::ofstream(folder_.path() + "/data/applications/editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\nMimeType=text/plain;\n";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_.path() + "/no-bus").c_str(), 1);
    }
    std::vector<platform::DesktopApp> text_apps() const {
        return platform::apps_for_type("text/plain", {{}, {folder_.path() + "/data"}});
    }

private:
    test::TempFolder folder_{"glib-libraries"};
};

const std::string kTarget = "Varnwick:ftp://anna@host.example";

// Nothing of them is loaded at start; GLib comes with the first desktop
// entry read, the keyring library with the first keyring call.
TEST(GLibLibraries, DISABLED_OpenOnFirstUse) {
    EXPECT_FALSE(mapped(VARNWICK_SONAME_GLIB));
    EXPECT_FALSE(mapped(VARNWICK_SONAME_SECRET));
    FreshProcess process;
    EXPECT_EQ(process.text_apps().size(), 1u);
    EXPECT_TRUE(mapped(VARNWICK_SONAME_GLIB));
    EXPECT_FALSE(mapped(VARNWICK_SONAME_SECRET));
    EXPECT_TRUE(credential_lookup(kTarget).failure.has_value());
    EXPECT_TRUE(mapped(VARNWICK_SONAME_SECRET));
}

// Without the keyring library every keyring call fails with a reason that
// names it, in the interface language; desktop entries still read.
TEST(GLibLibraries, DISABLED_KeyringLibraryMissing) {
    FreshProcess process;
    const std::string reason = std::string("the library ") + VARNWICK_SONAME_SECRET + " could not be loaded";
    const auto english = [](const std::optional<Message>& m) { return m ? word(Language::English, *m) : ""; };
    const SecretLookup lookup = credential_lookup(kTarget);
    EXPECT_FALSE(lookup.secret.has_value());
    EXPECT_EQ(english(lookup.failure).rfind(reason, 0), 0u) << english(lookup.failure);
    EXPECT_EQ(english(credential_write(kTarget, "anna", "secret")).rfind(reason, 0), 0u);
    EXPECT_EQ(english(credential_delete(kTarget)).rfind(reason, 0), 0u);
    const std::optional<Message> again = credential_lookup(kTarget).failure;
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(word(Language::Russian, *again)
                  .rfind(std::string("не удалось загрузить библиотеку ") + VARNWICK_SONAME_SECRET, 0),
              0u);
    EXPECT_EQ(process.text_apps().size(), 1u);
}

// Without GLib a keyring call is a failure (not "no secret stored"), no
// application is offered, and no command line is split.
TEST(GLibLibraries, DISABLED_GLibMissing) {
    FreshProcess process;
    const SecretLookup lookup = credential_lookup(kTarget);
    EXPECT_FALSE(lookup.secret.has_value());
    EXPECT_TRUE(lookup.failure.has_value());
    EXPECT_TRUE(credential_write(kTarget, "anna", "secret").has_value());
    EXPECT_TRUE(credential_delete(kTarget).has_value());
    EXPECT_TRUE(process.text_apps().empty());
    platform::DesktopApp app;
    app.id = "editor.desktop";
    app.exec = "editor %f";
    EXPECT_FALSE(platform::app_exec_argvs(app, {"/a file"}).ok());
}

// A keyring that cannot be asked says why in the program's words; the
// number a keyring error carries is no system error and is not shown.
TEST(GLibLibraries, DISABLED_KeyringFailureSaysWhatHappened) {
    const char* expected = std::getenv("VARNWICK_EXPECTED_FAILURE");
    ASSERT_NE(expected, nullptr);
    const SecretLookup lookup = credential_lookup(kTarget);
    EXPECT_FALSE(lookup.secret.has_value());
    ASSERT_TRUE(lookup.failure.has_value());
    const std::string failure = word(Language::English, *lookup.failure);
    EXPECT_NE(failure.find(expected), std::string::npos) << failure;
    EXPECT_EQ(failure.find("os error"), std::string::npos) << failure;
}

// Runs one DISABLED_ test of this suite in a fresh process whose library
// search finds a broken file under each name in `shadowed` first; true when
// it passed.
bool passes_alone(const std::string& name, const std::vector<std::string>& shadowed, std::string& out) {
    test::TempFolder libraries{"shadowed-libraries"};
    for (const std::string& library : shadowed) std::ofstream(libraries.path() + "/" + library) << "not a library";
    return test::case_passes_alone("GLibLibraries." + name, "LD_LIBRARY_PATH='" + libraries.path() + "'", out);
}

TEST(GLibLibraries, OpenOnFirstUseAndMissingOnesFailAsTheCallersExpect) {
    const std::vector<std::string> glib = {VARNWICK_SONAME_SECRET, VARNWICK_SONAME_GIO, VARNWICK_SONAME_GOBJECT,
                                           VARNWICK_SONAME_GLIB};
    const struct {
        std::string test;
        std::vector<std::string> shadowed;
    } cases[] = {
        {"DISABLED_OpenOnFirstUse", {}},
        {"DISABLED_KeyringLibraryMissing", {VARNWICK_SONAME_SECRET}},
        {"DISABLED_GLibMissing", glib},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(passes_alone(c.test, c.shadowed, out)) << c.test << ":\n" << out;
    }
}

TEST(GLibLibraries, KeyringFailuresSayWhatHappened) {
    test::TempFolder folder{"keyring-failures"};
    // A bus of its own without any service to start: nobody owns the keyring's name.
    const std::string socket = folder.path() + "/bus";
    std::ofstream(folder.path() + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:path=" << socket
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    const std::string started = [&] {
        std::string out;
        FILE* f = ::popen(("dbus-daemon --fork --print-pid --config-file='" + folder.path() + "/bus.conf'").c_str(),
                          "r");
        char buf[64];
        while (f != nullptr && ::fgets(buf, sizeof buf, f) != nullptr) out += buf;
        if (f != nullptr) ::pclose(f);
        return out;
    }();
    const pid_t bus = static_cast<pid_t>(std::atoi(started.c_str()));
    ASSERT_GT(bus, 0) << started;
    const struct {
        std::string address, expected;
    } cases[] = {
        {"unix:path=" + folder.path() + "/no-bus", "message bus cannot be reached: "},
        {"unix:path=" + socket, "no keyring service runs in this session"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(test::case_passes_alone("GLibLibraries.DISABLED_KeyringFailureSaysWhatHappened",
                                            "DBUS_SESSION_BUS_ADDRESS='" + c.address + "' VARNWICK_EXPECTED_FAILURE='" +
                                                c.expected + "'",
                                            out))
            << c.address << ":\n"
            << out;
    }
    ::kill(bus, SIGTERM);
}

}  // namespace
}  // namespace varnwick
