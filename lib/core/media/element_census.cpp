/*
 * Tracks elements by address from the moment they are adopted until GObject's weak notification
 * takes them out again. The table sits behind a shared pointer and a mutex, because the last
 * reference to an element may be dropped on another thread.
 */
#include "lib/core/media/element_census.h"

namespace nembra {

void ElementCensus::finalised(gpointer data, GObject* element) {
    auto* live = static_cast<std::shared_ptr<Live>*>(data);
    {
        std::lock_guard lock((*live)->mutex);
        (*live)->elements.erase(element);
    }
    // Runs after the lock is released: this may be the last owner, and would destroy the mutex
    // with the table.
    delete live;
}

GstElement* ElementCensus::make(const char* factory, const char* name) {
    return adopt(gst_element_factory_make(factory, name));
}

GstElement* ElementCensus::adopt(GstElement* element) {
    if (element != nullptr) {
        gchar* name = gst_object_get_name(GST_OBJECT(element));
        {
            std::lock_guard lock(live_->mutex);
            live_->elements[element] = name != nullptr ? name : "?";
        }
        g_free(name);
        // The weak reference keeps no element alive. Its heap copy of the pointer lets the
        // callback run even after the census is gone.
        g_object_weak_ref(G_OBJECT(element), &ElementCensus::finalised,
                          new std::shared_ptr<Live>(live_));
    }
    return element;
}

int ElementCensus::liveCount() const {
    std::lock_guard lock(live_->mutex);
    return static_cast<int>(live_->elements.size());
}

std::string ElementCensus::liveNames() const {
    std::lock_guard lock(live_->mutex);
    std::string names;
    for (const auto& [element, name] : live_->elements) {
        names += (names.empty() ? "" : " ") + name;
    }
    return names;
}

}  // namespace nembra
