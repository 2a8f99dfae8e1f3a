#include "desktop.hpp"

#include <stdexcept>
#include <thread>

DesktopFolders make_desktop_folders(const ScratchDir& folder, std::initializer_list<const char*> services)
{
    const DesktopFolders made{folder.path() / "home", folder.path() / "runtime", folder.path() / "services"};
    std::filesystem::create_directory(made.home);
    std::filesystem::create_directory(made.runtime);
    std::filesystem::permissions(made.runtime, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(made.services);
    for (const char* service : services)
        std::filesystem::copy_file(std::filesystem::path{"/usr/share/dbus-1/services"} / service,
                                   made.services / service);
    return made;
}

void settle_or_stop(pid_t group, const std::function<void()>& settle)
{
    try {
        settle();
    } catch (...) {
        stop_process_group(group);
        throw;
    }
}

CallWatch::CallWatch(const std::string& address, const std::string& match, std::string member)
    : member_{"member=" + std::move(member)},
      monitor_{std::make_unique<Process>(std::vector<std::string>{"dbus-monitor", "--address", address, match})}
{
    // The monitor says when it is listening, with the bus's NameAcquired.
    if (!monitor_->wait_for_stdout([](const std::string& out) { return out.find("NameAcquired") != std::string::npos; },
                                   busy_machine))
        throw std::runtime_error("dbus-monitor did not start: " + monitor_->err());
}

bool CallWatch::called_again()
{
    const auto called = [&](const std::string& out) {
        const auto at = out.find(member_, read_);
        if (at == std::string::npos)
            return false;
        read_ = at + 1;
        return true;
    };
    if (!monitor_->wait_for_stdout(called, busy_machine))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{200});
    return true;
}
