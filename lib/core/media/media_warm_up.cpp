#include "lib/core/media/media_warm_up.h"

#include <gst/gst.h>

#include <utility>

#include "lib/core/media/gst_ref.h"

namespace nembra {

MediaWarmUp::MediaWarmUp(std::vector<std::string> factories)
    : thread_([factories = std::move(factories)] {
          for (const std::string& factory : factories) {
              // Made and dropped at once: loading the plugin is the point.
              GstElementRef::adopt(gst_element_factory_make(factory.c_str(), nullptr));
          }
      }) {}

MediaWarmUp::~MediaWarmUp() {
    thread_.join();
}

}  // namespace nembra
