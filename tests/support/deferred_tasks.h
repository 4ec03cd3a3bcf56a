#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace nembra::testing {

// Stands in for "run this on a later turn of the event loop": the tasks wait until the test
// settles them, and settling runs what they queue in turn too.
class DeferredTasks {
public:
    using Task = std::function<void()>;

    std::function<void(Task)> defer() {
        return [this](Task task) { tasks_.push_back(std::move(task)); };
    }

    void settle() {
        while (!tasks_.empty()) {
            auto tasks = std::move(tasks_);
            tasks_.clear();
            for (auto& task : tasks) {
                task();
            }
        }
    }

private:
    std::vector<Task> tasks_;
};

}  // namespace nembra::testing
