// While the terminal front-end redraws its window in place, anything else written to the same
// terminal (a library's complaint on the standard error; the decoder's progress dots are not
// written at all with this front-end) would land inside the drawing and shift every later redraw. The capture takes the standard error through a
// pipe, so the front-end can show that text between its drawings; at the end the standard error
// is the terminal again.
#pragma once

#include <string>

namespace tindra::terminal {

class ErrorStreamCapture {
public:
    // Starts taking file descriptor 2; when that cannot be done, takes nothing.
    ErrorStreamCapture();
    ErrorStreamCapture(const ErrorStreamCapture&) = delete;
    ErrorStreamCapture& operator=(const ErrorStreamCapture&) = delete;
    // Gives file descriptor 2 back, with whatever was not taken yet written to it.
    ~ErrorStreamCapture();

    // What was written since the last call; never waits.
    std::string take();

private:
    int readEnd_ = -1;
    int savedErrors_ = -1;
};

}  // namespace tindra::terminal
