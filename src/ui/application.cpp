/*
 * Joins the platform made for the backend with a SystemClock.
 */
#include "ui/application.hpp"

namespace ui {

Application Application::create(Backend backend) {
  return Application(make_platform(backend), std::make_unique<SystemClock>());
}

}  // namespace ui
