// What the tests' real desktops (GNOME, KDE) share: a home of their own with
// a private runtime folder and the D-Bus services that their session bus may
// start, a start that ends its process group should it fail, and a watch on
// the call that asks the desktop for its color picker.
#pragma once

#include "process.hpp"
#include "scratch.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

// How long a desktop may take for each step of its start, and to show its
// picker, on a 2-core machine busy with another test run: every wait is on
// what the desktop says, so a long bound costs nothing where it is quick.
// The GNOME tests that a busy machine skipped had run 11.5 s each, as a
// bound of 10 s then ended.
inline constexpr std::chrono::seconds busy_machine{60};

struct DesktopFolders {
    std::filesystem::path home;
    std::filesystem::path runtime;   // XDG_RUNTIME_DIR, the owner's alone
    std::filesystem::path services;  // for the session bus to start
};
// Makes them in the folder, with copies of the system's services named.
DesktopFolders make_desktop_folders(const ScratchDir& folder, std::initializer_list<const char*> services);

// Runs the rest of a desktop's start; should it throw, ends the process
// group first: a constructor that throws gets no destructor.
void settle_or_stop(pid_t group, const std::function<void()>& settle);

// Sees a method called on the bus at the address, each call once.
class CallWatch {
public:
    // `match` is dbus-monitor's; `member` the method's name. Returns once
    // the monitor listens.
    CallWatch(const std::string& address, const std::string& match, std::string member);
    // Waits until the method is called once more since the last wait, and
    // then a moment for what it shows to take the pointer.
    bool called_again();

private:
    std::string member_;
    std::unique_ptr<Process> monitor_;
    std::size_t read_ = 0;
};
