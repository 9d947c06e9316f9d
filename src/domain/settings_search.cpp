#include "domain/settings_search.hpp"

#include <algorithm>

#include "domain/language.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

std::string_view settings_section_title(SettingsSection section) {
    switch (section) {
        case SettingsSection::ViewAndFiles:
            return tr("View and files", "Вид и файлы");
        case SettingsSection::Appearance:
            return tr("Appearance", "Оформление");
        case SettingsSection::Search:
            return tr("Search", "Поиск");
        case SettingsSection::Favorites:
            return tr("Favorites and menu", "Избранное и меню");
        case SettingsSection::Shortcuts:
            return tr("Keyboard shortcuts", "Горячие клавиши");
    }
    return {};
}

std::string_view settings_section_keywords(SettingsSection section) {
    switch (section) {
        case SettingsSection::ViewAndFiles:
            return tr(
                "columns visibility order arrangement interface language english russian view and files hidden "
                "files icons associated applications window two panes dual external editor command f4 f11 f12 tray "
                "notification area icon close hide minimize multiple windows instances startup session tabs restore",
                "колонки столбцы состав порядок расположение язык интерфейса english русский вид и файлы скрытые "
                "файлы иконки значки связанных приложений окно две панели внешний редактор команда f4 f11 f12 трей "
                "область уведомлений значок закрытии скрывать сворачивать несколько окон экземпляров запуск сеанс "
                "сессия вкладки восстанавливать");
        case SettingsSection::Appearance:
            return tr(
                "appearance look font typeface rounding corners radius theme light dark colours colors preset "
                "accent palette",
                "оформление внешний вид шрифт скругление углов радиус тема светлая тёмная темная цвета пресет "
                "акцент палитра");
        case SettingsSection::Search:
            return tr(
                "search filter by name regular expressions regex case sensitive letters ctrl+f alt+r duplicate "
                "media duplicate folder name duplicates archive photos videos",
                "поиск фильтр по имени регулярные выражения regex регистр букв ctrl+f alt+r дубликаты медиафайлов "
                "имя папки дубликатов архив фото видео");
        case SettingsSection::Favorites:
            return tr("favorites and menu sidebar labels drives bookmarks order restore",
                      "избранное и меню боковое меню подписи диски закладки порядок восстановить");
        case SettingsSection::Shortcuts:
            return tr("keyboard shortcuts hotkeys keys bindings reassign reset",
                      "горячие клавиши сочетания клавиш клавиатура переназначить сбросить");
    }
    return {};
}

std::string settings_query(std::string_view typed) { return full_lower(trim_unicode_space(typed)); }

std::vector<SettingsSection> settings_search_keywords(std::string_view query,
                                                      const std::function<bool(std::string_view)>& shortcuts_match) {
    std::vector<SettingsSection> out;
    for (SettingsSection s : all_settings_sections) {
        const bool shown = query.empty() || (s == SettingsSection::Shortcuts
                                                 ? shortcuts_match(query)
                                                 : settings_section_keywords(s).find(query) != std::string_view::npos);
        if (shown) out.push_back(s);
    }
    return out;
}

bool settings_row_matches(std::string_view label, std::string_view description, std::string_view query) {
    if (query.empty()) return false;
    return full_lower(label).find(query) != std::string::npos ||
           full_lower(description).find(query) != std::string::npos;
}

}  // namespace varnwick
