#include "lib/core/media/media_warm_up.h"

#include <gst/gst.h>

#include <utility>

namespace nembra {

MediaWarmUp::MediaWarmUp(std::vector<std::string> factories)
    : thread_([factories = std::move(factories)] {
          for (const std::string& factory : factories) {
              if (GstElement* element = gst_element_factory_make(factory.c_str(), nullptr)) {
                  gst_object_unref(gst_object_ref_sink(element));
              }
          }
      }) {}

MediaWarmUp::~MediaWarmUp() {
    thread_.join();
}

}  // namespace nembra
