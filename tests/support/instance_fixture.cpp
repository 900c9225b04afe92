/*
 * Builds instance records with fixed versions and writes them to disk, so a test can start from a
 * data folder that already holds instances.
 */
#include "tests/support/instance_fixture.hpp"

#include <gtest/gtest.h>

namespace corvanel::testing {

InstanceMeta sample_meta(const std::string& id, const std::string& name) {
    InstanceMeta meta;
    meta.id = id;
    meta.name = name.empty() ? id : name;
    meta.minecraft = "1.21.4";
    meta.fabric_loader = "0.16.9";
    meta.preset = "blank";
    return meta;
}

std::filesystem::path save_instance(const std::filesystem::path& data_dir, const InstanceMeta& meta) {
    std::filesystem::path dir = instance_dir(data_dir, meta.id);
    std::filesystem::create_directories(dir);
    auto saved = save_instance_meta(dir, meta);
    // A failed save fails the test but still returns the folder; ASSERT_TRUE cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(saved) << saved.error().text();
    return dir;
}

}  // namespace corvanel::testing
