// The closing steps of a run: what every orderly end does before the
// program exits (exit_cleanup), in the order of the slots below.  The layer
// that owns what a step closes registers the step in its slot, so that the
// end of a run, called from low down (a lost carrier, a time-out), never
// reaches up into the layers above.
//
// The program registers every step first thing at start-up (the door's
// register_closing_steps), each the function of the layer that owns what it
// closes.  Not by static initializers in those files: the program is linked
// from a static library, which leaves out a file nothing else calls, and its
// initializer with it, so a step could go missing without a word.
#pragma once

enum closing_step : int {
    CLOSE_PACKET_FEED,      // offline: the packet writers' worker hands on what it holds and stops
    CLOSE_MARKS,            // msgbase: the marks waiting (a delivered bundle keeps them, any other none)
    CLOSE_STREAMS,          // common: every open stream flushed and closed
    CLOSE_LOG,              // comm: SYSTEM.LOG
    CLOSE_BUNDLE_FILES,     // bundle: the node's bundle files, unless SysOpOut keeps them
    CLOSE_PACKET_FILES,     // offline: the packet formats' files, unless SysOpOut keeps them, and the scratch files
    CLOSE_COLOUR,           // comm: the local screen's colour back to grey
    CLOSING_STEPS,
};

typedef void (*closing_fn)();

// Puts fn into its slot.
void register_closing_step(closing_step slot, closing_fn fn);
// Every registered step, slot by slot.
void run_closing_steps();
