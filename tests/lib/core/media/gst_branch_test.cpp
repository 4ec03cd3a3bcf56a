/*
 * Exercises GstBranch, which gathers elements, links them and joins them to a pipeline in one
 * step. A test adds elements, chains them, names the output with exposeSource() and calls attach()
 * with the pipeline and the pad to feed. A problem met while building is kept in failure(), and
 * attach() then reports an error as well. The census makes and counts the elements, so a test can
 * tell whether any outlived their use.
 */
#include "lib/core/media/gst_branch.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

// Branches built beside a pipeline: what a failure leaves behind, and what joins.
class GstBranchTest : public ::testing::Test {
protected:
    void SetUp() override {
        gst_init(nullptr, nullptr);
        pipeline = GstElementRef::adopt(census.adopt(gst_pipeline_new(nullptr)));
        sink = census.make("fakesink");
        ASSERT_NE(sink, nullptr);
        gst_bin_add(GST_BIN(pipeline.get()), sink);
    }

    void TearDown() override {
        // An element must be in the NULL state before its last reference goes. The pipeline holds
        // its children, so it has to be released before the census can reach zero.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        pipeline.reset();
        EXPECT_EQ(census.liveCount(), 0) << census.liveNames();
    }

    int childCount() const { return static_cast<int>(GST_BIN_NUMCHILDREN(pipeline.get())); }

    // gst_element_get_static_pad returns a new reference, which the adopting GstPadRef takes over
    // and releases.
    GstPadRef sinkPad() const { return GstPadRef::adopt(gst_element_get_static_pad(sink, "sink")); }

    ElementCensus census;
    GstElementRef pipeline;
    GstElement* sink = nullptr;
};

TEST_F(GstBranchTest, AFailedBranchLeavesThePipelineAsItWasAndFreesItsElements) {
    struct Case {
        const char* name;
        bool failsWhileBuilt;  // else only when it joins
        void (*build)(GstBranch&, ElementCensus&);
    };
    const Case cases[] = {
        {"an element that could not be made", true,
         [](GstBranch& branch, ElementCensus& census) {
             // The null after `source` plays the part of a factory call that made nothing. The
             // source beside it is real and must still be freed.
             GstElement* source = census.make("audiotestsrc");
             branch.add({source, nullptr});
             branch.exposeSource(source);
         }},
        {"elements that do not link", true,
         [](GstBranch& branch, ElementCensus& census) {
             GstElement* source = census.make("audiotestsrc");
             GstElement* depay = census.make("rtpopusdepay");  // takes RTP, not raw audio
             branch.add({source, depay});
             branch.chain({source, depay});
             branch.exposeSource(depay);
         }},
        {"an output the pipeline cannot take", false,
         [](GstBranch& branch, ElementCensus& census) {
             // These two link with each other, so failure() stays empty while building. The error
             // appears only in attach(), when RTP meets the raw audio input of audioconvert.
             GstElement* source = census.make("audiotestsrc");
             GstElement* pay = census.make("rtpL16pay");  // RTP into a sink of raw audio
             branch.add({source, pay});
             branch.chain({source, pay});
             branch.exposeSource(pay);
         }},
    };
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the branch and audioSink exist. The inner block ends the life of both, so
        // the count after it must be the same again.
        const int before = census.liveCount();
        {
            GstBranch branch(census);
            c.build(branch, census);
            EXPECT_EQ(branch.failure().has_value(), c.failsWhileBuilt);
            GstElement* audioSink = census.make("audioconvert");
            gst_bin_add(GST_BIN(pipeline.get()), audioSink);  // takes raw audio only
            const auto input = GstPadRef::adopt(gst_element_get_static_pad(audioSink, "sink"));
            EXPECT_TRUE(branch.attach(pipeline.get(), nullptr, input.get()).has_value());
            // The two children are the fakesink from SetUp and audioSink; anything left over from
            // the branch would raise the number.
            EXPECT_EQ(childCount(), 2) << "the branch did not stay in the pipeline";
            // Removal drops the pipeline's reference, so the element is brought to NULL first.
            gst_element_set_state(audioSink, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline.get()), audioSink);
        }
        EXPECT_EQ(census.liveCount(), before) << census.liveNames();
    }
}

TEST_F(GstBranchTest, AnAttachedBranchJoinsOnceAndRuns) {
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBranch branch(census, "tone");
    GstElement* source = census.make("audiotestsrc");
    GstElement* convert = census.make("audioconvert");
    branch.add({source, convert});
    branch.chain({source, convert});
    branch.exposeSource(convert);
    ASSERT_FALSE(branch.failure());

    const auto input = sinkPad();
    EXPECT_EQ(branch.attach(pipeline.get(), nullptr, input.get()), std::nullopt);
    // The branch holds two elements but adds one child beside the fakesink: it joins as a single
    // bin.
    EXPECT_EQ(childCount(), 2);
    EXPECT_TRUE(gst_pad_is_linked(input.get()));
    GstState state = GST_STATE_VOID_PENDING;
    // State changes can finish later on another thread, so this waits without a time limit before
    // the state is compared.
    gst_element_get_state(source, &state, nullptr, GST_CLOCK_TIME_NONE);
    EXPECT_EQ(state, GST_STATE_PLAYING) << "the branch runs with the pipeline";

    // The input pad is already linked by now; the second call must return an error and leave the
    // two children as they are.
    EXPECT_TRUE(branch.attach(pipeline.get(), nullptr, input.get()).has_value())
        << "a second attach adds no second branch";
    EXPECT_EQ(childCount(), 2);
}

}  // namespace
}  // namespace nembra
