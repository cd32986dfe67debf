// The desktop entry: builds the engine, the application context (on its own
// thread with an 8 MiB stack), window `main` and its menu, then runs the GTK loop.
//
//   int main() { return app_lib::shell::gtk::run(); }
//
// Exit status 101 for every start-up failure ("Failed to initialize audio engine: …").
// Thread contract: call once, from the process's main thread.
#pragma once

namespace app_lib::shell::gtk {

int run();

}  // namespace app_lib::shell::gtk
