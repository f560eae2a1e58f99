// The table of closing steps, filled at start-up.
#include "common/closing_steps.h"

static closing_fn steps[CLOSING_STEPS];

void register_closing_step(closing_step slot, closing_fn fn) { steps[slot] = fn; }

void run_closing_steps() {
    for (closing_fn step : steps)
        if (step) step();
}
