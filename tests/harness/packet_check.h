// What the packet tests share: a directory an archive is unpacked into, the
// caller who packs, a deferred remote call (the archive stays on disk), the
// bundle's own text lines of a message, and the table of messages every
// packet format is checked with (tests/qwk_packet_test.cpp,
// tests/bluewave_packet_test.cpp).
#pragma once
#include "tools/bbs_writer.h"
#include <optional>
#include <set>
#include <string>
#include <vector>

struct call_options;
struct bbs_fixture;
struct door_call;

struct unpacked {
    std::string dir;
    unpacked();
    ~unpacked();
    std::string read(const std::string &name) const;
    bool has(const std::string &name) const;
};
// unzip -o of an archive into u (false when unzip fails).
bool unzip_into(const std::string &archive, const unpacked &u);

// JOHN SMITH with these default areas, PKZIP, no saved protocol.
bbs_conf_record packing_caller(std::set<int> areas);
// The board's own texts for the packets: the bulletin KESTRAL.BBS and a
// file area with one new file, described as board_new_file.
extern const char board_new_file[];
void board_files(bbs_description &d, bool bulletin, bool new_files);
// The saved default groups of the caller `name` in TWK_CONF.SYS ({-1}
// when he has no record).
std::set<int> saved_groups(const bbs_fixture &fx, const std::string &name);
// The sysop (user record 0) at the console, with this TWK_CONF.SYS record
// (its name made his), and SysOpOut OUT (the directory made when written).
void sysop_at_console(bbs_description &d, bbs_conf_record r);
// From the start of a configured caller's call to the mailbag question:
// Enter at the pause after the mail to him (when there is any), Y at the
// defaults.  False when a prompt never came.
bool to_mailbag_question(door_call &c);
// A remote call with DEFER: packed, left on disk, pointers updated.
// Returns the door's exit code.
int deferred_call(const call_options &o);
// The text lines of message `number`'s block in BATnMAIL.VLT: after the
// group line's empty line, up to the next separator.
std::vector<std::string> bundle_lines(const std::string &bat, int number);

bbs_message packet_message(int area, const char *from, const char *to, const std::string &subject, std::string text);

struct packet_case {
    const char *what;
    bbs_message message;
    bool exported;
    char status;                                    // QWK's, when exported
    std::optional<std::vector<std::string>> lines;  // expected text lines, when the case is about them
};
// Messages of every kind for JOHN SMITH, areas 1 and 2 his, 3 above his
// level, 4 the netmail area (packet_case_bbs sets the BBS up for them).
std::vector<packet_case> packet_cases();
void packet_case_bbs(bbs_description &d, const std::vector<packet_case> &cases);
