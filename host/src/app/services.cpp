/*
 * Serves the page's requests for shell services: `dispatch` looks the command up in a table built
 * once, wraps the arguments in Args and runs the handler, which checks its input before asking the
 * shell and answers through `done`, at once or later from the shell's callback. Work that touches
 * files runs off the main thread, on a detached thread or through `answer_from_worker`, and its
 * answer comes back through the main loop. Argument errors and exceptions thrown while a handler
 * runs become an error answer instead of escaping.
 */
#include "app/services.hpp"

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "app/args.hpp"
#include "app/config.hpp"
#include "app/permissions.hpp"
#include "app/worker.hpp"
#include "runner/atomic_file.hpp"
#include "runner/log_text.hpp"
#include "runner/run_log.hpp"
#include "runner/text.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;

// Adapts a Status callback to `done`: success answers null, failure passes its message on.
std::function<void(Status)> unit(const Services::Done& done) {
  return [done](const Status& status) {
    done(status ? Result<json>(json(nullptr)) : Result<json>(Error{status.error()}));
  };
}

// The picker's texts go to the dialog as C strings: one holding a NUL is refused.
std::string without_nul(const Args& a, const char* key, std::string text) {
  // Only the refusal's presence matters here; its message is replaced by a complaint about `key`.
  if (!refuse_nul("text", text)) a.fail(key, "a string without NUL characters");
  return text;
}

std::optional<std::string> without_nul(const Args& a, const char* key,
                                       std::optional<std::string> text) {
  if (text) without_nul(a, key, *text);
  return text;
}

shell::PickOptions pick_options(const Args& a) {
  shell::PickOptions options;
  options.directory = a.boolean("directory");
  // Only a boolean true is refused; false or a missing value picks one path.
  if (a.value("multiple").is_boolean() && a.value("multiple").get<bool>()) {
    a.fail("multiple", "false: one path is picked at a time");
  }
  options.defaultPath = without_nul(a, "defaultPath", a.optional_string("defaultPath"));
  options.title = without_nul(a, "title", a.optional_string("title"));
  const json& filters = a.value("filters");
  // No filters at all is allowed; otherwise each entry must be an object with a string name and an
  // array of strings.
  if (filters.is_null()) return options;
  constexpr auto kShape = "a list of {name, extensions} with string values";
  if (!filters.is_array()) a.fail("filters", kShape);
  for (const json& f : filters) {
    if (!f.is_object() || !f.value("name", json()).is_string() ||
        !f.value("extensions", json()).is_array()) {
      a.fail("filters", kShape);
    }
    shell::FileFilter filter{without_nul(a, "filters", f["name"].get<std::string>()), {}};
    for (const json& ext : f["extensions"]) {
      if (!ext.is_string()) a.fail("filters", kShape);
      filter.extensions.push_back(without_nul(a, "filters", ext.get<std::string>()));
    }
    options.filters.push_back(std::move(filter));
  }
  return options;
}

// A name the save dialog can suggest: no folder separators or control
// characters, no leading dots (a hidden file), at most 200 bytes, valid UTF-8.
std::string file_name(std::string_view wanted) {
  std::string name;
  // Each run of bad characters becomes one space, never a leading one: for "../a", a newline, then
  // "b.txt", the loop builds ".. a b.txt", and stripping leading dots and spaces leaves "a b.txt".
  for (const char c : text::utf8_lossy(wanted)) {
    const bool bad = c == '/' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F;
    if (!bad)
      name += c;
    else if (!name.empty() && name.back() != ' ')
      name += ' ';
  }
  const size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? "" : name.substr(start);
  if (name.size() > 200) {
    // Backs off continuation bytes so the cut never splits a UTF-8 sequence: when byte 200
    // continues a character, the cut moves to that character's first byte and drops it whole.
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // A name that ends up empty, such as "...", falls back to run.log.
  return name.empty() ? "run.log" : name;
}

// The file of a run's log in the app's data folder.
Result<std::string> run_log_file(shell::Shell& s, const Args& a) {
  return runner::RunLogs(s.app_data_dir(std::string(config::kIdentifier))).path(a.string("runId"));
}

// How a run's log is written out as text: `times`, and the budget in MB
// (`budgetMb`, optional) that a first line names when records were dropped.
runner::LogTextOptions log_text_options(const Args& a) {
  return {a.boolean("times"), a.optional_integer("budgetMb", UINT32_MAX)};
}

PostTask poster(shell::Shell& s) {
  return [&s](std::function<void()> task) { s.post(std::move(task)); };
}

}  // namespace

Services::Services(shell::Shell& shell) : shell_(shell) {}

