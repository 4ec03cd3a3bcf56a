#include "lib/core/media/device_catalog.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

using Traits = DeviceCatalog::DefaultTraits;

// On a desktop the first source PulseAudio lists is often the monitor of an output, which
// records silence: whoever takes the first device of a kind must get the system default.
TEST(DeviceCatalogTest, TheServersDefaultIsListedFirstAndMonitorsLast) {
    const Traits monitor{.monitor = true};
    const Traits plain{};
    const Traits serverDefault{.serverDefault = true};
    const struct {
        const char* what;
        std::vector<Traits> devices;
        std::vector<std::size_t> order;
    } cases[] = {
        {"none", {}, {}},
        {"the server's default wins over order", {monitor, plain, serverDefault}, {2, 1, 0}},
        {"a monitor listed first goes last", {monitor, plain, plain}, {1, 2, 0}},
        {"no marks: as listed", {plain, plain}, {0, 1}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(DeviceCatalog::systemDefaultOrder(row.devices), row.order) << row.what;
    }
}

}  // namespace
}  // namespace nembra
