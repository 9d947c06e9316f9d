// What the release history's Markdown turns into, line by line: the cases a
// hand-written changelog really contains, and the ones that must stay plain.
#include "app/about/changelog_markdown.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnwick {
namespace {

using K = ChangelogLineKind;

// Collects what changelog_lines passes to its callback, in order, so a test can count the lines
// and index them.
std::vector<ChangelogLine> changelog_parse(std::string_view text) {
    std::vector<ChangelogLine> out;
    changelog_lines(text, [&](const ChangelogLine& line) { out.push_back(line); });
    return out;
}

// The rows pin down how loosely a link is read. The text ends at the first " [", even when no link
// follows, and the target is the rest of the line after "](" less one closing parenthesis at its
// end. So "- Two [x](one)) [y](two))" gives the target "one)) [y](two", while "b) and more" has no
// final parenthesis to lose. A bracket that opens the item has no text before it and stays plain.
TEST(ChangelogMarkdown, EachKindOfLineShowsWhatItShould) {
    struct Case {
        const char* line;
        K kind;
        const char* text;
        const char* link_text;
        const char* link_target;
        bool has_link;
    } cases[] = {
        {"## [1.2.3] - 2024-01-31", K::Release, "1.2.3 - 2024-01-31", "", "", false},
        {"### Fixed", K::Section, "Fixed", "", "", false},
        {"###", K::Plain, "###", "", "", false},
        {"#### Deep", K::Plain, "#### Deep", "", "", false},
        {"# Title", K::Plain, "# Title", "", "", false},
        {"- Press **Ctrl+Q** in `~/Документы/日本`", K::Item, "Press Ctrl+Q in ~/Документы/日本", "", "", false},
        {"- See the notes [docs](https://example.org/a)", K::Item, "See the notes", "docs", "https://example.org/a",
         true},
        {"- Words [a](b) and more", K::Item, "Words", "a", "b) and more", true},
        {"- Words [not a link", K::Item, "Words", "", "", false},
        {"- [bracketed](start) stays plain", K::Item, "[bracketed](start) stays plain", "", "", false},
        {"- Two [x](one)) [y](two))", K::Item, "Two", "x", "one)) [y](two", true},
        {"- ", K::Item, "", "", "", false},
        {"-", K::Plain, "-", "", "", false},
        {"-no space", K::Plain, "-no space", "", "", false},
        {"* star item", K::Plain, "* star item", "", "", false},
        {"  - indented", K::Plain, "  - indented", "", "", false},
        {"", K::Empty, "", "", "", false},
        {"x", K::Plain, "x", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Lines before the first release are dropped, so each case needs a release heading above
        // it. The case is then lines[1], and the count of two holds for the empty line as well.
        const auto lines = changelog_parse(std::string("## start\n") + c.line + "\n");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].kind, c.kind);
        EXPECT_EQ(lines[1].text, c.text);
        EXPECT_EQ(lines[1].link_text, c.link_text);
        EXPECT_EQ(lines[1].link_target, c.link_target);
        EXPECT_EQ(lines[1].has_link, c.has_link);
    }
}

TEST(ChangelogMarkdown, TheTitleAndIntroductionAreNeverShown) {
    const auto lines = changelog_parse(
        "# Changelog\r\n- not an item yet\r\n### nor a section\r\n##nospace\r\n## [0.1.0] - 2020-02-02\r\n- first\r\n");
    // Of the six lines only the last two remain. "##nospace" does not count as a release, because
    // the heading needs the space after its marks.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, K::Release);
    EXPECT_EQ(lines[0].text, "0.1.0 - 2020-02-02") << "the carriage return is dropped";
    EXPECT_EQ(lines[1].text, "first");
    EXPECT_TRUE(changelog_parse("no release\n- at all\n").empty());
}

TEST(ChangelogMarkdown, AFinalLineFeedStartsNoEmptyLine) {
    EXPECT_EQ(changelog_parse("## a\n").size(), 1u);
    // The second line feed ends a line of its own, which is empty but counted.
    EXPECT_EQ(changelog_parse("## a\n\n").size(), 2u);
    EXPECT_EQ(changelog_parse("## a").size(), 1u);
}

// Runs the parser over the real history, so an entry written with a construct the parser leaves
// plain, such as a "*" item or an indented line, fails here.
TEST(ChangelogMarkdown, TheProgramsOwnHistoryHasReleasesAndWorkingLinks) {
    const auto lines = changelog_parse(changelog_text());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().kind, K::Release);
    for (const auto& line : lines) {
        SCOPED_TRACE(line.text);
        EXPECT_NE(line.kind, K::Plain) << "a line of the history falls outside the constructs the window shows";
        if (line.has_link) {
            EXPECT_TRUE(line.link_target.starts_with("https://"));
        }
        // Paired bold marks are removed by the parser, so any left in the text would be shown to
        // the user as asterisks.
        EXPECT_EQ(line.text.find("**"), std::string::npos);
    }
}

}  // namespace
}  // namespace varnwick
