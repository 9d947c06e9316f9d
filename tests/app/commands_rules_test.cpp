/*
 * Checks which commands a kind of folder refuses and with which text. Small builders set the
 * FolderFacts flags of one kind of place, and folder_refusal is asked with a command id and those
 * facts; no answer means the folder rules let the command through. No App or window is needed,
 * since the rules work on the facts alone. The language is shared state that the texts depend on,
 * so the test that switches it sets English again at its end.
 */
#include "app/commands/command_rules.hpp"

#include <gtest/gtest.h>

#include "app/language.hpp"

namespace varnwick {
namespace {

using C = CommandId;

// A local folder is the one with no flag set. The builders below rely on the flags starting false
// and set only what their place adds.
FolderFacts local() { return {}; }
FolderFacts this_pc() {
    FolderFacts f;
    f.this_pc = true;
    return f;
}
FolderFacts share_list() {
    FolderFacts f;
    f.smb_share_list = true;
    return f;
}
FolderFacts sftp() {
    FolderFacts f;
    f.server = true;
    return f;
}
// A device counts as a server too, so it gets the server refusals and some more: FindFiles runs on
// sftp but not here.
FolderFacts mtp() {
    FolderFacts f;
    f.server = f.mtp = true;
    return f;
}
// "server" stays false although the image lies on one; Terminal is still refused with the server
// text.
FolderFacts ftp_image() {
    FolderFacts f;
    f.ftp_disk_image = f.inside_container = true;
    return f;
}
// The extra flag changes the text: Rename in the plain image is called read-only, NewFolder here
// gets the hint about disk images.
FolderFacts ultimate_image() {
    FolderFacts f = ftp_image();
    f.c64_image = true;
    return f;
}
FolderFacts zip_folder() {
    FolderFacts f;
    f.editable_archive = f.inside_container = true;
    return f;
}
// One flag less than the zip folder, and Rename turns from allowed into read-only.
FolderFacts rar_folder() {
    FolderFacts f;
    f.inside_container = true;
    return f;
}
FolderFacts local_d64() {
    FolderFacts f;
    f.inside_container = f.c64_image = true;
    return f;
}

// Written out here and not taken from the program, so a changed wording fails the test.
constexpr const char* kFolderFirst = "Open a folder first";
constexpr const char* kShareFirst = "Open a shared folder first";
constexpr const char* kServer = "This action is not available on a server";
constexpr const char* kReadOnly = "This folder is read-only. Press F5 to extract the selected files.";
constexpr const char* kImage = "Use F5 to copy PRG and SEQ files into this disk image or to extract files from it.";

TEST(CommandRules, RefusalsByFolder) {
    set_language(Language::English);
    struct Case {
        const char* name;
        FolderFacts folder;
        CommandId id;
        const char* refusal;  // nullptr: passes
    };
    // Where several rules fit, the text tells which one came first: Zip on a share list answers
    // "Open a folder first", as at This PC, while Paste there gets the text about shares. A null
    // refusal says nothing about what the command's handler does afterwards.
    const Case cases[] = {
        {"This PC: Zip", this_pc(), C::Zip, kFolderFirst},
        {"This PC: Convert", this_pc(), C::Convert, kFolderFirst},
        {"This PC: NewFolder reaches its handler", this_pc(), C::NewFolder, nullptr},
        {"This PC: Copy", this_pc(), C::Copy, nullptr},
        {"share list: Zip is refused by the first rule", share_list(), C::Zip, kFolderFirst},
        {"share list: Paste", share_list(), C::Paste, kShareFirst},
        {"share list: NewFile", share_list(), C::NewFile, kShareFirst},
        {"share list: Terminal", share_list(), C::Terminal, kShareFirst},
        {"share list: FindFiles", share_list(), C::FindFiles, kShareFirst},
        {"share list: CalculateAllFolderSizes", share_list(), C::CalculateAllFolderSizes, kShareFirst},
        {"share list: Open", share_list(), C::Open, nullptr},
        {"sftp: Edit", sftp(), C::Edit, kServer},
        {"sftp: EditBuiltin runs", sftp(), C::EditBuiltin, nullptr},
        {"sftp: Paste", sftp(), C::Paste, kServer},
        {"sftp: Properties", sftp(), C::Properties, kServer},
        {"sftp: MultiRename", sftp(), C::MultiRename, kServer},
        {"sftp: FindFiles runs", sftp(), C::FindFiles, nullptr},
        {"sftp: Terminal runs", sftp(), C::Terminal, nullptr},
        {"mtp: FindFiles", mtp(), C::FindFiles, kServer},
        {"mtp: Zip", mtp(), C::Zip, kServer},
        {"ftp image: Terminal", ftp_image(), C::Terminal, kServer},
        {"ftp image: FindFiles", ftp_image(), C::FindFiles, kServer},
        {"ftp image: Convert", ftp_image(), C::Convert, kServer},
        {"ftp image: Rename read-only", ftp_image(), C::Rename, kReadOnly},
        {"ultimate image: NewFolder", ultimate_image(), C::NewFolder, kImage},
        {"ultimate image: Copy extracts", ultimate_image(), C::Copy, nullptr},
        {"local d64: Delete", local_d64(), C::Delete, kImage},
        {"zip: Rename reaches its handler", zip_folder(), C::Rename, nullptr},
        {"zip: Delete reaches its handler", zip_folder(), C::Delete, nullptr},
        {"zip: NewFolder reaches its handler", zip_folder(), C::NewFolder, nullptr},
        {"zip: Move reaches its handler", zip_folder(), C::Move, nullptr},
        {"zip: Paste", zip_folder(), C::Paste, kReadOnly},
        {"zip: Zip", zip_folder(), C::Zip, kReadOnly},
        {"zip: MultiRename", zip_folder(), C::MultiRename, kReadOnly},
        {"zip: Cut", zip_folder(), C::Cut, kReadOnly},
        {"zip: Copy", zip_folder(), C::Copy, nullptr},
        {"rar: Rename", rar_folder(), C::Rename, kReadOnly},
        {"rar: Copy opens the transfer", rar_folder(), C::Copy, nullptr},
        {"rar: WindowsMenu", rar_folder(), C::WindowsMenu, kReadOnly},
        {"rar: Properties passes", rar_folder(), C::Properties, nullptr},
        {"local: everything passes", local(), C::Paste, nullptr},
    };
    for (const auto& c : cases) {
        auto r = folder_refusal(c.id, c.folder);
        if (c.refusal) {
            // Reading an empty optional is undefined, so a missing refusal ends the test here; a
            // wrong text only fails its row and the loop goes on.
            ASSERT_TRUE(r.has_value()) << c.name;
            EXPECT_EQ(*r, c.refusal) << c.name;
        } else {
            EXPECT_FALSE(r.has_value()) << c.name << ": " << r.value_or("");
        }
    }
}

TEST(CommandRules, RefusalTextsFollowTheLanguage) {
    set_language(Language::Russian);
    // One text for each of three rules: no folder, share list, server. Comparing whole optionals
    // makes a missing refusal a plain failure.
    EXPECT_EQ(folder_refusal(C::Zip, this_pc()), std::optional<std::string>("Сначала откройте папку"));
    EXPECT_EQ(folder_refusal(C::Paste, share_list()), std::optional<std::string>("Сначала откройте общую папку"));
    EXPECT_EQ(folder_refusal(C::Edit, sftp()), std::optional<std::string>("На сервере это действие недоступно"));
    // The language outlives the test, and others in the same process compare English texts.
    set_language(Language::English);
}

TEST(CommandRules, ServerSet) {
    // The function sees the id alone, so this is the set that holds for servers in general. Edit
    // is in it and EditBuiltin is not, as in the sftp rows above.
    for (C id : {C::Edit, C::CopyToClipboard, C::Cut, C::Paste, C::Zip, C::Unzip, C::WindowsNewMenu, C::Explorer,
                 C::Properties, C::FolderProperties, C::WindowsMenu, C::FolderWindowsMenu, C::MultiRename, C::Convert})
        EXPECT_TRUE(command_unavailable_on_server(id)) << command_name(id);
    // FindFiles is not in the set although a device refuses it: that refusal depends on the
    // folder's facts, not on the id.
    for (C id : {C::EditBuiltin, C::Copy, C::Move, C::Delete, C::FindFiles, C::Terminal, C::Open})
        EXPECT_FALSE(command_unavailable_on_server(id)) << command_name(id);
}

}  // namespace
}  // namespace varnwick
