// SPDX-License-Identifier: GPL-3.0-or-later
// Presses a window's close button the way a window manager passes it on: a
// WM_DELETE_WINDOW message to the window. Xvfb runs no window manager, and
// "xdotool windowclose" destroys the window instead of asking it to close.
// Usage: close_window <window id>   (the X server comes from $DISPLAY)
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Interns the name with only_if_exists set to 0, so the server creates the atom when it is
// missing. A failed request leaves reply null, and the function then returns XCB_ATOM_NONE, which
// main treats as refusal.
xcb_atom_t atomNamed(xcb_connection_t *x, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(x, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A window that does not list WM_DELETE_WINDOW would ignore the message.
bool takesDeleteMessage(xcb_connection_t *x, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t deleteWindow)
{
    // Reads WM_PROTOCOLS as type ATOM without deleting it. The length of 64 counts 4-byte units,
    // so at most 64 atoms are checked.
    const xcb_get_property_cookie_t cookie = xcb_get_property(x, 0, window, protocols, XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(x, cookie, nullptr);
    bool found = false;
    // A window without the property gives format 0, so found stays false. An unknown window gives
    // a null reply.
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The value length is in bytes, so 3 atoms give 12 bytes and a count of 3.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i)
            found = atoms[i] == deleteWindow;
    }
    std::free(reply);
    return found;
}
}

int main(int argc, char *argv[])
{
    // Exit status 2 means bad arguments, 1 means an X failure, and 0 means the message was sent.
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window <window id>\n");
        return 2;
    }
    char *end = nullptr;
    errno = 0;
    // Base 0 takes decimal, 0x-prefixed hex or 0-prefixed octal, so "0x1c00003" and "29360131"
    // name the same window.
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    // Rejects overflow, an empty string, trailing text, 0 and anything wider than the 32 bits of
    // an X id.
    if (errno != 0 || end == argv[1] || *end != '\0' || id == 0 || id > 0xffffffffUL) {
        std::fprintf(stderr, "close_window: not a window id: %s\n", argv[1]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(id);

    // xcb_connect returns a connection object even when it fails, so the error branch still
    // disconnects it.
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "close_window: cannot connect to the X server\n");
        xcb_disconnect(x);
        return 1;
    }
    const xcb_atom_t protocols = atomNamed(x, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atomNamed(x, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE
        || !takesDeleteMessage(x, window, protocols, deleteWindow)) {
        std::fprintf(stderr, "close_window: window %s does not take WM_DELETE_WINDOW\n", argv[1]);
        xcb_disconnect(x);
        return 1;
    }

    // Zero-initialised, so the unused data words and fields go out as zero.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With propagate off and an empty event mask, the event goes to the client that created the
    // window. The checked variant sends an error such as BadWindow to xcb_request_check rather
    // than to the event queue.
    const xcb_void_cookie_t sent = xcb_send_event_checked(x, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&message));
    // Waits for the server's answer, so the event has reached the server before the disconnect.
    xcb_generic_error_t *error = xcb_request_check(x, sent);
    const bool failed = error != nullptr;
    if (failed)
        std::fprintf(stderr, "close_window: X error %d sending to window %s\n", error->error_code, argv[1]);
    std::free(error);
    xcb_disconnect(x);
    return failed ? 1 : 0;
}
