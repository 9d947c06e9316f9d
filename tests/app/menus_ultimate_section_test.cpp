// The C64 Ultimate section of the file and background menus: which file and
// which folder qualify, which rows follow from that, and what they queue.
#include <gtest/gtest.h>

#include "app/language.hpp"
#include "app/menus/pane_menus.hpp"
#include "app/menus/ultimate_section.hpp"
#include "app/panes/pane_helpers.hpp"
#include "core/panel.hpp"

namespace varnwick {
namespace {

using C = CommandId;
using K = UltimateMediaKind;
using V = std::vector<std::string>;

// Flattens a menu into strings so that one comparison covers the number, order and text of its
// rows. A separator becomes "---" whatever its label holds; commands, hints and other row kinds
// are lost here, so they need checks of their own.
V labels(const std::vector<MenuRow>& rows) {
    V out;
    for (const MenuRow& r : rows) out.push_back(r.kind == MenuRowKind::Separator ? "---" : r.label);
    return out;
}

// One host string fills the key, the name, the address and the FTP server's host. Two devices made
// from different hosts therefore differ in their keys, and a check by server host can tell them
// apart.
UltimateDevice device(const char* host) {
    UltimateDevice d;
    d.key.address = host;
    d.key.http_port = 80;
    d.name = host;
    d.address = host;
    d.http_port = 80;
    d.server = RemoteServer{"admin", host, 21, RemoteProtocol::Ftp};
    return d;
}

// The case of the extension does not matter, and both slash styles separate components. Only the
// last component counts: "a.sid/readme" has no extension there, while ".sid" is a bare name with a
// leading dot. For "a.tar.gz", "dir/" and the empty path the answer is Unsupported too.
TEST(UltimateMedia, KindFromTheLastComponentsExtension) {
    const std::pair<const char*, K> cases[] = {
        {"game.PRG", K::Program},
        {"/c64/disk.d64", K::DiskImage},
        {"C:\\c64\\Tune.SiD", K::Sid},
        {"x.g71", K::DiskImage},
        {"a/b.crt", K::Cartridge},
        {".sid", K::Unsupported},
        {"..", K::Unsupported},
        {"readme", K::Unsupported},
        {"a.sid/readme", K::Unsupported},
        {"a.tar.gz", K::Unsupported},
        {"", K::Unsupported},
        {"dir/", K::Unsupported},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(ultimate_media_kind(path), kind) << path;
}

TEST(UltimateMedia, WhatCanBeSentToADevice) {
    // Takes the place of the real archive lookup: a location counts as inside an archive when
    // ".zip" occurs anywhere in it. That is what turns down "games.zip/game.prg" although its
    // extension is a program's.
    const auto inside = [](const Location& l) { return l.find(".zip") != std::string::npos; };
    const std::pair<const char*, bool> cases[] = {
        {"/home/bob/game.prg", true},
        {"/home/bob/notes.txt", false},
        {"/home/bob/games.zip/game.prg", false},  // a member of an archive
        {"/home/bob/disk.d64", true},             // the image file itself
        {"ftp://admin@u64/Usb0/tune.sid", true},
        {"ftps://admin@u64/Usb0/tune.sid", false},
        {"sftp://bob@host/tune.sid", false},
        {"d64+ftp://admin@u64/Usb0/disk.d64/game.prg", false},
        {"\\\\nas\\c64\\cart.crt", true},
    };
    for (const auto& [path, sendable] : cases) EXPECT_EQ(ultimate_item_sendable(path, inside), sendable) << path;
}

TEST(UltimateSection, RowsFollowTheItemTheDevicesAndTheFolder) {
    // The expected rows are English text, so the language is set before any row is built.
    set_language(Language::English);
    const UltimateDevice one = device("u64"), two = device("u2");
    struct Case {
        const char* what;
        UltimateSectionFacts facts;
        V rows;
    } cases[] = {
        {"nothing qualifies", {}, {}},
        {"folder only", {std::nullopt, K::Unsupported, {}, std::nullopt, true}, {"---", "Create blank D64…", "---"}},
        {"program, no device",
         {"/c/a.prg", K::Program, {}, std::nullopt, true},
         {"---", "C64 Ultimate…", "Create blank D64…", "---"}},
        {"program, a device: sent from the dialog only",
         {"/c/a.prg", K::Program, {one}, std::nullopt, false},
         {"---", "C64 Ultimate…", "---"}},
        {"cartridge, one device",
         {"/c/a.crt", K::Cartridge, {one}, std::nullopt, false},
         {"---", "Run Cart", "C64 Ultimate…", "---"}},
        {"tune, two devices",
         {"/c/a.sid", K::Sid, {one, two}, std::nullopt, false},
         {"---", "Play SID", "C64 Ultimate…", "---"}},
        {"tune, no device", {"/c/a.sid", K::Sid, {}, std::nullopt, false}, {"---", "C64 Ultimate…", "---"}},
        {"selected images",
         {"ftp://admin@u64/a.d64",
          K::DiskImage,
          {one},
          std::vector<Location>{"ftp://admin@u64/a.d64", "ftp://admin@u64/b.d64"},
          true},
         {"---", "Create disk set…", "C64 Ultimate…", "Create blank D64…", "---"}},
    };
    for (const Case& c : cases) EXPECT_EQ(labels(ultimate_section_rows(c.facts)), c.rows) << c.what;

    // Cases are picked by position: 4 is the cartridge with one device, 5 the tune with two and 1
    // the folder alone. A case inserted before them shifts these numbers. Row 0 is the separator,
    // so the first command is row 1.
    auto rows = ultimate_section_rows(cases[4].facts);
    EXPECT_EQ(rows[1].command, Command::ultimate_file(C::UltimateRunCartridge, one.key, "/c/a.crt"));
    EXPECT_EQ(rows[2].command, Command::ultimate_dialog(Location("/c/a.crt")));
    rows = ultimate_section_rows(cases[5].facts);
    // With one candidate the row's command already carries that device's key; with two the row
    // opens a device submenu instead, so only the command's id is compared.
    EXPECT_EQ(rows[1].kind, MenuRowKind::DeviceSubmenu);
    EXPECT_EQ(rows[1].hint, "›");
    EXPECT_EQ(rows[1].command.id(), C::UltimatePlaySid);
    EXPECT_EQ(find_row(ultimate_section_rows(cases[1].facts), C::CreateBlankD64)->command, Command(C::CreateBlankD64));
}

TEST(UltimateSection, FactsFromThePaneAndTheConnectedDevices) {
    Panel ftp;
    ftp.location = "ftp://admin@u64/Usb0";
    FileEntry tune;
    tune.name = "a.sid";
    tune.os_name = "ftp://admin@u64/Usb0/a.sid";
    FolderChecks checks;
    // A file on a server that is no connected device: no section at all.
    auto facts = ultimate_section_facts(ftp, &tune, {}, checks);
    EXPECT_TRUE(ultimate_section_rows(facts).empty());
    // On a device the file goes to that device only.
    const UltimateDevice devices[] = {device("u2"), device("u64")};
    // Matches the host in the pane's ftp address, so "u2" drops out of the two devices passed in
    // and one candidate is left.
    checks.ftp_has_ultimate = [](const RemoteServer& s) { return s.host == "u64"; };
    facts = ultimate_section_facts(ftp, &tune, devices, checks);
    ASSERT_TRUE(facts.item.has_value());
    ASSERT_EQ(facts.candidates.size(), 1u);
    EXPECT_EQ(facts.candidates[0].address, "u64");
    EXPECT_TRUE(facts.folder_qualifies);

    // A local file may go to every device; a folder entry is no item.
    Panel local;
    local.location = "/c64";
    FileEntry cart;
    cart.os_name = "/c64/a.crt";
    facts = ultimate_section_facts(local, &cart, devices, {});
    EXPECT_EQ(facts.candidates.size(), 2u);
    // The path still ends in ".crt", so it is the folder flag alone that disqualifies the entry.
    cart.is_dir = true;
    EXPECT_FALSE(ultimate_section_facts(local, &cart, devices, {}).item.has_value());
}

TEST(UltimateSection, BackgroundMenuOffersTheBlankImageWhereOneCanBeMade) {
    set_language(Language::English);
    BackgroundMenuFacts local;
    local.blank_d64_here = true;
    const V rows = labels(pane_background_rows(local));
    // Only the first seven rows are compared, so rows after "Paste" may change freely; the menu
    // must have at least seven for this range to be valid.
    const V head(rows.begin(), rows.begin() + 7);
    EXPECT_EQ(head, (V{"New folder", "New file", "---", "Create blank D64…", "---", "New", "Paste"}));
    const V plain = labels(pane_background_rows(BackgroundMenuFacts{}));
    // Without the fact, "New" moves up from index 5 to 2: the blank image row and both separators
    // around it are gone.
    EXPECT_EQ(plain[2], "New");
}

}  // namespace
}  // namespace varnwick
