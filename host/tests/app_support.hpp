// Test doubles for the app layer: a main loop whose posted tasks the test
// runs itself, and a window shell that records what the services asked of it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/shell.hpp"
#include "support.hpp"

namespace vexa::testing {

// Tasks posted "onto the main loop" from any thread, run when the test says.
class PostedTasks {
 public:
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++posted_;
      }
      changed_.notify_all();
    };
  }

  // Waits (bounded) for a task and runs it on the calling thread.
  bool run_one(std::chrono::milliseconds limit = kPatience) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, limit, [&] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

  // Runs whatever is queued now, including tasks those tasks post.
  void run_all() {
    while (pending() > 0) run_one();
  }

  size_t pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  size_t posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  size_t posted_ = 0;
};

class FakeShell : public shell::Shell {
 public:
  Status run(const shell::Options&, shell::Handlers) override { return ok(); }
  void post(std::function<void()> task) override { task(); }
  void call(const std::string&, const std::string&, std::function<void()> done) override { done(); }
  void present() override { ++presented; }
  Result<std::string> app_data_dir(const std::string& identifier) const override {
    return dataRoot + "/" + identifier;
  }
  std::string home_dir() const override { return "/home/fake"; }
  std::string platform() const override { return "linux"; }
  int title_bar_inset() const override { return 0; }
  // Answers with `picked`, or cancels without it.
  void pick(const shell::PickOptions& options,
            std::function<void(std::optional<std::string>)> done) override {
    picks.push_back(options);
    done(picked);
  }
  void copy_text(const std::string& text) override { clipboard = text; }
  void open_uri(const std::string& uri, std::function<void(Status)> done) override {
    opened.push_back(uri);
    done(ok());
  }
  void open_path(const std::string& path, std::function<void(Status)> done) override {
    opened.push_back(path);
    done(ok());
  }
  void http_post(const std::string& url, const shell::Headers&, const std::string&,
                 std::function<void(Result<int>)> done) override {
    opened.push_back(url);
    done(204);
  }
  void wait_for_url(const std::string& url, uint64_t,
                    std::function<void(Result<std::optional<int>>)> done) override {
    opened.push_back(url);
    done(std::optional<int>(200));
  }

  void notify(const std::string& title, const std::string& body,
              std::function<void(Result<bool>)> done) override {
    notified.emplace_back(title, body);
    done(true);
  }

  std::string dataRoot = "/fake/data";
  std::optional<std::string> picked;
  std::vector<shell::PickOptions> picks;
  std::string clipboard;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, std::string>> notified;
  int presented = 0;
};

}  // namespace vexa::testing
