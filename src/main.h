#pragma once

class QMainWindow;

namespace ov {

// The entry point of App: prepares the window and starts the terminal in it. Called once by the
// host program after the application object exists; returns at once and runs on the event loop.
void appMain(QMainWindow* window);

}  // namespace ov
