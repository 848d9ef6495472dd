// Fixtures of the kernel's tests: the kernel's controls reset after each
// test, and for the file tests a fresh folder under /tmp with their helpers.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "kernel/utf.h"
#include "testing/kernel_control.h"
#include "file_bytes.h"

namespace kernel_test {

class ControlsTest : public ::testing::Test {
protected:
    void TearDown() override { tp::testing::ResetKernelControls(); }
};

class FolderTest : public ControlsTest {
protected:
    // The folder is /tmp/<prefix>-XXXXXX.
    explicit FolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        ControlsTest::TearDown();
        std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    std::u16string Wide(const std::string& name) const { return tp::kernel::FromUtf8(Path(name)); }

    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const {
        return tp::testing::ReadFileBytes(Path(name));
    }

    std::string folder_;

private:
    std::string prefix_;
};

}  // namespace kernel_test
