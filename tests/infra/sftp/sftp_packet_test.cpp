// Reading SFTP replies and turning attributes into entries.
#include "infra/sftp/sftp_packet.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "infra/sftp/sftp_channel.hpp"
#include "infra/sftp/sftp_error.hpp"
#include "infra/sftp/sftp_session.hpp"
#include "platform/tcp_socket.hpp"
#include "infra/sftp/sftp_file_stream.hpp"
#include "infra/sftp/sftp_operations.hpp"
#include "infra/sftp/ssh_auth.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// Builds the body of a two-entry NAME reply. The flags word says which attribute fields follow:
// the first entry has a size of 5, a mode and two times, the second a mode and one extended pair.
// Both entries therefore need a different number of bytes to be read.
std::string name_reply() {
    SftpWriter w;
    w.u32(2);
    w.string("file").string("-rw-r--r-- 1 u g 5 file").u32(0x1 | 0x4 | 0x8).u64(5).u32(0100644).u32(7).u32(9);
    // Extended attribute pairs are read past, not taken as the next entry.
    w.string("link").string("l").u32(0x4 | 0x80000000u).u32(0120777).u32(1).string("x@y").string("v");
    return w.take();
}

TEST(SftpPacketTest, NameReplyAndEveryTruncationOfIt) {
    const std::string body = name_reply();
    auto names = sftp_read_names(body);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[0].name, "file");
    EXPECT_EQ((*names)[0].attributes.size, 5u);
    EXPECT_EQ((*names)[0].attributes.mtime, 9u);
    EXPECT_TRUE((*names)[1].attributes.is_link());
    // The cut stops one byte short of the full body, so no pass sees a complete reply. The last
    // passes cut into the extended pair, which must fail even though both names were already
    // readable.
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        EXPECT_FALSE(sftp_read_names(std::string_view(body).substr(0, cut))) << cut;
    }
    SftpWriter huge;
    // The count promises over four billion entries and no bytes follow. The reader has to fail on
    // the missing data and not rely on the count.
    huge.u32(0xFFFFFFFFu);
    EXPECT_FALSE(sftp_read_names(huge.bytes()));
}

TEST(SftpPacketTest, FramesStatusesAndVersions) {
    SftpWriter status;
    status.u32(7).u32(sftp_status::NoSuchFile);
    const std::string framed = sftp_frame(sftp_type::Status, status.bytes());
    // A length of 0 means that the packet is not complete yet. With bytes of a following packet
    // behind it, the length still covers the first packet alone.
    EXPECT_EQ(sftp_framed_length(framed.substr(0, framed.size() - 1)), 0u);
    ASSERT_EQ(sftp_framed_length(framed + "next"), framed.size());
    auto packet = sftp_parse_packet(framed);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->id, 7u);
    auto parsed = sftp_read_status(packet->body);  // an old server's reply without message
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->code, sftp_status::NoSuchFile);
    // The reply carried no message, so the words checked below have to come from the status code.
    const Error e = sftp_error_to_io(SftpError::status(parsed->code, parsed->message));
    EXPECT_EQ(e.kind, ErrorKind::NotFound);
    EXPECT_EQ(test::english(e), "No such file or folder on the server");

    SftpWriter version;
    version.u32(3).string("limits@openssh.com").string("1").string("statvfs@openssh.com").string("2");
    auto v = sftp_read_version(version.bytes());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->extensions.size(), 2u);
    EXPECT_EQ(v->extensions[1].second, "2");
    // One byte less cuts the value of the last extension, and the whole reply is refused instead
    // of returning the first pair alone.
    EXPECT_FALSE(sftp_read_version(version.bytes().substr(0, version.bytes().size() - 1)));
}

