/*
 * Builds the host and runs it. Runner events flow from `Procs` through the EventRelay into the
 * page's delivery function, page messages go to the Bridge, which reaches commands, services and
 * the ControlRelay, and the socket's requests reach the same ControlRelay. The data folder is
 * claimed before the window is shown, so a second start exits without one.
 */
#include "app/run.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/assets.hpp"
#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/control_relay.hpp"
#include "app/event_relay.hpp"
#include "app/instance.hpp"
#include "app/services.hpp"
#include "runner/procs.hpp"
#include "shell/shell.hpp"

namespace vexa::app {

int run(int argc, char** argv) {
  bool dev = false;
  bool automation = false;
  // Flags may come in any order; unknown arguments are ignored.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    dev = dev || arg == "--dev";
    automation = automation || arg == "--automation";
  }

  // Kept for the life of the process: workers of waits still running at exit
  // may post to it after the loop has ended.
  shell::Shell& shell = *shell::create_shell().release();
  // Each task is queued onto the shell's main loop.
  const auto post = [&shell](std::function<void()> task) { shell.post(std::move(task)); };

  const std::string delivery = Bridge::delivery();
  // Shared, because the log-lost callback, the control callback and the exit handler all capture
  // the relay as well.
  const auto relay = std::make_shared<EventRelay>(
      post, [&shell, delivery](const std::string& batch, std::function<void()> done) {
        shell.call(delivery, batch, std::move(done));
      });
  runner::Procs procs(relay);
  Commands commands(procs, shell.app_data_dir(std::string(config::kIdentifier)), post,
                    [relay](const std::string& runId, const std::string& reason) {
                      relay->log_lost(runId, reason);
                    });
  Services services(shell);
  // Kept for the life of the process: the socket's threads reach it until the end.
  ControlRelay& control = *new ControlRelay(
      post, commands,
      [relay](std::uint64_t id, const std::string& method, const nlohmann::json& params) {
        // Parameters are serialised with invalid UTF-8 replaced, so the relay receives ready JSON
        // text.
        relay->control(id, method,
                       params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      });
  Bridge page(Bridge::new_token(), commands, services, &control);

  PageFacts facts{{std::string(config::kAppOrigin)}, shell.platform(), shell.title_bar_inset()};
  // In dev mode the dev server's origin is accepted as well as the app's own.
  if (dev) facts.origins.emplace_back(config::kDevOrigin);

  shell::Options options{
      .identifier = std::string(config::kIdentifier),
      .window = config::main_window(),
      .startUrl = dev ? std::string(config::kDevOrigin) + "/" : std::string(config::kAppDocument),
      .reloadable = dev,
      .assetScheme = std::string(config::kAssetScheme),
      .documentPolicy = std::string(config::kDocumentPolicy),
      .userScript = page.script(facts),
      .channelWorld = "vexa-channel",
      .channelScript = page.channel_script(facts),
      .messageHandler = "vexa",
      .assets = find_asset,
      .automation = automation,
      .appName = std::string(config::kProductName),
      .iconAsset = std::string(config::kIconAsset),
  };
  // One host per data folder: a second start shows the first one's window.
  if (const auto folder = shell.app_data_dir(options.identifier); folder) {
    const Claim claim = claim_data_folder(
        *folder, [&shell] { shell.post([&shell] { shell.present(); }); },
        [&control](std::string request, ControlAnswer answer) {
          control.serve(std::move(request), std::move(answer));
        });
    if (claim == Claim::kRaised) {
      std::printf(
          "%s is already running with the data folder %s: its window was brought to the front.\n",
          config::kProductName.data(), folder->c_str());
      // The other host was raised: exit successfully without building a window.
      return 0;
    }
    if (claim == Claim::kUnreachable) {
      std::fprintf(stderr,
                   "%s is already running with the data folder %s, and its window could not be "
                   "reached. Close the other window, or end that process, then start again.\n",
                   config::kProductName.data(), folder->c_str());
      return 1;
    }
  }
  const Status status = shell.run(
      options,
      {.message = [&page](std::string_view message,
                          shell::ReplyPtr reply) { page.handle(message, std::move(reply)); },
       .exit =
           [&procs, &relay] {
             // Closed first, so runner threads waiting in `log` are released once the page no
             // longer takes batches, before the processes are killed.
             relay->close();
             procs.kill_all();
           }});
  // A failed run reports the shell's error and exits with status 1.
  if (!status) {
    std::fprintf(stderr, "error while building %s: %s\n", config::kProductName.data(),
                 status.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace vexa::app

// The module's entry point, which the binary looks up by name.
extern "C" __attribute__((visibility("default"))) int vexa_home_window(int argc, char** argv) {
  return vexa::app::run(argc, argv);
}
