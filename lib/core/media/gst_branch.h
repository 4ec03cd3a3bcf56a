#pragma once

#include <gst/gst.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "lib/core/media/element_census.h"
#include "lib/core/media/gst_ref.h"

namespace nembra {

// A chain of elements built in a bin of its own, apart from a running pipeline, and added to it
// only once the whole chain is made and linked: a failure on the way leaves nothing in the
// pipeline, and the bin, with all it holds, goes with the branch.
//
//   GstBranch branch(census, "capture");
//   branch.add({source, encoder, payloader});
//   branch.chain({source, encoder, payloader});
//   branch.exposeSource(payloader);
//   if (auto failure = branch.attach(pipeline, nullptr, webrtcSinkPad)) { ... }
class GstBranch {
public:
    // `name` names the bin; none gives it a name unique in the process.
    explicit GstBranch(ElementCensus& census, const char* name = nullptr);

    // Puts made elements in the bin, which takes them over. A null element (its plugin is
    // missing) fails the branch; the others still go in, so that they are freed with it.
    void add(std::initializer_list<GstElement*> elements);
    // Links each element to the next.
    void chain(std::initializer_list<GstElement*> elements);
    // The bin's own sink or source: a ghost of `element`'s static pad.
    void exposeSink(GstElement* element);
    void exposeSource(GstElement* element);

    // Why the branch cannot be used; none while every step so far has worked.
    const std::optional<std::string>& failure() const { return failure_; }

    // Adds the bin to `pipeline`, links `upstream` (when given) to its sink and its source to
    // `downstream` (when given), and starts it at the pipeline's state. On a failure the bin
    // leaves the pipeline again and the failure is returned. A branch attaches once.
    std::optional<std::string> attach(GstElement* pipeline, GstPad* upstream, GstPad* downstream);

private:
    void fail(std::string text);
    void expose(GstElement* element, const char* padName);

    GstElementRef bin_;
    std::optional<std::string> failure_;
    bool attached_ = false;
};

}  // namespace nembra
