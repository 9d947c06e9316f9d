#pragma once
// When the environment variable VARNWICK_FRAME_TRACE holds an absolute file
// path, every frame of the window appends one line to that file: when the
// frame began, when the program's own work for it was done (the rest is
// drawing), and when it was on screen, in microseconds of the wall clock.
// The line is begun when the frame begins and ended with the frame, so a
// line without its end is a frame in progress. Measuring tools read it to
// see how long the window was ever held; the window tests wait on it. Without
// the variable nothing is written.
namespace varnwick {

void frame_trace_begin();
void frame_trace_updated();
void frame_trace_end();

}  // namespace varnwick
