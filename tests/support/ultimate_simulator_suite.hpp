#pragma once
// One simulated device for a whole test suite (starting it costs a Python
// process), met as new by every test: no faults, an empty log and a client of
// its own. Suites that need more set it up after SimulatorSuite::SetUp().
#include <gtest/gtest.h>

#include <memory>

#include "infra/ultimate/ultimate_client.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"

namespace varnwick::test {

class SimulatorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        storage_ = new TempFolder("ultimate-storage");
        auto started = UltimateSimulator::start(storage_->path());
        sim_ = started ? new UltimateSimulator(std::move(*started)) : nullptr;
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
        delete storage_;
        storage_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sim_, nullptr) << "the simulator did not start";
        sim_->clear_faults();
        sim_->clear_log();
        auto c = ultimate_client_new(sim_->host(), sim_->port(), "");
        ASSERT_TRUE(c.ok());
        client_ = *c;
    }

    static inline TempFolder* storage_ = nullptr;
    static inline UltimateSimulator* sim_ = nullptr;
    std::shared_ptr<UltimateClient> client_;
};

}  // namespace varnwick::test
