// A telnet client for the tests: the caller's side of a raw telnet line.
// It answers option requests (RFC 854/1143 style: only changes are
// answered, each refusal sent once), undoubles IAC IAC and drops commands
// and subnegotiations on the way in, doubles 0xFF on the way out, and
// while binary mode is off in a direction does what an NVT does (CR NUL
// for a lone CR out, CR NUL back to CR in).  It opens with WILL NAWS and a
// NAWS subnegotiation holding an IAC IAC, as real clients do.
//
// The relay puts the client between a plain descriptor (what the caller's
// programs read and write: the test, rz or sz) and the telnet connection.
// With telnet_call_options the door_call harness runs it as the door's
// front: door_call starts this test binary as a proxy (TWK_TELNET_DOOR in
// its environment), which starts the real door on a socketpair with
// FOSSIL_PORT0=telnet:fd:N (or telnet:stdio) and relays; everything the
// harness sends, expects and hands to run_peer is the decoded stream, a
// drop_carrier closes the telnet connection, and the exit code is the
// door's.
#pragma once
#include <map>
#include <string>
#include <utility>
#include "tests/harness/call_harness.h"

struct telnet_client_options {
    bool accept_binary = true;  // false: refuse binary mode both ways
    bool stdio_line = false;    // the door's line is telnet:stdio, not telnet:fd:N
    bool flood = false;         // bury the door in option requests before and between keys
    std::string log_path;       // where the relay writes what it saw (telnet_client_log)
};

// What the client saw from the door, for the tests' checks.
struct telnet_client_log {
    std::map<std::pair<int, int>, int> commands;    // (verb, option) -> times received
    long long command_bytes = 0;                    // bytes of commands and subnegotiations
    long long data_bytes = 0;                       // decoded data bytes
    long long nul_after_cr = 0;                     // CR NUL pairs met (NVT line ends)
    bool binary_from_door = false, binary_to_door = false;  // agreed at the end
    int count(int verb, int option) const;
};

// Relays between plain_fd and telnet_fd until the telnet side closes (then
// shuts the plain side down) or the plain side closes (then shuts the
// telnet side down: a hang-up).  Both must be sockets.
void telnet_client_relay(int plain_fd, int telnet_fd, const telnet_client_options &t, telnet_client_log *log);

// The door_call options that run the door behind the telnet client.
call_options telnet_call_options(const call_options &o, const telnet_client_options &t);
// Test data for a telnet line: about a third of the bytes 0xFF, beginning
// with CR NUL, CR LF and look-alikes of option commands and IAC IAC.
std::string telnet_ff_bytes(size_t size, uint32_t seed);
// Reads a log the proxy wrote (false when missing).
bool telnet_client_read_log(const std::string &path, telnet_client_log *log);
