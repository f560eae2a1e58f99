// The run-time's normal exit: open streams are flushed and closed, then the
// program ends with the code.  The door's own clean-up (exit_cleanup) is a
// separate step that the orderly ends run first.
#pragma once

[[noreturn]] void program_exit(int code);
