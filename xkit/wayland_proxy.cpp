// A Wayland compositor's odd answers, for the tests: a proxy between its
// clients and a real compositor that passes every message on but changes
// what its modes name, so that a test sees a client meet what no real
// compositor does at will.
//
//   pixla_wayland_proxy LISTEN UPSTREAM MODE...
//
// LISTEN is the socket the clients connect to, UPSTREAM the compositor's.
// The modes:
//   zero-configure  every configure of a layer surface says 0x0 (the client picks the size)
//   close-overlays  every layer surface is closed right after its first configure
//   silent-capture  no event of a screen capture reaches the client
//   slow-capture    a screen capture's ready event comes 300 ms late
//   failed-capture  a screen capture fails where it would be ready
//   stopped-capture an ext-image-copy-capture session stops where its constraints would be done
//   error-0         a protocol error of code 0 on the first layer surface, with its configure
//   error-0-shown   the same once the client has answered that configure
//   hide:INTERFACE  the compositor's global of that interface is never offered
//   absurd-numbers  after each output's scale, logical size and position, a
//                   surface's fractional scale, and a pointer's scrolling, the
//                   same event again with numbers that make no sense
// Screen captures are wlr-screencopy's frames, and ext-image-copy-capture's
// sessions and frames. It prints "listening" once clients may connect, and
// serves each in a process of its own, which ends with either side.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pixla_wayland_proxy: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

sockaddr_un address_of(const char* path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    return address;
}

// What one side has sent and the proxy has not passed on yet.
struct Side {
    int fd;
    std::string bytes;
    std::vector<int> fds;
};

// Reads what is there, with the descriptors that come along. False at the end.
bool receive(Side& side)
{
    char data[4096];
    char control[CMSG_SPACE(28 * sizeof(int))];
    iovec io{data, sizeof data};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(side.fd, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0)
        return false;
    side.bytes.append(data, static_cast<std::size_t>(got));
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            for (std::size_t at = 0; at + sizeof(int) <= c->cmsg_len - CMSG_LEN(0); at += sizeof(int)) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + at, sizeof fd);
                side.fds.push_back(fd);
            }
    return true;
}

void send_all(int fd, const std::string& bytes, std::vector<int>& fds)
{
    std::size_t sent = 0;
    while (sent < bytes.size() || !fds.empty()) {
        iovec io{const_cast<char*>(bytes.data() + sent), bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        char control[CMSG_SPACE(28 * sizeof(int))];
        if (!fds.empty()) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
            std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
        }
        const ssize_t wrote = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (wrote < 0)
            fail("send");
        for (int passed : fds)
            close(passed);
        fds.clear();
        sent += static_cast<std::size_t>(wrote);
    }
}

std::uint32_t word(const std::string& message, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, message.data() + at, sizeof value);
    return value;
}
void set_word(std::string& message, std::size_t at, std::uint32_t value) { std::memcpy(message.data() + at, &value, sizeof value); }

std::string event(std::uint32_t object, std::uint32_t opcode, const std::vector<std::uint32_t>& args, const std::string& text = {})
{
    std::string message(8, '\0');
    for (std::uint32_t arg : args)
        message.append(reinterpret_cast<const char*>(&arg), sizeof arg);
    if (!text.empty()) {
        const auto length = static_cast<std::uint32_t>(text.size() + 1);
        message.append(reinterpret_cast<const char*>(&length), sizeof length);
        message.append(text);
        message.append((4 - text.size() % 4), '\0');
    }
    set_word(message, 0, object);
    set_word(message, 4, static_cast<std::uint32_t>(message.size()) << 16 | opcode);
    return message;
}

// The interfaces of the objects that the modes look at, by id.
std::map<std::uint32_t, std::string> interfaces;
std::vector<std::string> modes;

bool in_mode(const std::string& mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); }

// A string argument of a message: its bytes after the length, without the NUL.
std::string string_at(const std::string& message, std::size_t at)
{
    const std::uint32_t length = word(message, at);
    return std::string{message.data() + at + 4, length ? length - 1 : 0};
}

// A request from the client: notes the objects it makes. Returns the
// events that the modes send the client for it.
std::string note_request(const std::string& message)
{
    const std::uint32_t object = word(message, 0), opcode = word(message, 4) & 0xffff;
    const std::string& interface = interfaces[object];
    if (object == 1 && opcode == 1) {
        interfaces[word(message, 8)] = "wl_registry";
    } else if (interface == "wl_registry" && opcode == 0) {
        // bind(name, interface as a string, version, new id)
        const std::uint32_t length = word(message, 12);
        const std::size_t after = 16 + (length + 3) / 4 * 4;
        interfaces[word(message, after + 4)] = string_at(message, 12);
    } else if (interface == "zwlr_layer_shell_v1" && opcode == 0) {
        interfaces[word(message, 8)] = "layer surface";
    } else if (interface == "zwlr_screencopy_manager_v1" && (opcode == 0 || opcode == 1)) {
        interfaces[word(message, 8)] = "screencopy frame";
    } else if (interface == "ext_image_copy_capture_manager_v1" && opcode == 0) {
        interfaces[word(message, 8)] = "ext capture session";
    } else if (interface == "ext capture session" && opcode == 0) {
        interfaces[word(message, 8)] = "ext capture frame";
    } else if (interface == "zxdg_output_manager_v1" && opcode == 1) {
        interfaces[word(message, 8)] = "zxdg_output_v1";
    } else if (interface == "wp_fractional_scale_manager_v1" && opcode == 1) {
        interfaces[word(message, 8)] = "wp_fractional_scale_v1";
    } else if (interface == "wl_seat" && opcode == 0) {
        interfaces[word(message, 8)] = "wl_pointer";
    } else if (interface == "layer surface" && opcode == 6 && in_mode("error-0-shown")) {
        return event(1, 0, {object, 0}, "an error of code 0, made by the test");  // after ack_configure
    }
    return {};
}

