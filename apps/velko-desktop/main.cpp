#include "shell/gtk/run.h"

int main() { return app_lib::shell::gtk::run(); }
