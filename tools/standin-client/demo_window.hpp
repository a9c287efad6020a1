#pragma once
// The stand-in client's demo face (`make run`): a window showing what the launcher gave it.

// Prints and shows the command line, the working folder and the environment (the token only by
// its length) and returns once the window has been closed. False, at once, when there is no
// display to show it on.
bool show_demo_window(int argc, char** argv);
