#pragma once
// When the environment variable VARNWICK_FRAME_TRACE holds an absolute file
// path, every frame of the window appends one line to that file: when the
// frame began, when the program's own work for it was done (the rest is
// drawing), and when it was on screen, in microseconds of the wall clock.
// Measuring tools read it to see how long the window was ever held. Without
// the variable nothing is written.
namespace varnwick {

void frame_trace_begin();
void frame_trace_updated();
void frame_trace_end();

}  // namespace varnwick
