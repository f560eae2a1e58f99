// The table of closing steps.  It is zero before any initializer runs, so
// registrations from other files' static initializers need no order.
#include "common/closing_steps.h"

static closing_fn steps[CLOSING_STEPS];

bool register_closing_step(closing_step slot, closing_fn fn) {
    steps[slot] = fn;
    return true;
}

void run_closing_steps() {
    for (closing_fn step : steps)
        if (step) step();
}
