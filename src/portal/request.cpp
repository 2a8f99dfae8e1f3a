#include "portal/request.hpp"

#include <cstring>

namespace {

int on_call_returned(sd_bus_message* reply, void* data, sd_bus_error*)
{
    Pick& pick = *static_cast<Pick*>(data);
    pick.call_returned = true;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        pick.error_name = error->name ? error->name : "";
        pick.error_message = error->message ? error->message : pick.error_name;
    }
    return 0;
}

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

}  // namespace

int ask_for_color(sd_bus* bus, const std::string& token, Pick& pick, Slot& response, Slot& call)
{
    sd_bus_slot* slot = nullptr;
    // Any sender: the bus would resolve the portal's name, sd-bus matching
    // locally could not, and the path is this request's alone.
    if (const int failed = sd_bus_match_signal_async(bus, &slot, nullptr, pick.handle.c_str(), request_interface,
                                                     "Response", on_response, nullptr, &pick);
        failed < 0)
        return failed;
    response.reset(slot);
    slot = nullptr;
    if (const int failed = sd_bus_call_method_async(bus, &slot, portal, portal_path, screenshot, "PickColor",
                                                    on_call_returned, &pick, "sa{sv}", "", 1, "handle_token", "s",
                                                    token.c_str());
        failed < 0) {
        response.reset();
        return failed;
    }
    call.reset(slot);
    return 0;
}
