#include "lib/core/media/device_catalog.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

using Traits = DeviceCatalog::DefaultTraits;

// On a desktop the first source PulseAudio lists is often the monitor of an output, which
// records silence: the system default is the server's own default, else a real device.
TEST(DeviceCatalogTest, TheSystemDefaultIsTheServersDefaultElseTheFirstRealDevice) {
    const Traits monitor{.monitor = true};
    const Traits plain{};
    const Traits serverDefault{.serverDefault = true};
    const struct {
        const char* what;
        std::vector<Traits> devices;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"the server's default wins over order", {monitor, plain, serverDefault}, 2},
        {"a monitor listed first is passed over", {monitor, plain}, 1},
        {"only monitors: the first", {monitor, monitor}, 0},
        {"no marks: the first", {plain, plain}, 0},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(DeviceCatalog::systemDefaultOf(row.devices), row.chosen) << row.what;
    }
}

}  // namespace
}  // namespace nembra
