/*
 * Checks how a settings record becomes text, how lines of text become a record again, and how
 * default places, merged connections and the settings path are worked out. Tables of small inputs
 * go through the parser, where a line that is missing or refused can leave the value the record
 * already had, so many expected results are defaults. Because defaults depend on the locale and on
 * the folders in the home, the tests that parse lines set up a SettingsEnv first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "infra/settings_file.hpp"
#include "settings_env.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using varnwick::test::SettingsEnv;

namespace {

// A record with every field away from its default, and texts that need escapes.
Settings unusual_settings() {
    // Russian is the start because a parse under cleared locale variables begins with English, so
    // a lost language line would show up as a difference.
    Settings s = settings_defaults(Language::Russian, {});
    s.show_hidden = true;
    s.associated_icons = true;
    s.dual = false;
    s.regex = true;
    s.case_sensitive = true;
    s.show_drives = false;
    s.sidebar_labels = true;
    // Holds a quote, a backslash, a tab, a newline and a carriage return, so a missing escape
    // would split the line or add a field.
    s.editor = "code --wait \"%f\"\\x\tend\nline\r";
    // Icon and colour are both optional. These entries have neither, both, and a colour alone; the
    // one pushed at the end has an icon alone. Black is a colour here and must not read back as no
    // colour.
    s.places = {
        Place{"Домашняя\tпапка", "/home/пользователь", std::nullopt, std::nullopt, place_icon::home},
        Place{"Игры", "/mnt/games\\old\r", std::string("shell"), Rgb{0x12, 0xab, 0xff}, place_icon::game},
        Place{"This PC", "", std::nullopt, Rgb{0, 0, 0}, place_icon::pc},
    };
    s.duplicate_folder_name = "Дубликаты";
    s.col_widths_left = {64, 2000, 123, 170, 170, 100, 111};
    s.col_widths_right = {80, 90, 100, 110, 120, 130, 140};
    // Lists column numbers in the order shown, while visible is indexed by column number: here
    // column 7 stands first and is hidden.
    s.columns_left.order = {7, 6, 5, 4, 3, 2, 1, 0};
    s.columns_left.visible = {true, false, true, false, true, false, true, false};
    s.columns_right.visible = {true, true, true, true, true, true, true, true};
    s.restore_session = false;
    s.tray_icon = false;
    s.close_to_tray = true;
    s.update_url = "https://mirror.example/releases/latest?repo=varnwick\tx";
    s.multi_instance = true;
    s.theme = ThemeSettings{"Inter\\Bold", true, 3, 15, 42};
    s.live_lossless_audio = true;
    s.live_capture = true;
    s.live_capture_folder = "/home/u/Снимки\n";
    // The live_picture line puts the last two members first: it reads 1 and 1, then -100, 200 and
    // 0.
    s.live_picture = LivePicture{-100, 200, 0, 0, 1, 1, 1};
    s.rename_mask_history = {"[N]_[C]", "a\tb", "\\"};
    s.session_active = 1;
    s.session_tabs_left = {SessionTab{"/home"}, SessionTab{""}, SessionTab{"sftp://me@host:2222/srv"}};
    s.session_tabs_right = {SessionTab{"/tmp/with\ttab"}};
    // Counted from 0, so 2 is the last of the three left tabs and still within range.
    s.session_cur_left = 2;
    s.session_cur_right = 0;
    s.hotkeys = {{"copy", "Ctrl+F5, Alt+C"}, {"help", ""}, {"view", "Shift+F3"}};
    s.connections = {
        SavedConnection{"C64", "ftp://admin@10.0.0.5", "", 8080, true},
        SavedConnection{"Work\tbox", "sftp://me@work:22/home", "/home/me/.ssh/id_ed25519", std::nullopt, false},
        SavedConnection{"Share", "\\\\nas\\media", "", std::nullopt, true},
    };
    s.find_mask_history = {"*.prg", "Отчёт*"};
    s.find_text_history = {"line\nbreak", "Дерево 🌳 木\xff"};
    // The path ends in the first two bytes of a three-byte character and holds \xff, which is
    // never valid in UTF-8. File names on Linux may contain such bytes, so they must survive.
    s.session_tabs_right.push_back(SessionTab{"/srv/\xd0\xff/\xe6\x9c"});
    s.places.push_back(
        Place{"Сырые\xfe", "/srv/\xd0\xff", std::string("/icons/\xfa.png"), std::nullopt, place_icon::folder});
    return s;
}

}  // namespace

TEST(SettingsFile, EveryKeySurvivesARoundTrip) {
    SettingsEnv env;
    const Settings s = unusual_settings();
    const std::string text = serialize_settings(s);
    const ParsedSettings back = parse_settings(text);
    ASSERT_TRUE(back.recognised);
    EXPECT_EQ(back.settings, s);
    // Writing again must give the same bytes, which also catches a value that reads back equal but
    // prints differently.
    EXPECT_EQ(serialize_settings(back.settings), text);

    // A reverse search limited to position 0 asks whether the text starts with this line.
    EXPECT_EQ(text.rfind("show_hidden\t1\n", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    // Several values above contain a carriage return, which may appear only as an escape.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The update address is written only once it differs from the default.
    EXPECT_EQ(serialize_settings(Settings()).find("update_url"), std::string::npos);
    // The newline in front ties the match to the start of a line, so the tail of a longer key
    // cannot satisfy it.
    EXPECT_NE(text.find("\ncol_widths_left\t64\t2000\t123\t170\t170\t100\t111\n"), std::string::npos);
    EXPECT_NE(text.find("\ncolumns_left\t7,6,5,4,3,2,1,0\t10101010\n"), std::string::npos);
    EXPECT_NE(text.find("\nlive_picture\t1\t1\t-100\t200\t0\n"), std::string::npos);
    // The empty key file still takes up its field, seen as two tabs in a row. The 1 after it is
    // the remember flag, and the port comes last.
    EXPECT_NE(text.find("\nconnection\tC64\tftp://admin@10.0.0.5\t\t1\t8080\n"), std::string::npos);
    EXPECT_NE(text.find("\nplace\tgame\tИгры\t/mnt/games\\\\old\\r\tshell\t#12abff\n"), std::string::npos);
    EXPECT_NE(text.find("\nhotkey\tcopy\tCtrl+F5, Alt+C\nhotkey\thelp\t\nhotkey\tview\tShift+F3\n"), std::string::npos);

    // The order of the keys is fixed.
    const char* order[] = {"show_hidden",
                           "associated_icons",
                           "dual",
                           "regex",
                           "case_sensitive",
                           "show_drives",
                           "sidebar_labels",
                           "editor",
                           "places\n",
                           "duplicate_folder_name",
                           "col_widths_left",
                           "col_widths_right",
                           "columns_left",
                           "columns_right",
                           "restore_session",
                           "tray_icon",
                           "close_to_tray",
                           "update_url",
                           "multi_instance",
                           "language",
                           "font",
                           "rounding",
                           "theme",
                           "preset_light",
                           "preset_dark",
                           "live_lossless_audio",
                           "live_capture",
                           "live_monitor_frame",
                           "live_hide_border",
                           "live_picture",
                           "rename_mask",
                           "session_active",
                           "session_tab_left",
                           "session_cur_left",
                           "session_tab_right",
                           "session_cur_right",
                           "hotkey",
                           "connection",
                           "find_mask",
                           "find_text",
                           "place"};
    // Holds one past the last match. The first key matches at 0 without a newline in front, which
    // makes this 1, so the next search for newline plus key starts at 0. A key written too early
    // is not found from there on and stops the test. The final search for place passes over the
    // places line in the same way.
    std::size_t at = 0;
    for (const char* key : order) {
        const std::size_t found = text.find(std::string("\n") + key, at == 0 ? 0 : at - 1);
        const std::size_t pos = text.rfind(key, 0) == 0 && at == 0 ? 0 : found;
        ASSERT_NE(pos, std::string::npos) << key;
        EXPECT_GE(pos + 1, at) << key;
        at = pos + 1;
    }
}

TEST(SettingsFile, EscapesReadBack) {
    struct Case {
        const char* value;
        const char* written;
    };
    // A backslash in the value must be doubled, or the two characters \t would read back as a tab.
    // The literal with \xff is split in two because a hex escape would otherwise take the
    // following b as another digit. In \xc3\x28 the first byte promises a continuation that does
    // not come, so it alone is escaped and the bracket stays.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"a\tb", "a\\tb"},
        {"a\nb", "a\\nb"},
        {"ends\r", "ends\\r"},
        {"\\t", "\\\\t"},
        {"Кириллица", "Кириллица"},
        // Bytes that are not UTF-8 keep their value; the characters around them stay as they are.
        {"a\xff"
         "b",
         "a\\xffb"},
        {"Дерево 🌳 木\xd0", "Дерево 🌳 木\\xd0"},
        {"\xc3\x28", "\\xc3("},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate's encoding is not UTF-8
        {"\\xff", "\\\\xff"},                 // the text "\xff" itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_setting_value(c.value), c.written) << c.value;
        EXPECT_EQ(unescape_setting_value(c.written), c.value) << c.written;
    }
    // A backslash with nothing after it stays as it is.
    EXPECT_EQ(unescape_setting_value("ends\\"), "ends\\");
    // An unknown escape loses its backslash and keeps its letter, so \q gives q; the pair after it
    // gives one backslash.
    EXPECT_EQ(unescape_setting_value("\\q\\\\"), "q\\");
    // Backslash and x before anything but a byte from 0x80 up reads as before.
    EXPECT_EQ(unescape_setting_value("\\x41\\xzz\\x7f\\xf"), "x41xzzx7fxf");
    // Upper-case digits are read too, although the writer produces lower-case ones.
    EXPECT_EQ(unescape_setting_value("\\xFF"), "\xff");
}

TEST(SettingsFile, LinesAreReadByKeyAndFieldCount) {
    SettingsEnv env;
    const auto parse = [](const std::string& text) { return parse_settings(text).settings; };
    // None of these lines counts: the first key is unknown, the second has a space in front, and
    // dual has one field too many.
    EXPECT_FALSE(parse_settings("unknown\t1\n show_hidden\t1\ndual\t1\t1\n").recognised);
    // Repeated byte order marks, CR LF endings and a missing final newline make no difference to
    // the result.
    EXPECT_EQ(parse("\xEF\xBB\xBF\xEF\xBB\xBFshow_hidden\t1\r\ndual\t0\r\n"), parse("show_hidden\t1\ndual\t0"));
    EXPECT_TRUE(parse("show_hidden\t1").show_hidden);
    EXPECT_FALSE(parse("show_hidden\ttrue").show_hidden);

    // The bare places line says that a list was saved, so a list the user emptied stays empty.
    // Without that line the default places come back.
    EXPECT_TRUE(parse("places\n").places.empty());
    EXPECT_EQ(parse("dual\t1\n").places, default_places(Language::English));
    // The default places take their names from the language in the file, not from the locale.
    EXPECT_EQ(parse("language\tru\n").places.at(0).name, "Этот компьютер");

    struct Rounding {
        const char* value;
        int want;
    };
    // Outside 0 to 100 the result is 100, not the nearest bound, so -1 gives 100 and not 0. A plus
    // sign is allowed.
    for (const auto& r : {Rounding{"150", 100}, Rounding{"abc", 100}, Rounding{"100", 100}, Rounding{"99", 99},
                          Rounding{"+7", 7}, Rounding{"-1", 100}}) {
        EXPECT_EQ(parse(std::string("rounding\t") + r.value).theme.rounding, r.want) << r.value;
    }

    // The col_widths line sets both sides. On the left, 3000 is first cut to 2000; then 1e3
    // replaces the first width, while nan and inf leave the second and third at 100 and 2000. The
    // right side saw just the later line, so its third width is still the default 150.
    const Settings widths = parse("col_widths_left\t10\tx\t3000\nx\ncol_widths\t1e3\tnan\tinf\n");
    EXPECT_EQ(widths.col_widths_left, (ColumnWidths{1000, 100, 2000, 170, 170, 100, 110}));
    EXPECT_EQ(widths.col_widths_right, (ColumnWidths{1000, 100, 150, 170, 170, 100, 110}));

    EXPECT_EQ(parse("language\tde\n").language, parse("dual\t1\n").language);
    EXPECT_EQ(parse("language\tru\n").language, Language::Russian);
    // Presets are written by name and held as a number; ember gives 14 even on a last line without
    // a newline.
    EXPECT_EQ(parse("preset_dark\tMidnight\npreset_light\tember").theme.preset_light, 14);
    EXPECT_EQ(parse("preset_dark\tMidnight\n").theme.preset_dark, 0);
    EXPECT_EQ(parse("font\t\n").theme.font, "montserrat");
    // A later value that cannot be read leaves the earlier 0 in place.
    EXPECT_EQ(parse("live_monitor_frame\t0\nlive_monitor_frame\tfancy\n").live_picture.monitor_frame, 0);
    // The first two fields fill the last two members. Then -500 is raised to the lower bound -100,
    // x gives 100 and +150 is taken as written.
    EXPECT_EQ(parse("live_picture\t1\t0\t-500\tx\t+150\n").live_picture, (LivePicture{-100, 100, 150, 1, 0, 1, 0}));
    EXPECT_FALSE(parse("live_capture\t1\t\n").live_capture_folder);
    EXPECT_EQ(parse("session_cur_left\t-3\nsession_active\t2\n").session_cur_left, 0u);
    // A name with a path separator falls back to Duplicates. So does com3.txt, since Windows
    // reserves COM3 as a device name even with an extension.
    EXPECT_EQ(parse("duplicate_folder_name\ta/b\n").duplicate_folder_name, "Duplicates");
    EXPECT_EQ(parse("duplicate_folder_name\t.Sorrelby-Journal\n").duplicate_folder_name, "Duplicates");
    EXPECT_EQ(parse("duplicate_folder_name\tcom3.txt\n").duplicate_folder_name, "Duplicates");
    EXPECT_EQ(parse("duplicate_folder_name\tSame\n").duplicate_folder_name, "Same");
    // A hotkey line without a shortcut gives an empty one, and of two lines for the same action
    // the last wins.
    EXPECT_EQ(parse("hotkey\tcopy\nhotkey\tview\tF4\nhotkey\tview\tF6\n").hotkeys,
              (std::map<std::string, std::string>{{"copy", ""}, {"view", "F6"}}));
    EXPECT_EQ(parse("session_tab_left\t/a\nsession_tab_left\t\n").session_tabs_left,
              (std::vector<SessionTab>{{"/a"}, {""}}));

    std::string many;
    // Sixteen lines against a limit of 15: the first ones stay and m15 is dropped.
    for (int i = 0; i < 16; ++i) many += "find_mask\tm" + std::to_string(i) + "\n";
    const Settings histories = parse(many);
    ASSERT_EQ(histories.find_mask_history.size(), 15u);
    EXPECT_EQ(histories.find_mask_history.back(), "m14");

    // A session is read before the window shows and each of its tabs lists
    // its folder: 50,000 session lines took the start-up 45 s and 410 MB.
    std::string session;
    for (int i = 0; i < 50000; ++i)
        session += "session_tab_left\t/l/" + std::to_string(i) + "\nsession_tab_right\t/r/" + std::to_string(i) + "\n";
    const Settings tabs = parse(session);
    ASSERT_EQ(tabs.session_tabs_left.size(), session_tab_limit);
    ASSERT_EQ(tabs.session_tabs_right.size(), session_tab_limit);
    // Numbering starts at 0, so keeping the first session_tab_limit tabs makes the last path end
    // in the limit minus one.
    EXPECT_EQ(tabs.session_tabs_left.back().path, "/l/" + std::to_string(session_tab_limit - 1));
}

// Whatever the line holds, the resulting order must name the eight columns once apiece. In the
// table, order is indexed by place and visible by column number.
TEST(SettingsFile, ColumnLinesAndTheirRepair) {
    SettingsEnv env;
    struct Case {
        const char* lines;
        std::array<std::size_t, 8> order;
        std::array<bool, 8> visible;
    };
    // The digits go by column number, not by place: 3,2,1,0 with 0100 asks for column 1. Column 0
    // is shown whatever its digit says, which gives 1,1,0,0, and the unnamed columns 4 to 7 follow
    // at the end. An entry that is no number, as in 1,0,x,3, discards the whole order instead of
    // keeping 1,0. In the last case columns 4 to 7 stay visible because the first line turned them
    // on.
    const Case cases[] = {
        {"columns_left\t0,1,2,2\t11110000", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"columns_left\t0,1,2,2\t0111", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"columns_left\t3,2,1,0\t0100", {3, 2, 1, 0, 4, 5, 6, 7}, {1, 1, 0, 0, 0, 0, 0, 0}},
        {"columns_left\t7,6,5,4,3,2,1,0\t00000011", {7, 6, 5, 4, 3, 2, 1, 0}, {1, 0, 0, 0, 0, 0, 1, 1}},
        {"columns_left\t1,0,x,3\t1111111", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"columns_left\t0,1,2,3,4\t12", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 0, 0, 0, 0}},
        // A short order after a long one must still give every column once.
        {"columns_left\t7,6,5,4,3,2,1,0\t11111111\ncolumns_left\t0,1,2,3\t1111",
         {0, 1, 2, 3, 4, 5, 6, 7},
         {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const ColumnLayout l = parse_settings(c.lines).settings.columns_left;
        EXPECT_EQ(l.order, c.order) << c.lines;
        EXPECT_EQ(l.visible, c.visible) << c.lines;
    }
}

TEST(SettingsFile, ConnectionLinesAreCheckedWhole) {
    SettingsEnv env;
    struct Case {
        const char* line;
        bool kept;
        std::optional<std::uint16_t> port;
    };
    // A port is accepted with ftp addresses but not with sftp, and must lie between 1 and 65535.
    // One bad, extra or missing field drops the connection as a whole, since a line kept without
    // its port would mean a different connection.
    const Case cases[] = {
        {"connection\tA\tsftp://u@h\t\t1", true, std::nullopt},
        {"connection\tA\tftp://u@h\t\t0\t64", true, 64},
        {"connection\tA\tftp://u@h\t\t0\t+65535", true, 65535},
        {"connection\tA\tsftp://u@h\t\t0\t80", false, std::nullopt},
        {"connection\tA\tftp://u@h\t\t0\t0", false, std::nullopt},
        {"connection\tA\tftp://u@h\t\t0\t65536", false, std::nullopt},
        {"connection\tA\tftp://u@h\t\t0\t-80", false, std::nullopt},
        {"connection\tA\tftp://u@h\t\t0\t80\textra", false, std::nullopt},
        {"connection\tA\tftp://u@h\t", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const ParsedSettings p = parse_settings(c.line);
        EXPECT_EQ(p.recognised, c.kept) << c.line;
        ASSERT_EQ(p.settings.connections.size(), c.kept ? 1u : 0u) << c.line;
        if (c.kept) {
            EXPECT_EQ(p.settings.connections[0].ultimate_http_port, c.port) << c.line;
        }
    }
    // Place lines are more forgiving than connection lines: an unknown kind becomes a folder, an
    // empty icon and a colour with a bad digit become no value, and the extra field is ignored.
    const Place p = parse_settings("place\tnope\tN\t/x\t\t#12345g\textra").settings.places.at(0);
    EXPECT_EQ(p.icon, place_icon::folder);
    EXPECT_FALSE(p.custom_icon);
    EXPECT_FALSE(p.color);
    EXPECT_EQ(parse_settings("place\tstar\tN\t/x\t\t#A0b0C0").settings.places.at(0).color, (Rgb{0xa0, 0xb0, 0xc0}));
}

// The key is what tells two connections apart. A port goes in front of the address, so the same
// address with and without one gives two keys, and the display name is no part of it.
TEST(SettingsFile, KeysWithConnectionIdentity) {
    SavedConnection c{"U", "ftp://u@10.0.0.2", "", 80, false};
    EXPECT_EQ(saved_connection_key(c), "ultimate:80:ftp://u@10.0.0.2");
    c.ultimate_http_port.reset();
    EXPECT_EQ(saved_connection_key(c), "ftp://u@10.0.0.2");
}

// The merge compares three lists: the baseline this instance started from, its own current list,
// and the list now in the file. The result replaces the instance's own list, and its order is
// checked too.
TEST(SettingsFile, MergeFollowsOtherInstances) {
    const SavedConnection a{"A", "sftp://u@a", "", std::nullopt, false};
    const SavedConnection b{"B", "sftp://u@b", "", std::nullopt, false};
    const SavedConnection b_changed{"B2", "sftp://u@b", "/key", std::nullopt, true};
    const SavedConnection x{"X", "ftp://u@x", "", std::nullopt, false};
    const SavedConnection x_ultimate{"X", "ftp://u@x", "", 80, false};

    struct Case {
        const char* what;
        std::vector<SavedConnection> baseline, mine, file, want;
    };
    // A connection equal in baseline and mine was not touched here, so the file decides whether it
    // changes or goes. In the fourth row b was edited here and is gone from the file, and the edit
    // stays. In the fifth, b is in the baseline but not in mine, so the file cannot bring it back.
    // In the sixth, x is missing from the baseline, so its absence from the file is not taken as a
    // deletion.
    const Case cases[] = {
        {"added elsewhere", {a}, {a}, {a, x}, {a, x}},
        {"deleted elsewhere", {a, b}, {a, b}, {a}, {a}},
        {"changed elsewhere", {a, b}, {a, b}, {a, b_changed}, {a, b_changed}},
        {"changed here wins", {a, b}, {a, b_changed}, {a}, {a, b_changed}},
        {"deleted here stays deleted", {a, b}, {a}, {a, b}, {a}},
        {"added here kept", {a}, {a, x}, {a}, {a, x}},
        {"port makes another identity", {a}, {a}, {a, x, x_ultimate}, {a, x, x_ultimate}},
    };
    for (const auto& c : cases) {
        Settings s;
        s.connection_baseline = c.baseline;
        s.connections = c.mine;
        merge_saved_connections(s, c.file);
        EXPECT_EQ(s.connections, c.want) << c.what;
    }
}

TEST(SettingsFile, DefaultsFollowTheHostFolders) {
    SettingsEnv env;
    // Desktop exists only under OneDrive and is taken from there, while Documents exists in both
    // places and the one directly in the home wins.
    std::filesystem::create_directories(env.home() / "OneDrive/Desktop");
    std::filesystem::create_directories(env.home() / "Documents");
    std::filesystem::create_directories(env.home() / "OneDrive/Documents");
    std::filesystem::create_directories(env.home() / "Загрузки");
    SettingsEnv::write(env.config() / "user-dirs.dirs",
                       "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
    const auto list = default_place_list();
    // The five are the computer, the home, Desktop, Documents and Downloads. The music entry
    // points at the home itself and adds no place.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].path, "");
    EXPECT_EQ(list[1].path, env.home().string());
    EXPECT_EQ(list[2].path, (env.home() / "OneDrive/Desktop").string());
    EXPECT_EQ(list[3].path, (env.home() / "Documents").string());
    EXPECT_EQ(list[4].path, (env.home() / "Загрузки").string());
    EXPECT_EQ(list[4].icon, place_icon::download);

    ::setenv("LANG", "ru_RU.UTF-8", 1);
    EXPECT_EQ(default_settings().language, Language::Russian);
    EXPECT_EQ(default_settings().places.at(1).name, "Домашняя папка");
    ::setenv("LC_ALL", "en_GB.UTF-8", 1);
    // LC_ALL outranks LANG, which is still set to Russian here.
    EXPECT_EQ(default_settings().language, Language::English);

    // Relabelling translates default names and leaves names the user chose, so entry 3 keeps its
    // own name through the change to English while entries 0 and 2 are translated.
    std::vector<Place> places = places_from_defaults(list, Language::Russian);
    places.push_back(Place{"Documents", "/elsewhere", {}, {}, place_icon::folder});
    places[3].name = "Мои бумаги";
    relabel_default_places(places, Language::English);
    EXPECT_EQ(places[0].name, "This PC");
    EXPECT_EQ(places[2].name, "Desktop");
    EXPECT_EQ(places[3].name, "Мои бумаги");
    EXPECT_EQ(places[5].name, "Documents");
    places[4].path += "/";  // a trailing separator does not matter
    relabel_default_places(places, Language::Russian);
    EXPECT_EQ(places[4].name, "Загрузки");
    EXPECT_EQ(places[2].name, "Рабочий стол");
}

// An absolute APPDATA comes first, then a non-empty XDG_CONFIG_HOME, then .config under HOME. A
// relative APPDATA is passed over, and with none of the three there is no folder and the save
// reports it.
TEST(SettingsFile, SettingsRootFromTheEnvironment) {
    SettingsEnv env;
    EXPECT_EQ(settings_file_path(), env.file());
    ::setenv("APPDATA", "relative/path", 1);
    EXPECT_EQ(config_dir(), env.config().string());
    ::setenv("APPDATA", "/srv/appdata", 1);
    EXPECT_EQ(config_dir(), "/srv/appdata");
    ::unsetenv("APPDATA");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(config_dir(), (env.home() / ".config").string());
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(config_dir());
    // Dereferencing the temporary pointer gives a record that save_settings may modify, and it
    // lives until the end of the statement.
    EXPECT_EQ(test::english(save_settings(*std::make_unique<Settings>())), "Settings folder not found");
    // Only the extension of the last path component is replaced, so the dot in b.c stays; a name
    // without an extension gets one added.
    EXPECT_EQ(settings_backup_path("/a/b.c/settings.txt"), "/a/b.c/settings.bak");
    EXPECT_EQ(settings_lock_path("/a/settings"), "/a/settings.lock");
}
