/*
 * Checks which part of the suggested name is selected when the name dialog opens, and the state it
 * opens in.
 */
#include "app/dialogs/name_input_dialog.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

TEST(NameInputDialog, FirstSelectionByPurpose) {
    using Sel = std::pair<std::size_t, std::size_t>;
    struct Case {
        InputPurpose purpose;
        std::string text;
        Sel expected;
    };
    // Each pair is the start and end of the selection in characters. In "D:\Out\Photos.tar.gz" the
    // folder takes 7 and "Photos" 6, giving {7, 13}; with no stem before the extension, the whole
    // text is selected.
    const Case cases[] = {
        {NewFolderPurpose{}, "New folder", {0, 10}},
        {RenamePurpose{"/x"}, "report.final.pdf", {0, 12}},
        {RenamePurpose{"/x"}, ".gitignore", {0, 10}},
        {RenamePurpose{"/x"}, "Makefile", {0, 8}},
        {RenameInArchivePurpose{"/a.zip", "/a.zip/x"}, "отчёт.txt", {0, 5}},  // characters, not bytes
        {PackPurpose{{}, ArchiveFormat::TarGz}, "D:\\Out\\Photos.tar.gz", {7, 13}},
        {PackPurpose{{}, ArchiveFormat::Zip}, "/home/u/Data.zip", {8, 12}},
        {PackPurpose{{}, ArchiveFormat::Zip}, ".zip", {0, 4}},
        {PackPurpose{{}, ArchiveFormat::SevenZip}, "/a/.7z", {0, 6}},
        {SelectByMaskPurpose{true}, "*.*", {0, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(input_initial_selection(c.purpose, c.text), c.expected) << c.text;
}

TEST(NameInputDialog, OpensFreshWithFocus) {
    InputDialog d = input_dialog_open("Rename", "New name for “a”", "a", RenamePurpose{"/a"});
    EXPECT_TRUE(d.focus_request);
    EXPECT_FALSE(d.error);
    // Depends on RenamePurpose being the third alternative of the variant.
    EXPECT_EQ(d.purpose.index(), 2u);
}

}  // namespace
}  // namespace varnwick
