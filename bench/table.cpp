#include "table.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

void fail(const std::string& why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile_95(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() * 95 + 99) / 100 - 1];
}

Medians measure(int runs, const std::function<double()>& of_pixla, const std::function<double()>& of_floor)
{
    std::vector<double> pixla_values, floor_values;
    for (int run = 0; run < runs; ++run) {
        pixla_values.push_back(of_pixla());
        floor_values.push_back(of_floor());
    }
    return {median(pixla_values), median(floor_values)};
}

void print_row(const char* what, Medians medians, const char* unit, const char* target)
{
    std::printf("| %-40s | %10.3f %-2s | %10.3f %-2s | %5.2f | %-6s |\n", what, medians.pixla, unit, medians.floor,
                unit, medians.pixla / medians.floor, target);
    std::fflush(stdout);
}

double cpu_ms(int pid)
{
    // Fields 14 and 15 of /proc/PID/stat, after the command in parentheses.
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    const std::string text{std::istreambuf_iterator<char>{stat}, {}};
    const auto after_command = text.rfind(')');
    if (after_command == std::string::npos)
        fail("cannot read the CPU time of process " + std::to_string(pid));
    std::istringstream fields{text.substr(after_command + 2)};
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::stod(field);
    return ticks * 1000 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void print_percentile_row(const char* what, const std::vector<double>& values, const char* reference_name,
                          double reference, const char* target)
{
    std::printf("| %-40s | %6.3f ms, p95 %6.3f ms | %s %6.3f ms | %5.2f | %s |\n", what, median(values),
                percentile_95(values), reference_name, reference, median(values) / reference, target);
    std::fflush(stdout);
}

void print_cpu_of_motion_row(const char* what, int pid, const std::function<void(int motion)>& move,
                             const std::function<void()>& sent)
{
    using namespace std::chrono_literals;
    const double cpu_before = cpu_ms(pid);
    const auto begin = Clock::now();
    for (int motion = 0; motion < 125; ++motion) {
        move(motion);
        std::this_thread::sleep_until(begin + motion * 8ms);
    }
    sent();
    std::this_thread::sleep_for(100ms);  // for the last motions to be drawn
    const double cpu = cpu_ms(pid) - cpu_before;
    const double seconds = milliseconds_since(begin) / 1000;
    std::printf("| %-40s | %10.1f ms | %13s | %5.2f | %-6s |\n", what, cpu / seconds, "", cpu / seconds / 1000,
                "<= 0.25");
    std::fflush(stdout);
}
