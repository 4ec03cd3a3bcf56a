#pragma once

#include <gst/gst.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace nembra {

// Makes the engine's GStreamer elements and keeps a list of those not yet finalised, so a leak
// of any pipeline or element shows as a count that does not return to zero.
class ElementCensus {
public:
    ElementCensus() : live_(std::make_shared<Live>()) {}

    // A new element of `factory`, or null when the plugin is missing.
    GstElement* make(const char* factory, const char* name = nullptr);
    // Counts an element made elsewhere (a device's source or sink, the pipeline).
    GstElement* adopt(GstElement* element);

    int liveCount() const;
    // The names of the elements still alive, for a leak report.
    std::string liveNames() const;

private:
    struct Live {
        std::mutex mutex;
        std::map<const void*, std::string> elements;
    };

    static void finalised(gpointer data, GObject* element);

    std::shared_ptr<Live> live_;
};

}  // namespace nembra
