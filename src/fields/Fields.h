// The editor's panels and the song's five fields, the one table every other
// per-field table is held to. The program builds its window from it and the
// replay finds that window's views by it, so both include this.
//
// A field is added here, as a row of kFields and a name in Field; each table
// that must follow then fails to compile with a line naming it.
#pragma once

#include <cstddef>
#include <iterator>

enum Panel { Tags, Attributes, LeftForm, RightForm };

// What each Panel is called, in Panel order. A panel's field is named by
// panel and field ("Left Form Year"), for a screen reader and for finding it.
inline constexpr const char* kPanelNames[] = {"Tags", "Attributes", "Left Form", "Right Form"};
inline constexpr int kPanelCount = static_cast<int>(std::size(kPanelNames));
static_assert(kPanelCount == RightForm + 1, "enum Panel: a name for each of kPanelNames");

// Each Field's name, which is also its Song attribute's name, and where it
// lies in the ID3v1 block and how wide it is there. In Field order.
struct field_info {
    const char* name;
    int tag_offset;
    unsigned char tag_width;
};
inline constexpr field_info kFields[] = {
    {"Title", 3, 30}, {"Artist", 33, 30}, {"Album", 63, 30}, {"Year", 93, 4}, {"Comment", 97, 30},
};
inline constexpr int kFieldCount = static_cast<int>(std::size(kFields));

enum Field { Title, Artist, Album, Year, Comment };
static_assert(kFieldCount == Comment + 1, "enum Field: a name for each row of kFields");

// The widest field's text and its NUL.
inline constexpr int kFieldTextSize = [] {
    int widest = 0;
    for (const field_info& field : kFields)
        widest = field.tag_width > widest ? field.tag_width : widest;
    return widest + 1;
}();

// Whether a table with a row per field has one: `static_assert(per_field(table), ...)`.
template <class Row, std::size_t N> constexpr bool per_field(const Row (&)[N])
{
    return N == static_cast<std::size_t>(kFieldCount);
}
