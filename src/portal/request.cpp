#include "portal/request.hpp"

#include <cstring>
#include <string>

namespace {

// Response(u response, a{sv} results), with the color as (ddd) in results.
int on_response(sd_bus_message* message, void* data, sd_bus_error*)
{
    Pick& pick = *static_cast<Pick*>(data);
    pick.response_came = true;
    if (sd_bus_message_read(message, "u", &pick.response) < 0 ||
        sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") < 0)
        return 0;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key = nullptr;
        char type;
        const char* contents = nullptr;
        std::array<double, 3> color;
        if (sd_bus_message_read(message, "s", &key) >= 0 && std::strcmp(key, "color") == 0 &&
            sd_bus_message_peek_type(message, &type, &contents) > 0 && std::strcmp(contents, "(ddd)") == 0 &&
            sd_bus_message_read(message, "v", "(ddd)", &color[0], &color[1], &color[2]) >= 0)
            pick.color = color;
        else
            sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
    }
    return 0;
}

// Any sender: the bus would resolve the portal's name, sd-bus matching
// locally could not, and the path is this request's alone.
int subscribe(Pick& pick, Slot& slot)
{
    sd_bus_slot* made = nullptr;
    const int failed = sd_bus_match_signal_async(pick.bus, &made, nullptr, pick.handle.c_str(), request_interface,
                                                 "Response", on_response, nullptr, &pick);
    slot.reset(made);
    return failed;
}

// The reply gives the request's path: where it is another than the token's,
// the Response comes there, and is followed there. Should that fail, the
// call fails as pixla sees it.
int on_call_returned(sd_bus_message* reply, void* data, sd_bus_error*)
{
    Pick& pick = *static_cast<Pick*>(data);
    pick.call_returned = true;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        pick.error_name = error->name ? error->name : "";
        pick.error_message = error->message ? error->message : pick.error_name;
        return 0;
    }
    const char* path = nullptr;
    if (sd_bus_message_read(reply, "o", &path) < 0 || !path || pick.handle == path)
        return 0;
    pick.handle = path;
    if (const int failed = subscribe(pick, pick.followed); failed < 0) {
        pick.error_name = SD_BUS_ERROR_FAILED;
        pick.error_message = std::string{"can't follow the request to "} + path + ": " + std::strerror(-failed);
    }
    return 0;
}

}  // namespace

int ask_for_color(sd_bus* bus, const std::string& token, Pick& pick)
{
    pick.bus = bus;
    if (const int failed = subscribe(pick, pick.subscribed); failed < 0)
        return failed;
    sd_bus_slot* slot = nullptr;
    if (const int failed = sd_bus_call_method_async(bus, &slot, portal, portal_path, screenshot, "PickColor",
                                                    on_call_returned, &pick, "sa{sv}", "", 1, "handle_token", "s",
                                                    token.c_str());
        failed < 0) {
        pick.subscribed.reset();
        return failed;
    }
    pick.call.reset(slot);
    return 0;
}
