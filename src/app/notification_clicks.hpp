#pragma once
// Clicks on desktop notifications: the process-wide click channel and the
// task that brings a clicked notification's pane back, in whichever window
// registered it.

#include "ui/app.hpp"

namespace zelta::app {

// Creates the click channel, puts its sending end into the process-wide slot
// (dropping the one before) and starts the task that applies clicks. Once
// per launch, on the UI thread.
void start_notification_clicks(ui::App& app);

}  // namespace zelta::app
