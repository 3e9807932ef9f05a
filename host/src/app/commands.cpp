#include "app/commands.hpp"

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "app/args.hpp"
#include "runner/files.hpp"
#include "runner/port_waiter.hpp"
#include "runner/text.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;

Result<json> unit(const Status& status) {
  if (!status) return Error{status.error()};
  return json(nullptr);
}

Result<json> path(const Result<std::string>& result) {
  if (!result) return Error{result.error()};
  return json(text::utf8_lossy(*result));
}

}  // namespace

Commands::Commands(runner::Procs& procs, runner::AppDataDir appData, Post post)
    : procs_(procs), appData_(std::move(appData)), post_(std::move(post)) {}

bool Commands::dispatch(std::string_view name, const json& json_args, const Done& done) {
  using Handler = void (*)(Commands&, const Args&, const Done&);
  static const std::unordered_map<std::string_view, Handler> handlers = {
      {"run_process",
       [](Commands& c, const Args& a, const Done& done) {
         auto procId = a.string("procId");
         auto script = a.string("script");
         auto cwd = a.optional_string("cwd");
         auto env = a.optional_map("env");
         done(unit(c.procs_.run_process(procId, script, cwd, env)));
       }},
      {"kill_process",
       [](Commands& c, const Args& a, const Done& done) {
         c.procs_.kill_process(a.string("procId"));
         done(json(nullptr));
       }},
      {"wait_for_port",
       [](Commands& c, const Args& a, const Done& done) {
         const auto port = static_cast<uint16_t>(a.integer("port", 65535));
         const auto timeoutMs = a.integer("timeoutMs", UINT64_MAX);
         // The reply stays on the main thread: the worker carries only a
         // pointer to it, handed back (and freed) by the posted answer.
         auto* reply = new Done(done);
         std::thread([post = c.post_, reply, port, timeoutMs] {
           const bool open = runner::wait_for_port(port, timeoutMs);
           post([reply, open] { std::unique_ptr<Done>(reply)->operator()(json(open)); });
         }).detach();
       }},
      {"read_text_file",
       [](Commands& c, const Args& a, const Done& done) {
         auto target = a.string("path");
         auto maxBytes = a.optional_integer("maxBytes", UINT64_MAX);
         const auto text = runner::read_text_file(target, maxBytes);
         if (!text) return done(Error{text.error()});
         done(text->has_value() ? json(**text) : json(nullptr));
       }},
      {"list_folder",
       [](Commands& c, const Args& a, const Done& done) {
         const auto names = runner::list_folder(a.string("path"));
         if (!names) return done(Error{names.error()});
         if (!names->has_value()) return done(json(nullptr));
         json list = json::array();
         for (const auto& name : **names) list.push_back(text::utf8_lossy(name));
         done(list);
       }},
      {"write_text_file",
       [](Commands& c, const Args& a, const Done& done) {
         auto target = a.string("path");
         auto contents = a.string("contents");
         done(unit(runner::write_text_file(target, contents)));
       }},
      {"scripts_dir",
       [](Commands& c, const Args& a, const Done& done) {
         done(path(runner::scripts_dir(c.appData_, a.string("projectId"))));
       }},
      {"app_data_dir", [](Commands& c, const Args&, const Done& done) { done(path(c.appData_)); }},
      {"data_file", [](Commands& c, const Args&,
                       const Done& done) { done(path(runner::data_file(c.appData_))); }},
      {"set_data_file",
       [](Commands& c, const Args& a, const Done& done) {
         done(path(runner::set_data_file(c.appData_, a.optional_string("path"))));
       }},
  };
  const auto it = handlers.find(name);
  if (it == handlers.end()) return false;
  try {
    it->second(*this, Args(name, json_args), done);
  } catch (const ArgError& e) {
    done(Error{e.what()});
  } catch (const std::exception& e) {
    done(Error{std::string(name) + " failed: " + e.what()});
  }
  return true;
}

}  // namespace vexa::app
