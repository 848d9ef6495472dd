#include "kernel/notices.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace tp::kernel {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_posted;  // a handful at most: each says something about the machine
NoticeWatcher g_watcher;

}  // namespace

void PostNotice(const std::string& line) {
    std::lock_guard lock(g_mutex);
    std::fputs(line.c_str(), stderr);
    g_posted.push_back(line);
    if (g_watcher) g_watcher(line);
}

void WatchNotices(NoticeWatcher watcher) {
    std::lock_guard lock(g_mutex);
    g_watcher = std::move(watcher);
    if (!g_watcher) return;
    for (const std::string& line : g_posted) g_watcher(line);
}

}  // namespace tp::kernel
