/*
 * Checks the header map and the entry list kept under each name. Names are looked up by exact
 * spelling, getOrAdd creates a list on first use, and both names and entries keep their arrival
 * order.
 */
#include "ortane/message/header_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ortane {
namespace {

// More names than the map has kind bits, so names that share one must still be told apart.
std::vector<std::string> manyNames() {
    // The empty name and a one-letter name are included as the shortest keys; with the hundred
    // numbered names this makes 106 distinct entries.
    std::vector<std::string> names = {"", "A", "Via", "From", "To", "Content-Length"};
    for (int i = 0; i < 100; ++i) {
        names.push_back("X-Name-" + std::to_string(i));
    }
    return names;
}

TEST(HeaderMapTest, FindsEveryStoredNameAndNoOther) {
    HeaderMap map;
    const std::vector<std::string> names = manyNames();
    for (const std::string& name : names) {
        map.getOrAdd(name).emplace_back(name);
    }
    ASSERT_EQ(map.size(), names.size());
    for (const std::string& name : names) {
        const HeaderEntries* entries = map.find(name);
        ASSERT_NE(entries, nullptr) << name;
        // Each entry holds its own name as raw text, so a lookup that landed on another name's
        // list would be noticed.
        EXPECT_EQ(entries->front().raw, name);
    }
    // Near misses: another letter case, one number past the last, and a name one letter short.
    for (std::string_view absent : {"via", "X-Name-100", "Content-Lengt", "B"}) {
        EXPECT_EQ(map.find(absent), nullptr) << absent;
        EXPECT_FALSE(map.contains(absent)) << absent;
    }
}

TEST(HeaderMapTest, KeepsNamesInFirstArrivalOrder) {
    HeaderMap map;
    for (std::string_view name : {"Via", "From", "Via", "To", "From"}) {
        map.getOrAdd(name).emplace_back("v");
    }
    std::vector<std::string> order;
    for (const auto& [name, entries] : map) {
        order.push_back(name + "=" + std::to_string(entries.size()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Via=2", "From=2", "To=1"}));
}

TEST(HeaderEntriesTest, AppendsInPlaceAndErasesInOrder) {
    HeaderEntries entries;
    EXPECT_TRUE(entries.empty());
    for (std::string_view raw : {"one", "two", "three"}) {
        entries.emplace_back(raw);
        EXPECT_EQ(entries.back().raw, raw);
    }
    // The parsed value is put on "three" before "one" is erased, to show that it moves along with
    // its entry.
    entries.back().parsed = GrammarValue(std::int64_t{3});
    entries.eraseAt(0);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries.front().raw, "two");
    EXPECT_EQ(entries.back().raw, "three");
    EXPECT_EQ(entries.back().parsed, GrammarValue(std::int64_t{3}));
    entries.clear();
    entries.emplace_back("again");
    EXPECT_EQ(entries.size(), 1U);
    // An entry added after clear must start without the parsed value an earlier entry held.
    EXPECT_FALSE(entries.front().parsed.has_value());
}

}  // namespace
}  // namespace ortane
