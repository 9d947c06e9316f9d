#include "app/menus/main_menus.hpp"

#include <imgui.h>

#include <array>

#include "app/menus/menu_frame.hpp"
#include "app/menus/submenus.hpp"
#include "app/widgets/menu.hpp"
#include "domain/language.hpp"

namespace varnwick {
namespace {

using I = IconKind;
using C = CommandId;

IconKind check_mark(bool on) { return on ? I::Check : I::None; }

MenuRow regex_row(bool on) {
    MenuRow row =
        plain_row(MenuRowKind::FlipRegex, check_mark(on), tr("Regular expressions", "Регулярные выражения"), "Alt+R");
    row.hint_of = Command(C::ToggleRegex);
    return row;
}

}  // namespace

std::vector<MenuRow> file_menu_rows(const MenuBarContext& c) {
    const bool item = c.cursor_on_item;
    const bool targets = c.has_targets;
    return {
        command_row(I::Folder, tr("Open", "Открыть"), "Enter", C::Open, item),
        command_row(I::Eye, tr("View", "Просмотр"), "F3", C::View, item),
        command_row(I::Pencil, tr("Edit in external editor", "Правка во внешнем редакторе"), "F4", C::Edit, item),
        command_row(I::None, tr("Edit in built-in editor", "Правка во встроенном редакторе"), "Shift+F4",
                    C::EditBuiltin, item),
        separator_row(),
        command_row(I::NewFolder, tr("New folder", "Новая папка"), "F7", C::NewFolder, c.real_folder),
        command_row(I::Document, tr("New file", "Новый файл"), "F9", C::NewFile, c.real_folder),
        command_row(I::Drive, tr("Create blank D64…", "Создать пустой D64…"), "", C::CreateBlankD64,
                    c.local_or_ultimate_folder),
        separator_row(),
        command_row(I::None, tr("Rename", "Переименовать"), "F2", C::Rename, item),
        command_row(I::None, tr("Multi-rename…", "Групповое переименование…"), "Ctrl+M", C::MultiRename, targets),
        separator_row(),
        command_row(I::Copy, tr("Copy to other pane…", "Копировать в другую панель…"), "F5", C::Copy, targets),
        command_row(I::ArrowRight, tr("Move to other pane…", "Переместить в другую панель…"), "F6", C::Move, targets),
        separator_row(),
        command_row(I::Archive, tr("Create ZIP archive…", "Создать ZIP-архив…"), "Alt+F5",
                    Command::zip(ArchiveFormat::Zip), targets),
        command_row(I::Image, tr("Convert images…", "Конвертировать изображения…"), "Ctrl+Shift+E", C::Convert,
                    targets),
        command_row(I::Extract, tr("Extract archive…", "Распаковать архив…"), "Alt+F6", C::Unzip, targets),
        separator_row(),
        command_row(I::Trash, tr("Move to Trash", "Удалить в корзину"), "F8 / Del", C::Delete, targets, true),
        command_row(I::None, tr("Delete permanently", "Удалить навсегда"), "Shift+Del", C::DeletePermanently, targets,
                    true),
        separator_row(),
        command_row(I::None, tr("Open in file manager", "Открыть в файловом менеджере"), "", C::Explorer, !c.this_pc),
        command_row(I::Info, tr("Properties", "Свойства"), "Ctrl+Alt+Enter", C::Properties,
                    c.cursor_on_item || !c.this_pc),
        separator_row(),
        command_row(I::Close, tr("Exit", "Выход"), "F10", C::Quit),
    };
}

std::vector<MenuRow> edit_menu_rows(const MenuBarContext& c) {
    return {
        command_row(I::None, tr("Undo", "Отменить"), "Ctrl+Z", C::Undo, c.can_undo),
        separator_row(),
        command_row(I::Copy, tr("Copy", "Копировать"), "Ctrl+C", C::CopyToClipboard, c.has_targets),
        command_row(I::Scissors, tr("Cut", "Вырезать"), "Ctrl+X", C::Cut, c.has_targets),
        command_row(I::Clipboard, tr("Paste", "Вставить"), "Ctrl+V", C::Paste, c.real_folder),
        separator_row(),
        command_row(I::None, tr("Mark", "Отметить"), "Space", C::Mark, c.cursor_on_item),
        command_row(I::None, tr("Mark and move down", "Отметить и вниз"), "Insert", C::MarkAndDown, c.cursor_on_item),
        command_row(I::Check, tr("Select all", "Выделить всё"), "Ctrl+A", C::SelectAll),
        command_row(I::Minus, tr("Clear selection", "Снять выделение"), "Esc", C::ClearSelection, c.has_selection),
        separator_row(),
        command_row(I::Check, tr("Select by mask…", "Выделить по маске…"), "Ctrl+S", C::SelectByMask),
        command_row(I::Minus, tr("Deselect by mask…", "Снять выделение по маске…"), "Ctrl+Shift+S", C::DeselectByMask),
        command_row(I::None, tr("Invert selection", "Инвертировать выделение"), "Ctrl+Shift+I", C::InvertSelection),
        separator_row(),
        command_row(I::Search, tr("Search by name…", "Поиск по имени…"), "Ctrl+F", C::FocusSearch),
        plain_row(MenuRowKind::FlipCase, check_mark(c.case_sensitive), tr("Match case", "Учитывать регистр")),
        // The row flips the setting itself, as the command of the same name
        // does: its hint is that command's chord.
        regex_row(c.regex),
        command_row(I::Search, tr("Find files…", "Найти файлы…"), "Alt+F7", C::FindFiles, !c.smb_share_list),
    };
}

std::vector<MenuRow> view_menu_rows(const MenuBarContext& c) {
    return {
        command_row(check_mark(c.dual), tr("Two panes", "Две панели"), "F12", C::ToggleDual),
        command_row(check_mark(c.thumbnails), tr("Thumbnail View", "Миниатюры"), "Ctrl+Shift+T", C::ToggleThumbnails),
        command_row(check_mark(c.quick_view_on), tr("Quick view", "Быстрый просмотр"), "Ctrl+Q", C::ToggleQuickView),
        command_row(check_mark(c.show_hidden), tr("Hidden files", "Скрытые файлы"), "F11", C::ToggleHidden),
        command_row(check_mark(c.queue_shown), tr("Operation queue", "Очередь операций"), "Ctrl+J", C::ToggleQueue),
        separator_row(),
        plain_row(MenuRowKind::SortSubmenu, I::None, tr("Sort", "Сортировка")),
        separator_row(),
        command_row(I::Drive, tr("Size of selected folders", "Размер выбранных папок"), "Alt+Enter",
                    C::CalculateFolderSizes, c.real_folder),
        command_row(I::None, tr("Sizes of all folders", "Размеры всех папок"), "", C::CalculateAllFolderSizes,
                    c.real_folder),
        command_row(I::None, tr("Cancel size calculation", "Отменить расчёт размеров"), "", C::CancelFolderSizes,
                    c.has_folder_sizes),
        separator_row(),
        command_row(I::Refresh, tr("Refresh", "Обновить"), "Ctrl+R", C::Refresh),
    };
}

std::vector<MenuRow> go_menu_rows(const MenuBarContext& c) {
    return {
        command_row(I::ArrowLeft, tr("Back", "Назад"), "Alt+←", C::Back, c.can_back),
        command_row(I::ArrowRight, tr("Forward", "Вперёд"), "Alt+→", C::Forward, c.can_forward),
        command_row(I::ArrowUp, tr("Parent folder", "Папка выше"), "Backspace", C::GoUp, c.has_parent),
        command_row(I::Pencil, tr("Enter path", "Ввести путь"), "Ctrl+L", C::EditPath),
        separator_row(),
        command_row(I::Desktop, tr("Other pane", "Другая панель"), "Tab", C::OtherPane, c.dual),
        command_row(I::Plus, tr("New tab", "Новая вкладка"), "Ctrl+T", C::NewTab),
        command_row(I::Close, tr("Close tab", "Закрыть вкладку"), "Ctrl+W", C::CloseTab, c.tab_count >= 2),
        separator_row(),
        command_row(I::Star, tr("Add to favorites", "Добавить в избранное"), "Ctrl+D", C::AddFavorite),
    };
}

std::vector<MenuRow> tools_menu_rows(const MenuBarContext& c) {
    std::vector<MenuRow> rows{
        command_row(I::Cloud, tr("Connect to a server…", "Подключение к серверу…"), "Ctrl+K", C::Connect),
        command_row(I::None, tr("Disconnect from server", "Отключиться от сервера"), "", C::Disconnect, c.on_server),
        command_row(I::Drive, "C64 Ultimate…", "", Command::ultimate_dialog(std::nullopt)),
    };
    if (c.disk_set) {
        rows.push_back(command_row(I::Drive, tr("Create disk set…", "Создать набор дисков…"), "",
                                   Command::create_disk_set(*c.disk_set), !c.disk_set->empty()));
    }
    rows.push_back(separator_row());
    if (c.is_sftp) {
        rows.push_back(
            command_row(I::Terminal, tr("SSH terminal (ssh)", "SSH-терминал (ssh)"), "Ctrl+Shift+P", C::Terminal));
    } else {
        rows.push_back(command_row(I::None, tr("Open terminal here", "Открыть терминал здесь"), "Ctrl+Shift+P",
                                   C::Terminal, !c.on_server && c.real_folder));
    }
    rows.push_back(separator_row());
    rows.push_back(
        command_row(I::Search, tr("Find files…", "Найти файлы…"), "Alt+F7", C::FindFiles, !c.smb_share_list));
    rows.push_back(command_row(I::Copy, tr("Find duplicate photos and videos…", "Найти дубликаты фото и видео…"), "",
                               C::FindDuplicates));
    rows.push_back(command_row(I::Download, tr("Operation queue", "Очередь операций"), "Ctrl+J", C::ToggleQueue));
    rows.push_back(separator_row());
    rows.push_back(command_row(I::Gear, tr("Settings…", "Настройки…"), "", C::OpenSettings));
    return rows;
}

std::vector<MenuRow> help_menu_rows(const MenuBarContext& c) {
    return {
        command_row(I::Help, tr("Keyboard shortcuts", "Горячие клавиши"), "F1", C::Help),
        separator_row(),
        plain_row(MenuRowKind::CheckUpdates, I::Refresh, tr("Check for updates…", "Проверить обновления…"), "",
                  c.update_idle),
        command_row(I::Book, tr("Changelog", "История изменений"), "", C::Changelog),
        command_row(I::Face, tr("About Varnwick", "О программе Varnwick"), "", C::About),
    };
}

std::span<const MainMenu> main_menus() {
    static constexpr std::array<MainMenu, 6> kMenus{{
        {text_key("File", "Файл"), 300.0f, &file_menu_rows},
        {text_key("Edit", "Правка"), 260.0f, &edit_menu_rows},
        {text_key("View", "Вид"), 270.0f, &view_menu_rows},
        {text_key("Go", "Переход"), 250.0f, &go_menu_rows},
        {text_key("Tools", "Сервис"), 280.0f, &tools_menu_rows},
        {text_key("Help", "Справка"), 230.0f, &help_menu_rows},
    }};
    return kMenus;
}

void main_menu_body(const MainMenu& menu, const MenuBarContext& context, MenuBarOutput& out) {
    MenuStyle style(menu.min_width);
    const std::vector<MenuRow> rows = menu.rows(context);
    menu_frame([&] {
        menu_rows_show(rows, out.commands, [&](const MenuRow& row) {
            if (row.kind == MenuRowKind::SortSubmenu) {
                if (begin_submenu_row("sort", row.icon, row.label)) {
                    sort_request_submenu(context.sort_key, context.ascending, out.sort_request);
                    end_submenu_row();
                }
                return;
            }
            if (!menu_item(row.icon, row.label, menu_row_hint(row), row.enabled, MenuItemKind::Normal).clicked) return;
            if (row.kind == MenuRowKind::FlipCase) out.flip_case = true;
            if (row.kind == MenuRowKind::FlipRegex) out.flip_regex = true;
            if (row.kind == MenuRowKind::CheckUpdates) out.check_updates = true;
            ImGui::CloseCurrentPopup();
        });
    });
}

}  // namespace varnwick
