// The platform's notices: on standard error as they are, and to a watcher,
// the ones from before it came included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "kernel/notices.h"

namespace tp::kernel {
namespace {

// Standard error goes to a file while an object lives.
class StandardErrorToFile {
public:
    StandardErrorToFile() {
        char name[] = "/tmp/tp-notices-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StandardErrorToFile() {
        Restore();
        unlink(path_.c_str());
    }
    std::string Text() {
        Restore();
        return tp::testing::ReadFileBytes(path_);
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

TEST(Notices, GoToStandardErrorAndToTheWatcherWithThoseFromBefore) {
    StandardErrorToFile err;
    std::vector<std::string> seen;
    PostNotice("before the watcher\n");
    WatchNotices([&](const std::string& line) { seen.push_back(line); });
    PostNotice("while watched\n");
    WatchNotices(nullptr);
    PostNotice("after it\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"before the watcher\n", "while watched\n"}));
    EXPECT_EQ(err.Text(), "before the watcher\nwhile watched\nafter it\n");
}

}  // namespace
}  // namespace tp::kernel
