// A running hosted kernel for each test, with the verifier's faults turned into test failures.
// Tests that provoke a fault on purpose collect it with ExpectFaults().
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "nt/hosted/kernel.h"

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        nt::hosted::KernelOptions options;
        options.onFault = [this](const std::string& message) {
            std::lock_guard lock(faultsLock_);
            if (collectFaults_) {
                faults_.push_back(message);
            } else {
                ADD_FAILURE() << message;
            }
        };
        nt::hosted::StartKernel(options);
    }

    void TearDown() override {
        StopKernelOnce();
    }

    // Stops the kernel (leak checks included); later calls do nothing.
    void StopKernelOnce() {
        if (nt::hosted::KernelRunning()) nt::hosted::StopKernel();
    }

    // From now on, verifier faults are collected instead of failing the test.
    void ExpectFaults() {
        std::lock_guard lock(faultsLock_);
        collectFaults_ = true;
    }

    std::vector<std::string> Faults() {
        std::lock_guard lock(faultsLock_);
        return faults_;
    }

private:
    std::mutex faultsLock_;
    bool collectFaults_ = false;
    std::vector<std::string> faults_;
};
