// One call's pass over the message base, for the message-base targets: the
// header range and the 80% mark, the default start, the header scan with
// the security pass, and the selection that exports into the bundle and
// marks MSGHDR.BBS and MSGTOIDX.BBS.
#pragma once
#include <string>

// The state part: byte 0 flags (1 the caller has a record, 2 privileged,
// 4 fast listing, 8 NoBuff, 16 a QWK packet too), bytes 1-2 the caller's last-read pointer,
// bytes 3-4 the message limit, byte 5 the netmail area.  Every area is a
// default group; the caller is JOHN SMITH.
void fuzz_message_base_call(const std::string &msghdr, const std::string &msgtxt,
                            const std::string &msgtoidx, const std::string &state);
