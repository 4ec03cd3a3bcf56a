/*
 * Checks the recursive merge of one ordered map into another. Where both sides hold a map under a
 * key the two are merged; otherwise the custom value replaces the base value.
 */
#include "ortane/base/map_helper.h"

#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"

namespace ortane {
namespace {

TEST(MapHelperTest, MergesTheCustomMapIntoTheBaseAtEveryDepth) {
    const struct {
        const char* name;
        ValueMap base;
        ValueMap custom;
        ValueMap expected;
    } cases[] = {
        {"nested maps merge, keys of either side stay",
         {{"a", ValueMap{{"x", 1}}}, {"b", 2}},
         {{"a", ValueMap{{"y", 3}}}, {"c", 4}},
         {{"a", ValueMap{{"x", 1}, {"y", 3}}}, {"b", 2}, {"c", 4}}},
        {"custom values win at every depth",
         {{"pc", ValueMap{{"ice", ValueMap{{"policy", "all"}, {"pool", 0}}}}}},
         {{"pc", ValueMap{{"ice", ValueMap{{"policy", "relay"}}}}}},
         {{"pc", ValueMap{{"ice", ValueMap{{"policy", "relay"}, {"pool", 0}}}}}}},
        {"a map replaces a plain value and a plain value a map",
         {{"a", 1}, {"b", ValueMap{{"x", true}}}},
         {{"a", ValueMap{{"y", 2.5}}}, {"b", "text"}},
         {{"a", ValueMap{{"y", 2.5}}}, {"b", "text"}}},
        {"an empty custom map changes nothing", {{"a", 1}}, {}, {{"a", 1}}},
        {"into an empty base, in the custom map's order",
         {},
         {{"z", 1}, {"a", ValueMap{{"x", 1}}}},
         {{"z", 1}, {"a", ValueMap{{"x", 1}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The merge changes its first argument, so it works on a copy of the constant case. The
        // returned reference must be that same object, not a new map.
        ValueMap base = c.base;
        ValueMap& merged = MapHelper::merge(base, c.custom);
        EXPECT_EQ(&merged, &base);
        EXPECT_EQ(base, c.expected);
        // The order of the keys is the order they were first set.
        ASSERT_EQ(base.entries().size(), c.expected.entries().size());
        // Keys already in the base keep their place and new ones follow at the end, so {a, b}
        // merged with {a, c} gives a, b, c.
        for (std::size_t i = 0; i < base.entries().size(); ++i) {
            EXPECT_EQ(base.entries()[i].first, c.expected.entries()[i].first);
        }
    }
}

// The merge is not undone when it throws. Keys are taken in order, so "b" has already been added
// when the empty value for "a" is met, and "a" keeps its old value 1.
TEST(MapHelperTest, ANoneCustomValueIsTheCallersFault) {
    ValueMap base{{"a", 1}};
    EXPECT_THROW(MapHelper::merge(base, ValueMap{{"b", 2}, {"a", MapValue()}}), TypeError);
    EXPECT_EQ(base, (ValueMap{{"a", 1}, {"b", 2}}));
}

}  // namespace
}  // namespace ortane