// The opcodes of the capture events that the modes change.
struct CaptureEvents {
    std::uint32_t ready;
    std::uint32_t failed;
};
std::optional<CaptureEvents> capture_events(const std::string& interface)
{
    if (interface == "screencopy frame")
        return CaptureEvents{2, 3};
    if (interface == "ext capture frame")
        return CaptureEvents{3, 4};
    return std::nullopt;
}

// The event again with numbers that make no sense, where it carries some
// that pixla takes: an output's scale, logical position and size, a
// surface's fractional scale, a pointer's scrolling; else nothing.
std::string absurd_copy(const std::string& interface, std::uint32_t opcode, std::string message)
{
    const std::uint32_t huge = 0x7fffffff, negative = 0x80000001;
    if (interface == "wl_output" && opcode == 3) {
        set_word(message, 8, huge);
    } else if (interface == "zxdg_output_v1" && (opcode == 0 || opcode == 1)) {
        set_word(message, 8, opcode == 0 ? huge : negative);
        set_word(message, 12, opcode == 0 ? negative : huge);
    } else if (interface == "wp_fractional_scale_v1" && opcode == 0) {
        set_word(message, 8, 0xffffffff);
    } else if (interface == "wl_pointer" && opcode == 4) {
        set_word(message, 16, huge);  // axis(time, axis, value)
    } else if (interface == "wl_pointer" && opcode == 8) {
        set_word(message, 12, negative);  // axis_discrete(axis, discrete)
    } else {
        return {};
    }
    return message;
}

// An event from the compositor as the modes have it reach the client.
std::string pass_event(std::string message)
{
    const std::uint32_t object = word(message, 0), opcode = word(message, 4) & 0xffff;
    const std::string interface = interfaces.count(object) ? interfaces[object] : "";
    if (object == 1 && opcode == 1)
        interfaces.erase(word(message, 8));  // delete_id
    if (interface == "wl_registry" && opcode == 0 && in_mode("hide:" + string_at(message, 12)))
        return {};
    if (in_mode("absurd-numbers"))
        if (const auto absurd = absurd_copy(interface, opcode, message); !absurd.empty())
            return message + absurd;
    const bool capture = interface == "screencopy frame" || interface.starts_with("ext capture");
    if (capture && in_mode("silent-capture"))
        return {};
    if (const auto events = capture_events(interface); events && opcode == events->ready) {
        if (in_mode("slow-capture"))
            usleep(300000);
        if (in_mode("failed-capture"))
            return interface == "screencopy frame" ? event(object, events->failed, {})
                                                   : event(object, events->failed, {0});
    }
    // The session's done (opcode 4) as its stopped (opcode 5).
    if (interface == "ext capture session" && opcode == 4 && in_mode("stopped-capture"))
        return event(object, 5, {});
    if (interface != "layer surface" || opcode != 0)
        return message;
    static bool first = true;
    if (in_mode("zero-configure")) {
        set_word(message, 12, 0);
        set_word(message, 16, 0);
    } else if (in_mode("close-overlays")) {
        message += event(object, 1, {});
        interfaces[object] = "closed layer surface";
    } else if (in_mode("error-0") && first) {
        message += event(1, 0, {object, 0}, "an error of code 0, made by the test");
    }
    first = false;
    return message;
}

// Passes the client's messages on to the compositor at UPSTREAM and the
// compositor's back, as the modes have them, until either side ends.
[[noreturn]] void serve(int client_fd, const char* upstream_path)
{
    Side client{client_fd, {}, {}};
    Side compositor{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), {}, {}};
    sockaddr_un upstream = address_of(upstream_path);
    if (compositor.fd < 0 || connect(compositor.fd, reinterpret_cast<sockaddr*>(&upstream), sizeof upstream) != 0)
        fail("connect");
    for (;;) {
        pollfd both[] = {{client.fd, POLLIN, 0}, {compositor.fd, POLLIN, 0}};
        if (poll(both, 2, -1) < 0)
            fail("poll");
        for (int which = 0; which < 2; ++which) {
            if (!both[which].revents)
                continue;
            Side& from = which == 0 ? client : compositor;
            Side& to = which == 0 ? compositor : client;
            if (!receive(from))
                std::exit(0);
            std::string out, back;  // to the other side, and back to the client
            while (from.bytes.size() >= 8) {
                const std::size_t size = word(from.bytes, 4) >> 16;
                if (size < 8 || from.bytes.size() < size)
                    break;
                std::string message = from.bytes.substr(0, size);
                from.bytes.erase(0, size);
                if (which == 0) {
                    back += note_request(message);
                    out += message;
                } else {
                    out += pass_event(std::move(message));
                }
            }
            send_all(to.fd, out, from.fds);
            std::vector<int> none;
            send_all(client.fd, back, none);
        }
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4)
        return 2;
    modes.assign(argv + 3, argv + argc);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un listen_at = address_of(argv[1]);
    unlink(argv[1]);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&listen_at), sizeof listen_at) != 0 ||
        listen(listener, 8) != 0)
        fail("listen");
    // The clients' processes go with the test, as the proxy does.
    signal(SIGCHLD, SIG_IGN);
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            fail("accept");
        const pid_t served = fork();
        if (served < 0)
            fail("fork");
        if (served == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(listener);
            serve(client, argv[2]);
        }
        close(client);
    }
}
