/*
 * Translates icon names into one-character strings by searching a constant table from the top. The
 * character shows the intended icon only when drawn with the Material icon font, since the code
 * points lie in Unicode's private use area, where other fonts have different glyphs or none.
 */
#include "lib/core/ui/sp_icons.h"

#include <array>

namespace nembra {
namespace {

// The table's size is written out, so adding an icon means raising the count too. Too small a
// count does not compile; too large a one adds blank entries, which an empty name would match.
struct Icon {
    QStringView name;
    // One UTF-16 unit is enough because the listed values are all below 0x10000; a higher code
    // point would need a surrogate pair and a wider type here.
    char16_t codepoint;
};

// The code points of the Material icon font for the icons the views use.
constexpr std::array<Icon, 72> kIcons{{
    {u"call", 0xe0b0},
    {u"circle", 0xef4a},
    {u"close", 0xe5cd},
    {u"dialpad", 0xe0bc},
    {u"error_outline", 0xe001},
    {u"expand_less", 0xe5ce},
    {u"expand_more", 0xe5cf},
    {u"help_outline", 0xe8fd},
    {u"local_offer", 0xe54e},
    {u"logout", 0xe9ba},
    {u"mark_email_read", 0xf18c},
    {u"open_in_new", 0xe89e},
    {u"person_outline", 0xe7ff},
    {u"person_search", 0xf106},
    {u"phone", 0xe0cd},
    {u"phone_forwarded", 0xe61c},
    {u"phone_in_talk", 0xe61d},
    {u"refresh", 0xe5d5},
    {u"search", 0xe8b6},
    {u"sell", 0xf05b},
    {u"settings", 0xe8b8},
    {u"star", 0xe838},
    {u"star_border", 0xe83a},
    {u"sync", 0xe627},
    {u"visibility", 0xe8f4},
    {u"visibility_off", 0xe8f5},
    {u"voicemail", 0xe0d9},
    {u"minimize", 0xe931},
    {u"crop_square", 0xe3c6},
    {u"error", 0xe000},
    {u"business", 0xe0af},
    {u"cloud", 0xe2bd},
    {u"person", 0xe7fd},
    {u"account_circle", 0xe853},
    {u"palette", 0xe40a},
    {u"light_mode", 0xe518},
    {u"dark_mode", 0xe51c},
    {u"brightness_auto", 0xe1ab},
    {u"check", 0xe5ca},
    {u"check_circle", 0xe86c},
    {u"build", 0xe869},
    {u"upload", 0xf09b},
    {u"mic", 0xe029},
    {u"mic_off", 0xe02b},
    {u"pause", 0xe034},
    {u"play_arrow", 0xe037},
    {u"call_end", 0xe0b1},
    {u"backspace", 0xe14a},
    {u"swap_calls", 0xe0d7},
    {u"add", 0xe145},
    {u"history", 0xe889},
    {u"headset", 0xe310},
    {u"group", 0xe7ef},
    {u"call_received", 0xe0b5},
    {u"call_made", 0xe0b2},
    {u"call_missed", 0xe0b4},
    {u"phone_disabled", 0xe9cc},
    {u"chevron_left", 0xe5cb},
    {u"chevron_right", 0xe5cc},
    {u"arrow_drop_down", 0xe5c5},
    {u"headset_mic", 0xe311},
    {u"swap_horiz", 0xe8d4},
    {u"desktop_windows", 0xe30c},
    {u"more_horiz", 0xe5d3},
    {u"local_parking", 0xe54f},
    {u"content_copy", 0xe14d},
    {u"download", 0xf090},
    {u"delete", 0xe872},
    {u"delete_forever", 0xe92b},
    {u"restore_from_trash", 0xe938},
    {u"hourglass_empty", 0xe88b},
    {u"undo", 0xe166},
}};

}  // namespace

// The comparison is exact and case-sensitive: "phone" gives the character 0xe0cd, while "Phone"
// gives an empty string.
QString iconGlyph(QStringView name) {
    for (const Icon& icon : kIcons) {
        // The first match wins, so a second entry with the same name would have no effect.
        if (icon.name == name) {
            return QString(QChar(icon.codepoint));
        }
    }
    return {};
}

}  // namespace nembra
