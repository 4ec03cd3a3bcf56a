/*
 * Passes availability values and errors to subscribers when a test says so. Each subscription is
 * an entry shared by the list and the returned handle; destroying the handle marks the entry dead,
 * and delivery skips dead entries.
 */
#pragma once

#include <exception>
#include <memory>
#include <vector>

#include "lib/core/platform/network_availability.h"

namespace nembra::testing {

// A network stream the test drives: report() and fail() reach every live subscriber at once.
class FakeNetworkAvailability final : public NetworkAvailability {
public:
    std::unique_ptr<Subscription> subscribe(
        std::function<void(bool)> onReport,
        std::function<void(std::exception_ptr)> onError) override {
        auto entry = std::make_shared<Entry>(Entry{std::move(onReport), std::move(onError)});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    void report(bool available) {
        // live() returns a copy, so a handler may subscribe or drop a handle during the loop. An
        // entry dropped midway still gets this value, and a new one waits for the next.
        for (const auto& entry : live()) {
            entry->onReport(available);
        }
    }
    void fail(std::exception_ptr failure) {
        for (const auto& entry : live()) {
            entry->onError(failure);
        }
    }
    std::size_t subscriberCount() const { return live().size(); }

private:
    struct Entry {
        std::function<void(bool)> onReport;
        std::function<void(std::exception_ptr)> onError;
        bool live = true;
    };
    class Handle final : public Subscription {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        // Touches only the shared entry, so a handle may outlive the network object. The entry
        // itself stays in the list.
        ~Handle() override { entry_->live = false; }

    private:
        std::shared_ptr<Entry> entry_;
    };

    std::vector<std::shared_ptr<Entry>> live() const {
        std::vector<std::shared_ptr<Entry>> found;
        for (const auto& entry : entries_) {
            if (entry->live) {
                found.push_back(entry);
            }
        }
        return found;
    }

    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace nembra::testing
