#include "shell/gtk/run.h"

// run() flushes the state on the close request and joins every engine thread before
// it returns, so the process ends the ordinary way.
int main() { return app_lib::shell::gtk::run(); }