TEST(SftpPacketTest, EntryInfoFromAttributes) {
    struct Case {
        std::uint32_t mode;
        const char* text;
        bool dir, link;
    };
    // The mode splits into a type and permission bits: 0x41ED is octal 040755, a folder with
    // rwxr-xr-x. 0x21B6 is a character device and shows a plain dash, and 0x4FFF also has the
    // setuid, setgid and sticky bits, which leave the x letters as they are.
    for (const Case& c : {Case{0x41ED, "drwxr-xr-x", true, false}, Case{0x81A4, "-rw-r--r--", false, false},
                          Case{0xA1FF, "lrwxrwxrwx", false, true}, Case{0x21B6, "-rw-rw-rw-", false, false},
                          Case{0x4FFF, "drwxrwxrwx", true, false}}) {
        SftpAttributes a;
        a.permissions = c.mode;
        const RemoteEntryInfo info = sftp_entry_info(a, false);
        EXPECT_EQ(info.attributes, c.text);
        EXPECT_EQ(info.is_dir, c.dir) << c.text;
        EXPECT_EQ(info.is_link, c.link) << c.text;
    }
    SftpAttributes times;
    times.mtime = 4'294'967'295u;
    // The result counts 100 ns steps from 1601: (4294967295 + 11644473600) seconds times
    // 10,000,000. The largest 32-bit time must not wrap on the way. Fields that the server did not
    // send stay empty, as the next two checks show.
    EXPECT_EQ(sftp_entry_info(times, false).modified, 159'394'408'950'000'000u);
    EXPECT_FALSE(sftp_entry_info(times, false).accessed);
    EXPECT_FALSE(sftp_entry_info(times, false).attributes);
}

TEST(SftpPacketTest, VolumeSpaceSaturates) {
    EXPECT_EQ(sftp_volume_space(0, 100, 50), (VolumeSpace{0, 0}));
    EXPECT_EQ(sftp_volume_space(4096, 10, 5), (VolumeSpace{40960, 20480}));
    // 2^40 times 2^30 does not fit in 64 bits, so the total stops at the maximum, while the free
    // figure, 2^40 times 2, is still exact. The two saturate separately.
    EXPECT_EQ(sftp_volume_space(1ull << 40, 1ull << 30, 2), (VolumeSpace{UINT64_MAX, 1ull << 41}));
}

TEST(SftpPacketTest, UploadTemporaryNameStaysInTheTargetFolder) {
    // In the root folder the result has one slash, not two.
    EXPECT_EQ(sftp_upload_temp_path("/a.txt", "t"), "/.a.txt.t.part");
    EXPECT_EQ(sftp_upload_temp_path("/d/e/a.txt", "t"), "/d/e/.a.txt.t.part");
}

TEST(SftpAuthTest, HiddenPromptsGetThePasswordUnlessTheyAskForACode) {
    struct Case {
        const char* prompt;
        bool echo, answered;
    };
    // A hidden prompt is not enough: the one-time password prompts contain the word "password" and
    // must still be left unanswered. A visible prompt is refused even when its text is exactly
    // "Password: ".
    for (const Case& c : {Case{"Password: ", false, true}, Case{"user@host's password:", false, true},
                          Case{"Пароль: ", false, true}, Case{"Passwort: ", false, true},
                          Case{"Mot de passe : ", false, true}, Case{"Contraseña:", false, true},
                          Case{"密码：", false, true}, Case{"Password: ", true, false},
                          Case{"Verification code: ", false, false},
                          Case{"One-time password (OATH) for `u': ", false, false},
                          Case{"Enter your OTP password: ", false, false}, Case{"Token: ", false, false}}) {
        EXPECT_EQ(is_password_prompt(c.prompt, c.echo), c.answered) << c.prompt;
    }
}

// A writer that gives up on a frozen server (its job cancelled) waits for
// every write still unanswered in turn: each of those waits must end at once,
// not after a slice of its own, or a Cancel takes a slice per write in
// flight. A reply that is already there is still taken.
TEST(SftpWaitTest, AnInterruptedThreadStopsEveryWaitAtOnceButTakesAReplyThatCame) {
    // The promises must outlive the waits: destroying one would make its future ready with a
    // broken-promise error, and nothing would be left unanswered.
    std::vector<std::promise<SftpReply>> never(kSftpRequestsInFlight);
    std::vector<SftpFuture> unanswered;
    for (auto& p : never) unanswered.push_back(p.get_future());
    std::promise<SftpReply> came;
    SftpFuture answered = came.get_future();
    came.set_value(SftpPacket{sftp_type::Status, 7, "ok"});

    const platform::SocketInterruptScope cancelled([] { return true; });
    const auto start = std::chrono::steady_clock::now();
    for (SftpFuture& f : unanswered) {
        const SftpReply reply = sftp_wait(f);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, SftpError::Kind::Interrupted);
    }
    // Far less than one 40 ms slice for each of them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // The interrupt is still in force here, so this shows that a ready reply is looked at before
    // the interrupt ends the wait.
    const SftpReply reply = sftp_wait(answered);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "ok");
}

}  // namespace
}  // namespace varnwick
