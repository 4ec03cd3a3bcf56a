/*
 * Collects elements in a bin, links them and gives the bin pads of its own, then puts it into a
 * pipeline in one step. The calls go in that order: add, chain, expose, attach. The first error is
 * kept in failure_, which turns the later chain and expose calls into no-ops and makes attach
 * return it. A caller can therefore run all the steps and check once at the end.
 */
#include "lib/core/media/gst_branch.h"

namespace nembra {

namespace {

std::string nameOf(GstElement* element) {
    gchar* name = gst_object_get_name(GST_OBJECT(element));
    std::string result = name != nullptr ? name : "?";
    g_free(name);
    return result;
}

}  // namespace

GstBranch::GstBranch(ElementCensus& census, const char* name)
    : bin_(GstElementRef::adopt(census.adopt(gst_bin_new(name)))) {}

void GstBranch::fail(std::string text) {
    // Later errors mostly follow from the first, so the first text stays.
    if (!failure_) {
        failure_ = std::move(text);
    }
}

void GstBranch::add(std::initializer_list<GstElement*> elements) {
    for (GstElement* element : elements) {
        if (element == nullptr) {
            fail("A GStreamer element could not be made");
        } else if (!gst_bin_add(GST_BIN(bin_.get()), element)) {
            fail("Could not put " + nameOf(element) + " in its branch");
            if (g_object_is_floating(element)) {
                // Sinking turns the floating reference into an owned one, which the unref then
                // drops. The name was read before this, while the element still existed.
                gst_object_unref(gst_object_ref_sink(element));  // nobody else holds it
            }
        }
    }
}

void GstBranch::chain(std::initializer_list<GstElement*> elements) {
    // A null element has already failed the branch in add, so this check also keeps null pointers
    // out of the linking below.
    if (failure_) {
        return;
    }
    // For {a, b, c} this links a to b and then b to c; a list of one element links nothing.
    GstElement* previous = nullptr;
    for (GstElement* element : elements) {
        if (previous != nullptr && !gst_element_link(previous, element)) {
            return fail("Could not link " + nameOf(previous) + " to " + nameOf(element));
        }
        previous = element;
    }
}

void GstBranch::exposeSink(GstElement* element) {
    expose(element, "sink");
}

void GstBranch::exposeSource(GstElement* element) {
    expose(element, "src");
}

void GstBranch::expose(GstElement* element, const char* padName) {
    if (failure_) {
        return;
    }
    // The ghost takes the same name as its target, "sink" or "src", and attach looks the bin's
    // pads up by those names.
    const auto target = GstPadRef::adopt(gst_element_get_static_pad(element, padName));
    GstPad* ghost = target ? gst_ghost_pad_new(padName, target.get()) : nullptr;
    if (ghost == nullptr || !gst_element_add_pad(bin_.get(), ghost)) {
        fail("Could not expose the " + std::string(padName) + " pad of " + nameOf(element));
    }
}

std::optional<std::string> GstBranch::attach(GstElement* pipeline, GstPad* upstream,
                                             GstPad* downstream) {
    if (attached_) {
        return "The branch is already attached";
    }
    if (failure_) {
        return failure_;
    }
    GstElement* bin = bin_.get();
    if (!gst_bin_add(GST_BIN(pipeline), bin)) {
        return "Could not add the branch to the pipeline";
    }
    // Returns the error text, or none on success, so that each failure reaches the one clean-up
    // below.
    const auto linked = [&]() -> std::optional<std::string> {
        if (upstream != nullptr) {
            const auto sink = GstPadRef::adopt(gst_element_get_static_pad(bin, "sink"));
            if (!sink || gst_pad_link(upstream, sink.get()) != GST_PAD_LINK_OK) {
                return "Could not link the branch's input";
            }
        }
        if (downstream != nullptr) {
            const auto source = GstPadRef::adopt(gst_element_get_static_pad(bin, "src"));
            if (!source || gst_pad_link(source.get(), downstream) != GST_PAD_LINK_OK) {
                return "Could not link the branch's output";
            }
        }
        // Started after linking: a source that pushed into a pad not yet linked would stop with a
        // not-linked error.
        if (!gst_element_sync_state_with_parent(bin)) {
            return "The branch did not start";
        }
        return std::nullopt;
    }();
    if (linked) {
        // Out again, whole; links of its ghost pads go with it.
        gst_element_set_state(bin, GST_STATE_NULL);
        // The bin is brought to NULL first, since an element must not be disposed of while it is
        // still running. Neither attached_ nor failure_ is set here.
        gst_bin_remove(GST_BIN(pipeline), bin);
        return linked;
    }
    attached_ = true;
    return std::nullopt;
}

}  // namespace nembra
