#pragma once
// The program's entry into the framework:
//
//   ui::Application app = ui::Application::create(ui::Backend::Auto);
//   app.run([](ui::App& cx) { /* register actions, bind keys, open a window */ });

#include <functional>
#include <memory>

#include "ui/app.hpp"

namespace ui {

class Application {
 public:
  // Auto chooses the back end from the environment (see choose_backend).
  static Application create(Backend backend = Backend::Auto);
  // For tests and tools: a given back end and clock.
  Application(std::unique_ptr<Platform> platform, std::unique_ptr<Clock> clock)
      : app_(std::make_unique<App>(std::move(platform), std::move(clock))) {}

  // Returns when App::quit() is called.
  void run(std::function<void(App&)> on_launch) { app_->run(std::move(on_launch)); }
  App& app() { return *app_; }

 private:
  std::unique_ptr<App> app_;
};

}  // namespace ui
