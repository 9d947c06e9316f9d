/*
 * Fetches the latest release record with libcurl and decides whether it is newer than the running
 * version. check_latest_release refuses addresses that are not https, runs the transfer with
 * callbacks that enforce the size cap and notice a cancel, and maps transfer errors to a
 * ReleaseFailure. Only a 200 answer reaches judge_release_record, which checks nesting before
 * parsing, then compares version numbers. release_outcome_text turns the resulting variant into a
 * message and needs no network, as does the judging.
 */
#include "infra/update/release_check.hpp"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>


namespace varnwick {
namespace {

using Version = std::array<unsigned long, 3>;

// "1.2.3": three decimal numbers, nothing else.
std::optional<Version> parse_version(std::string_view text) {
    Version v{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Also catches an empty part, so "1..3" and "1.2." fail here.
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v[i]);
        // A number too large for unsigned long is refused, not wrapped round.
        if (ec != std::errc()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (i < 2) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) return std::nullopt;
    return v;
}

// The JSON library parses recursively: a deep answer is refused before it
// gets there.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    // Brackets inside strings do not nest, so strings are tracked, and an escaped quote must not
    // end one: in "a\"[" the bracket is still text.
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 32, the 33rd open bracket ends the scan.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

void curl_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by the two curl callbacks for one transfer; cancel must be set before the transfer
// starts, since on_progress dereferences it unchecked.
struct Download {
    std::string body;
    bool too_large = false;
    const CancelFlag* cancel = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    const std::size_t n = size * count;
    // Tested before appending, so the body never grows past the cap. The flag is needed because
    // curl reports a short return only as a general write error.
    if (d->body.size() + n > kReleaseAnswerMaxBytes) {
        d->too_large = true;
        return 0;  // ends the transfer
    }
    d->body.append(data, n);
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes curl abort the transfer.
    return static_cast<Download*>(user)->cancel->is_cancelled() ? 1 : 0;
}

bool starts_with_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if ((url[i] | 0x20) != scheme[i] && url[i] != scheme[i]) return false;
    return true;
}

ReleaseFailed failed(ReleaseFailure f, std::string detail = {}) { return ReleaseFailed{f, std::move(detail)}; }

}  // namespace

ReleaseOutcome judge_release_record(std::string_view body, std::string_view current) {
    if (!nesting_within(body, kReleaseAnswerMaxDepth)) return failed(ReleaseFailure::NotARecord);
    // With exceptions off, bad JSON gives a discarded value, which the next line turns into
    // NotARecord.
    const nlohmann::json record = nlohmann::json::parse(body, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return failed(ReleaseFailure::NotARecord);
    const auto tag = record.find("tag_name");
    if (tag == record.end() || !tag->is_string()) return failed(ReleaseFailure::NotARecord);
    const std::string& tag_text = tag->get_ref<const std::string&>();
    if (tag_text.empty() || tag_text.front() != 'v') return failed(ReleaseFailure::UnknownVersion);
    const auto latest = parse_version(std::string_view(tag_text).substr(1));
    if (!latest) return failed(ReleaseFailure::UnknownVersion);
    const auto running = parse_version(current);
    // Arrays compare number by number from the left, so 0.10.0 is newer than 0.9.0, which a text
    // comparison would get wrong. If the running version cannot be parsed, a valid tag counts as
    // newer.
    if (running && *latest <= *running) return ReleaseCurrent{};
    return ReleaseNewer{tag_text.substr(1), std::string(kReleasePageBase) + tag_text};
}

ReleaseOutcome check_latest_release(const std::string& url, std::string_view current, const CancelFlag& cancel) {
    // The first address is checked here and redirects by the protocol options below, which is why
    // a later protocol error can be read as a bad redirect.
    if (!starts_with_https(url)) return failed(ReleaseFailure::NotHttps);
    curl_init_once();
    CURL* curl = curl_easy_init();
    if (!curl) return failed(ReleaseFailure::Network, "curl_easy_init");
    Download d;
    d.cancel = &cancel;
    const std::string agent = "Varnwick-updater/" + std::string(current);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/vnd.github+json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The program trusts the CA store OpenSSL is pointed at, like its other
    // TLS clients; the library would otherwise use its built-in bundle path.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Covers the whole transfer, including the connection phase, which has its own 15 s limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // Keeps curl from using signals for its time-outs, which matters because the check may run on
    // a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Lets curl refuse an answer whose announced length is too large; on_data enforces the same
    // cap on the bytes that really arrive.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kReleaseAnswerMaxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    // Curl calls the progress function only when this is off; without it a cancel would go
    // unnoticed until the transfer ended.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &d);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // Read before the cleanup, which destroys the handle. The header list is freed after it, since
    // curl keeps a pointer to the list instead of a copy.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    // Comes before the result code, because a cancelled transfer would otherwise show up as a
    // network error. A cancel that arrives just after a complete answer also wins.
    if (cancel.is_cancelled()) return ReleaseCancelled{};
    switch (rc) {
        case CURLE_OK:
            break;
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
            // A write error counts as too large only if on_data set the flag; otherwise it is an
            // ordinary transfer error.
            if (d.too_large || rc == CURLE_FILESIZE_EXCEEDED) return failed(ReleaseFailure::TooLarge);
            return failed(ReleaseFailure::Network, curl_easy_strerror(rc));
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return failed(ReleaseFailure::Unreachable);
        case CURLE_OPERATION_TIMEDOUT:
            return failed(ReleaseFailure::TimedOut);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return failed(ReleaseFailure::Certificate);
        case CURLE_UNSUPPORTED_PROTOCOL:
            return failed(ReleaseFailure::PlainRedirect);
        default:
            return failed(ReleaseFailure::Network, curl_easy_strerror(rc));
    }
    if (status != 200) return failed(ReleaseFailure::HttpStatus, std::to_string(status));
    return judge_release_record(d.body, current);
}

Message release_outcome_text(const ReleaseOutcome& outcome, std::string_view current) {
    if (const auto* newer = std::get_if<ReleaseNewer>(&outcome))
        return msg("Version {} is available. Its release page opens in the browser.", newer->version);
    if (std::holds_alternative<ReleaseCurrent>(outcome)) return msg("Varnwick {} is up to date.", current);
    const auto* f = std::get_if<ReleaseFailed>(&outcome);
    // What is left here is a cancelled check, which has nothing to show.
    if (!f) return {};
    Message why;
    switch (f->failure) {
        case ReleaseFailure::UnknownVersion:
            // Returned directly, without the "Update check failed" frame the other failures get.
            return msg("Unrecognized release version.");
        case ReleaseFailure::NotHttps:
            why = msg("the update address must begin with https://");
            break;
        case ReleaseFailure::Unreachable:
            why = msg("the update service cannot be reached");
            break;
        case ReleaseFailure::TimedOut:
            why = msg("the update service did not answer in time");
            break;
        case ReleaseFailure::Certificate:
            why = msg("the update service's certificate was not accepted");
            break;
        case ReleaseFailure::PlainRedirect:
            why = msg("the update service redirected to an unencrypted address");
            break;
        case ReleaseFailure::HttpStatus:
            why = msg("the update service answered with status {}", f->detail);
            break;
        case ReleaseFailure::TooLarge:
            why = msg("the answer is too large");
            break;
        case ReleaseFailure::NotARecord:
            why = msg("the answer is not a release record");
            break;
        case ReleaseFailure::Network:
            why = msg("network error: {}", f->detail);
            break;
    }
    return msg("Update check failed: {}", why);
}

}  // namespace varnwick
