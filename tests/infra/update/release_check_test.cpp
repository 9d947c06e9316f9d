// The update check against a real HTTPS peer on 127.0.0.1: what the service
// answers decides the outcome, and every outcome has its text in both
// interface languages.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/worker.hpp"
#include "domain/language.hpp"
#include "infra/update/release_check.hpp"
#include "infra/update/release_check_run.hpp"
#include "infra/update/release_server.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

// One tag against one running version. `newer` matters only where `recognised` is true, so the
// rows with an unrecognised tag just leave it false.
struct VersionCase {
    std::string tag;
    const char* running;
    bool newer;
    bool recognised;
};

TEST(ReleaseRecordJudge, ComparesTheTagNumericallyWithTheRunningVersion) {
    // As text, "0.10.0" sorts before "0.9.0" because '1' is less than '9'; the pairs with 0.10.0
    // on either side pin the numeric order both ways. A tag needs a small v and three numbers with
    // nothing after them. A part of 23 digits is too big for 64 bits and must come out as
    // unrecognised, not as a wrapped number.
    const VersionCase cases[] = {
        {"v0.9.0", "0.8.0", true, true},   {"v0.8.1", "0.8.0", true, true},  {"v1.0.0", "0.8.0", true, true},
        {"v0.10.0", "0.9.0", true, true},  // not a text comparison
        {"v0.8.0", "0.8.0", false, true},  {"v0.7.9", "0.8.0", false, true}, {"v0.8.0", "0.10.0", false, true},
        {"0.9.0", "0.8.0", false, false},  {"V0.9.0", "0.8.0", false, false}, {"v0.9", "0.8.0", false, false},
        {"v0.9.0-rc1", "0.8.0", false, false}, {"v0..9", "0.8.0", false, false}, {"v", "0.8.0", false, false},
        {"v0.9.0 ", "0.8.0", false, false}, {"v99999999999999999999999.0.0", "0.8.0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag + " against " + c.running);
        // The tag goes into the JSON unescaped, which works only while no case contains a quote or
        // a backslash.
        const ReleaseOutcome out = judge_release_record(R"({"tag_name":")" + c.tag + R"("})", c.running);
        if (!c.recognised) {
            const auto* f = std::get_if<ReleaseFailed>(&out);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->failure, ReleaseFailure::UnknownVersion);
        } else if (c.newer) {
            const auto* n = std::get_if<ReleaseNewer>(&out);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->version, c.tag.substr(1));
            // The record here holds nothing but the tag, so the page address has to be built from
            // it: for v0.9.0 the version loses its v and the address keeps it.
            EXPECT_EQ(n->page_url, "https://github.com/varnwick/varnwick/releases/tag/" + c.tag);
        } else {
            EXPECT_TRUE(std::holds_alternative<ReleaseCurrent>(out));
        }
    }
}

TEST(ReleaseRecordJudge, RefusesAnswersThatAreNotARecordWithoutParsingThemDeeply) {
    // 100000 arrays inside one another: a parser that recurses for each bracket could run out of
    // stack here. The last case below nests only 40, so the refusal has to set in at a modest
    // depth too.
    const std::string deep =
        R"({"tag_name":"v0.9.0","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string cases[] = {
        "",
        "<html>rate limited</html>",
        "[]",
        R"({"name":"v0.9.0"})",
        R"({"tag_name":9})",
        R"({"tag_name":"v0.9.0")",  // cut off
        deep,                       // well-formed, but nested past any release record
        R"({"tag_name":"v0.9.0","x":)" + std::string(40, '[') + std::string(40, ']') + "}",
    };
    for (const auto& body : cases) {
        // Only the start of the body, as the deep one is over 200000 characters long.
        SCOPED_TRACE(body.substr(0, 60));
        const ReleaseOutcome out = judge_release_record(body, "0.8.0");
        const auto* f = std::get_if<ReleaseFailed>(&out);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->failure, ReleaseFailure::NotARecord);
    }
    // Brackets inside strings are text, not nesting.
    const std::string quoted = R"({"tag_name":"v0.9.0","body":")" + std::string(100, '[') + R"("})";
    // 100 brackets are more than the 40 refused above, so a depth count that did not skip strings
    // would fail this record.
    EXPECT_TRUE(std::holds_alternative<ReleaseNewer>(judge_release_record(quoted, "0.8.0")));
}

struct ServedCase {
    const char* what;
    std::string path;  // on the test server; empty: the listed address is used as is
    std::string listed_address;
    std::string english;
    std::string russian;
};

// gtest builds the fixture anew for each test, so each has its own server, and its start has
// succeeded or failed by the time SetUp asks.
class ReleaseCheckServed : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.up()) GTEST_SKIP() << "python3 could not serve HTTPS";
        server_.put("newer.json", testing::ReleaseListingServer::record("v0.9.0"));
        server_.put("same.json", testing::ReleaseListingServer::record("v0.8.0"));
        server_.put("older.json", testing::ReleaseListingServer::record("v0.7.2"));
        server_.put("untagged.json", testing::ReleaseListingServer::record("0.9.0"));
        // Cut off after a valid newer tag, so picking the tag out by text search would wrongly
        // report 0.9.0.
        server_.put("malformed.json", "{\"tag_name\": \"v0.9.0\", \"assets\": [");
        // Well-formed and with a newer tag: its size, 10485760 bytes of padding, is the only
        // ground for refusing it.
        server_.put("huge.json", R"({"tag_name":"v0.9.0","pad":")" + std::string(10 * 1024 * 1024, 'x') + "\"}");
    }
    testing::ReleaseListingServer server_;
};