bool Services::dispatch(std::string_view name, const json& json_args, const Done& done) {
  using Handler = void (*)(shell::Shell&, const Args&, const Done&);
  // Every handler is a captureless lambda that converts to a plain function pointer, so the table
  // holds no state and is built on the first call.
  static const std::unordered_map<std::string_view, Handler> handlers = {
      {"pick_path",
       [](shell::Shell& s, const Args& a, const Done& done) {
         s.pick(pick_options(a), [done](const std::optional<std::string>& path) {
           done(path ? json(*path) : json(nullptr));
         });
       }},
      {"home_dir",
       [](shell::Shell& s, const Args&, const Done& done) { done(json(s.home_dir())); }},
      {"open_url",
       [](shell::Shell& s, const Args& a, const Done& done) {
         const auto url = a.string("url");
         if (const auto allowed = allow_open_url(url); !allowed)
           return done(Error{allowed.error()});
         s.open_uri(url, unit(done));
       }},
      {"open_path",
       [](shell::Shell& s, const Args& a, const Done& done) {
         const auto path = allow_open_path(a.string("path"), s.home_dir());
         if (!path) return done(Error{path.error()});
         s.open_path(*path, unit(done));
       }},
      {"http_post",
       [](shell::Shell& s, const Args& a, const Done& done) {
         const auto url = a.string("url");
         const auto headers = a.optional_map("headers");
         const auto body = a.string("body");
         if (const auto allowed = allow_http_url(url); !allowed)
           return done(Error{allowed.error()});
         shell::Headers list;
         for (const auto& [name, value] : headers.value_or(std::map<std::string, std::string>{})) {
           // Every header is checked before anything is sent: the first bad one refuses the whole
           // request.
           if (const auto allowed = allow_header(name, value); !allowed)
             return done(Error{allowed.error()});
           list.emplace_back(name, value);
         }
         s.http_post(url, list, body, [done](const Result<int>& status) {
           if (!status) return done(Error{status.error()});
           // Any status outside 200 to 299 is an error, such as "HTTP 404".
           if (*status < 200 || *status > 299)
             return done(Error{"HTTP " + std::to_string(*status)});
           done(json(nullptr));
         });
       }},
      {"wait_for_url",
       [](shell::Shell& s, const Args& a, const Done& done) {
         const auto url = a.string("url");
         const auto timeoutMs = a.integer("timeoutMs", UINT64_MAX);
         if (const auto allowed = allow_http_url(url); !allowed)
           return done(Error{allowed.error()});
         s.wait_for_url(url, timeoutMs, [done](const Result<std::optional<int>>& status) {
           if (!status) return done(Error{status.error()});
           // Answers the status code when the result holds one, null otherwise.
           done(status->has_value() ? json(**status) : json(nullptr));
         });
       }},
      {"notify",
       [](shell::Shell& s, const Args& a, const Done& done) {
         const auto text = without_nul(a, "text", a.string("text"));
         s.notify(std::string(config::kProductName), text, [done](const Result<bool>& clicked) {
           done(clicked ? Result<json>(json(*clicked)) : Result<json>(Error{clicked.error()}));
         });
       }},
      // The run's whole log as plain text onto the clipboard: read on a
      // worker, handed to the clipboard on the main thread.
      {"copy_run_log",
       [](shell::Shell& s, const Args& a, const Done& done) {
         const auto file = run_log_file(s, a);
         if (!file) return done(Error{file.error()});
         const runner::LogTextOptions options = log_text_options(a);
         // Owned by this raw pointer until the posted task takes it into a unique_ptr, which frees
         // it after answering; `s` is held by reference, so the shell must outlive the thread.
         auto* reply = new Done(done);
         std::thread([&s, reply, file = *file, options] {
           auto text = std::make_shared<Result<std::string>>(runner::run_log_text(file, options));
           s.post([&s, reply, text] {
             const std::unique_ptr<Done> answer(reply);
             if (!*text) return (*answer)(Error{text->error()});
             s.copy_text(**text);
             (*answer)(json(nullptr));
           });
         }).detach();
       }},
      // The run's whole log as plain text into a file the person picks in
      // the save dialog: the chosen path, or null when cancelled.
      {"save_run_log",
       [](shell::Shell& s, const Args& a, const Done& done) {
         const auto file = run_log_file(s, a);
         if (!file) return done(Error{file.error()});
         const runner::LogTextOptions text = log_text_options(a);
         shell::PickOptions options;
         options.save = true;
         options.name = file_name(a.string("name"));
         options.title = "Save log";
         s.pick(options, [&s, done, file = *file, text](const std::optional<std::string>& target) {
           // A cancelled dialog answers null and writes nothing.
           if (!target) return done(json(nullptr));
           answer_from_worker(poster(s), done, [file, target = *target, text]() -> Result<json> {
             const auto saved = runner::save_run_log_text(file, target, text);
             if (!saved) return Error{saved.error()};
             // The chosen path comes back as text with invalid UTF-8 replaced, so it fits in JSON.
             return json(text::utf8_lossy(target));
           });
         });
       }},
      // Text the page made (a log of several runs, as shown) onto the clipboard.
      {"copy_text",
       [](shell::Shell& s, const Args& a, const Done& done) {
         // Invalid UTF-8 in the page's text is replaced before it reaches the clipboard.
         s.copy_text(text::utf8_lossy(a.string("text")));
         done(json(nullptr));
       }},
      // The same into a file the person picks in the save dialog: the chosen
      // path, or null when cancelled.
      {"save_text",
       [](shell::Shell& s, const Args& a, const Done& done) {
         shell::PickOptions options;
         options.save = true;
         options.name = file_name(a.string("name"));
         options.title = "Save log";
         // The text is copied into the callback, since the Args object is gone by the time the
         // dialog answers.
         s.pick(options, [&s, done, text = a.string("text")](const std::optional<std::string>& target) {
           if (!target) return done(json(nullptr));
           answer_from_worker(poster(s), done, [text, target = *target]() -> Result<json> {
             const auto saved = runner::replace_file(
                 target, [&](const runner::PutBytes& put) { return put(text); });
             if (!saved) return Error{saved.error()};
             return json(text::utf8_lossy(target));
           });
                });
       }},
  };
  const auto it = handlers.find(name);
  // Unknown names answer false without touching `done`, so the caller can try another dispatcher.
  if (it == handlers.end()) return false;
  try {
    it->second(shell_, Args(name, json_args), done);
  } catch (const ArgError& e) {
    done(Error{e.what()});
  } catch (const std::exception& e) {
    done(Error{std::string(name) + " failed: " + e.what()});
  }
  return true;
}

}  // namespace vexa::app
