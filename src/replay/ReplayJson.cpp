// Writing JSON: the window as "show" reports it.
#include "ReplayInternal.h"

#include <Beep.h>

#include <cstdio>

namespace {

// "%g" keeps six significant digits and drops trailing zeros: 100 is written as 100 and 100.5 as
// 100.5. From a million up it turns to the 1e+06 form, which JSON also reads as a number.
std::string number(float value)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

} // namespace

// Built by hand, piece by piece. Panel words and field names go in without escaping, so
// kPanelNames and kFields must hold no quotes, backslashes or control characters; the texts of the
// views go through json_string.
std::string show_json(const WindowMap& map)
{
    std::string json = "{";
    BRect frame = window_frame(map.shared);
    json += "\"frame\": [" + number(frame.left) + ", " + number(frame.top) + ", " +
            number(frame.right) + ", " + number(frame.bottom) + "]";
    // -1 stands for a side whose state was not found.
    int left = map.tabs[0] ? view_index(map.tabs[0]) : -1;
    int right = map.tabs[1] ? view_index(map.tabs[1]) : -1;
    json += ", \"tabs\": [" + std::to_string(left) + ", " + std::to_string(right) + "]";
    json += ", \"pos\": " + json_string(view_text(map.pos));
    json += ", \"path\": " + json_string(view_text(map.path));
    json += ", \"name\": " + json_string(view_text(map.name));
    for (int panel = 0; panel < kPanelCount; panel++) {
        json += ", \"" + panel_word(panel) + "\": {";
        for (int f = 0; f < kFieldCount; f++) {
            // find_views pushes one state per entry of kFields, in that order, so `f` indexes
            // both.
            json += std::string(f ? ", " : "") + "\"" + kFields[f].name +
                    "\": " + json_string(view_text(map.fields[panel][static_cast<size_t>(f)]));
        }
        json += "}";
    }
    json += ", \"beeps\": " + std::to_string(beep_count()) + "}";
    return json;
}

std::string json_string(const std::string& bytes)
{
    std::string out = "\"";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    char buffer[16];
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            i++;
            continue;
        }
        size_t length = utf8_sequence_length(p + i, n - i);
        if (length > 1) {
            out.append(bytes, i, length);
            i += length;
        } else {
            snprintf(buffer, sizeof buffer, "\\udc%02x", c);
            out += buffer;
            i++;
        }
    }
    return out + "\"";
}