TEST_F(ReleaseCheckServed, EachAnswerOfTheServiceEndsWithItsText) {
    const int closed_port = test::free_tcp_port();
    const ServedCase cases[] = {
        {"newer", "newer.json", "", "Version 0.9.0 is available. Its release page opens in the browser.",
         "Доступна версия 0.9.0. Страница выпуска откроется в браузере."},
        {"redirect within https", "to-https", "", "Version 0.9.0 is available. Its release page opens in the browser.",
         "Доступна версия 0.9.0. Страница выпуска откроется в браузере."},
        {"same", "same.json", "", "Varnwick 0.8.0 is up to date.", "Varnwick 0.8.0 — актуальная версия."},
        {"older", "older.json", "", "Varnwick 0.8.0 is up to date.", "Varnwick 0.8.0 — актуальная версия."},
        {"tag without v", "untagged.json", "", "Unrecognized release version.", "Нераспознанная версия выпуска."},
        {"malformed", "malformed.json", "", "Update check failed: the answer is not a release record",
         "Не удалось проверить обновления: ответ не является записью о выпуске"},
        {"10 MB announced", "huge.json", "", "Update check failed: the answer is too large",
         "Не удалось проверить обновления: ответ слишком велик"},
        {"13 MB unannounced", "unsized-huge", "", "Update check failed: the answer is too large",
         "Не удалось проверить обновления: ответ слишком велик"},
        {"missing", "missing.json", "", "Update check failed: the update service answered with status 404",
         "Не удалось проверить обновления: сервис обновлений ответил с кодом 404"},
        {"redirect to plain HTTP", "to-plain", "",
         "Update check failed: the update service redirected to an unencrypted address",
         "Не удалось проверить обновления: сервис обновлений перенаправил на незашифрованный адрес"},
        {"server down", "", "https://127.0.0.1:" + std::to_string(closed_port) + "/latest",
         "Update check failed: the update service cannot be reached",
         "Не удалось проверить обновления: сервис обновлений недоступен"},
        {"plain HTTP address", "", "http://127.0.0.1:" + std::to_string(closed_port) + "/latest",
         "Update check failed: the update address must begin with https://",
         "Не удалось проверить обновления: адрес обновлений должен начинаться с https://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = c.path.empty() ? c.listed_address : server_.url(c.path);
        const ReleaseOutcome out = check_latest_release(url, "0.8.0", CancelFlag());
        EXPECT_EQ(word(Language::English, release_outcome_text(out, "0.8.0")), c.english);
        EXPECT_EQ(word(Language::Russian, release_outcome_text(out, "0.8.0")), c.russian);
    }
}

TEST_F(ReleaseCheckServed, ASlowServiceIsLeftAtOnceWhenTheCheckIsCancelled) {
    ReleaseCheckRun run(server_.url("slow"), "0.8.0", {});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(run.take().has_value()) << "the slow service has not answered yet";
    run.cancel();
    std::optional<ReleaseOutcome> out;
    // Cancelling only asks the check to stop, so the outcome is polled for: at most 500 rounds of
    // 20 ms, about 10 seconds.
    for (int i = 0; i < 500 && !out; ++i) {
        std::this_thread::sleep_for(20ms);
        out = run.take();
    }
    ASSERT_TRUE(out.has_value()) << "the check still waits for the slow service";
    EXPECT_TRUE(std::holds_alternative<ReleaseCancelled>(*out));
    // A cancelled check has an empty text, so there is nothing to tell the user.
    EXPECT_TRUE(release_outcome_text(*out, "0.8.0").empty());
}

// Dropped while the service has not answered (the window closed), the check
// is not waited for by its owner but ends within the program's exit wait.
TEST_F(ReleaseCheckServed, ADroppedCheckOfASlowServiceEndsWithinTheExitWait) {
    // The count is not limited to this test, so a worker left by an earlier one would be mistaken
    // for the dropped check below.
    ASSERT_EQ(wait_for_background_workers(10s), 0u) << "work of earlier cases still running";
    {
        ReleaseCheckRun run(server_.url("slow"), "0.8.0", {});
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(run.take().has_value()) << "the slow service has not answered yet";
    }
    // Taken after the block has destroyed the run, on which `cancel` was not called. A zero below
    // means no worker is left; the time check tells an early end from one at the bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_background_workers(kExitWaitForWorkers), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kExitWaitForWorkers);
}

TEST(ReleaseCheckCertificate, AServiceWhoseCertificateIsNotTrustedIsRefused) {
    testing::ReleaseListingServer server;
    if (!server.up()) GTEST_SKIP() << "python3 could not serve HTTPS";
    server.put("newer.json", testing::ReleaseListingServer::record("v0.9.0"));
    // The system's store does not know the test's private CA.
    const char* trusted = std::getenv("SSL_CERT_FILE");
    // Copied before setenv, which may make the pointer from getenv invalid.
    const std::string saved = trusted ? trusted : "";
    ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
    // Runs while the other store is in force; the assertions wait until the variable is set again,
    // since a failed ASSERT returns at once and would skip that step.
    const auto out = check_latest_release(server.url("newer.json"), "0.8.0", CancelFlag());
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
    const auto* f = std::get_if<ReleaseFailed>(&out);
    ASSERT_NE(f, nullptr);
    // The same file gives a newer release in the served cases, so only the trust in the CA
    // differs.
    EXPECT_EQ(f->failure, ReleaseFailure::Certificate);
}

}  // namespace
}  // namespace varnwick
