// The one contract between the program and every kind of session: what the
// command line asks of a session, and how a session answers. Each kind of
// session is a module that the program loads only where its desktop may be
// (see docs/sessions.md), and exports one function, `pixla_pick`.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <variant>

// What the connect() calls of this process came to, filled by the program's
// own connect() (program/connect_watch.hpp): a module's copy would stay empty.
struct ConnectWatch {
    bool reached = false;  // some connect() succeeded
    int last_error = 0;    // the errno of the last one that failed
};

struct PickRequest {
    // The display as the session's library takes it (the X display, or the
    // Wayland display's socket name), null when none was named; and as
    // messages show it.
    const char* display_name;
    const char* shown_display;
    bool exit_after_grab;    // -E clears it
    bool show_xy;            // -v
    bool add_newline;        // -N clears it
    const char* rgb_file;    // -r, or null for showrgb
    ConnectWatch* connects;  // the program's
    // Another kind of session is tried after this one: a display that
    // cannot be reached is then not here, not the end.
    bool others_follow;
};

// What a session's pick comes to: the exit status once the user is done, or
// that it cannot pick here and why (the program then tries the next kind of
// session: where the display offers not what the session needs, or, when
// others follow, cannot be reached), or that another pixla already picks on
// this display.
struct NotHere {
    std::string why;
};
struct AlreadyPicking {};
using SessionAnswer = std::variant<int, NotHere, AlreadyPicking>;

// The exported function, under this name, and how it answers: the exit
// status (0 or more), or one of these, with `why_not` (a C string of at most
// `size` bytes) saying why for session_not_here. Diagnostics of failures
// that end the run are the session's own: it writes them and ends the
// process itself.
inline constexpr char pick_function_name[] = "pixla_pick";
using PickFunction = int(const PickRequest* request, char* why_not, std::size_t size);
inline constexpr int session_not_here = -1;
inline constexpr int session_already_picking = -2;

// A session's answer in the exported function's terms.
inline int exported_answer(const SessionAnswer& answer, char* why_not, std::size_t size)
{
    if (const auto* declined = std::get_if<NotHere>(&answer)) {
        std::snprintf(why_not, size, "%s", declined->why.c_str());
        return session_not_here;
    }
    if (std::holds_alternative<AlreadyPicking>(answer))
        return session_already_picking;
    return std::get<int>(answer);
}
