#pragma once

#include <gst/gst.h>
#include <gst/gstpromise.h>

#include <type_traits>
#include <utility>

namespace nembra {

// One counted reference to a GStreamer object: an element, bin, pad, bus or any other GstObject,
// or one of the mini objects (caps, messages, samples, buffers, events, queries, promises).
// Released when the holder goes; copies take a reference of their own.
//
//   auto pad = GstRef<GstPad>::adopt(gst_element_get_static_pad(element, "src"));  // "transfer
//   full" auto kept = GstRef<GstElement>::share(element);                                //
//   "transfer none"
template <typename T>
class GstRef {
public:
    GstRef() = default;

    // Takes over a reference the caller owns (a function documented "transfer full"); a floating
    // object is sunk, so the holder owns it either way.
    static GstRef adopt(T* object) {
        GstRef ref;
        ref.object_ = object;
        if constexpr (!kMini) {
            if (object != nullptr && g_object_is_floating(object)) {
                gst_object_ref_sink(object);  // the floating reference becomes the holder's
            }
        }
        return ref;
    }

    // Adds a reference to an object someone else owns ("transfer none").
    static GstRef share(T* object) {
        GstRef ref;
        ref.object_ = object;
        ref.take();
        return ref;
    }

    GstRef(const GstRef& other) : object_(other.object_) { take(); }
    GstRef(GstRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GstRef& operator=(GstRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GstRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Hands the reference to the caller, for a function that takes it ("transfer full").
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

    void reset() {
        if (T* object = std::exchange(object_, nullptr)) {
            if constexpr (kMini) {
                gst_mini_object_unref(GST_MINI_OBJECT_CAST(object));
            } else {
                gst_object_unref(object);
            }
        }
    }

private:
    static constexpr bool kMini = std::is_same_v<T, GstCaps> || std::is_same_v<T, GstMessage> ||
                                  std::is_same_v<T, GstSample> || std::is_same_v<T, GstBuffer> ||
                                  std::is_same_v<T, GstEvent> || std::is_same_v<T, GstQuery> ||
                                  std::is_same_v<T, GstPromise>;

    void take() {
        if (object_ == nullptr) {
            return;
        }
        if constexpr (kMini) {
            gst_mini_object_ref(GST_MINI_OBJECT_CAST(object_));
        } else {
            gst_object_ref(object_);
        }
    }

    T* object_ = nullptr;
};

using GstElementRef = GstRef<GstElement>;
using GstPadRef = GstRef<GstPad>;
using GstCapsRef = GstRef<GstCaps>;
using GstMessageRef = GstRef<GstMessage>;

}  // namespace nembra
