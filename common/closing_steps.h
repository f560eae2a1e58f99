// The closing steps of a run: what every orderly end does before the
// program exits (exit_cleanup), in the order of the slots below.  The layer
// that owns what a step closes registers the step in its slot, so that the
// end of a run, called from low down (a lost carrier, a time-out), never
// reaches up into the layers above.
//
// Each step is registered at start-up by a static initializer in the file
// that owns what the step closes: a program that links that file has the
// step, and one that does not has nothing of that kind to close.
#pragma once

enum closing_step : int {
    CLOSE_MARKS,            // msgbase: the marks waiting (a delivered bundle keeps them, any other none)
    CLOSE_STREAMS,          // common: every open stream flushed and closed
    CLOSE_LOG,              // comm: SYSTEM.LOG
    CLOSE_BUNDLE_FILES,     // bundle: the node's bundle files, unless SysOpOut keeps them
    CLOSE_PACKET_FILES,     // offline: the packet formats' files, unless SysOpOut keeps them, and the scratch files
    CLOSE_COLOUR,           // comm: the local screen's colour back to grey
    CLOSING_STEPS,
};

typedef void (*closing_fn)();

// Puts fn into its slot and returns true (for the static initializer).
bool register_closing_step(closing_step slot, closing_fn fn);
// Every registered step, slot by slot.
void run_closing_steps();
