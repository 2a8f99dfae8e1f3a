// The benchmark's measures and its table: medians of pixla's runs and of its
// floor's, alternated, and one row each with their ratio.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why);

double milliseconds_since(Clock::time_point start);
double median(std::vector<double> values);
double percentile_95(std::vector<double> values);

// The CPU time that the process has used so far, user and system, in ms.
double cpu_ms(int pid);

// Moves the pointer (through `move`, given the motion's number) every 8 ms
// for a second, as a 125 Hz mouse does, and prints the row of the process's
// CPU time per second of it. `sent` runs after the last motion.
void print_cpu_of_motion_row(const char* what, int pid, const std::function<void(int motion)>& move,
                             const std::function<void()>& sent = [] {});

// A row of a median and 95th percentile against a reference, one frame say.
void print_percentile_row(const char* what, const std::vector<double>& values, const char* reference_name,
                          double reference, const char* target);

struct Medians {
    double pixla;
    double floor;
};

// Runs both measures `runs` times, alternating so that drift hits both alike.
Medians measure(int runs, const std::function<double()>& of_pixla, const std::function<double()>& of_floor);

void print_row(const char* what, Medians medians, const char* unit, const char* target);

// The rows measured on a headless sway, in the same table.
void print_wayland_rows(const std::string& pixla);
// The row measured with the desktop portal.
void print_portal_rows(const std::string& pixla);
