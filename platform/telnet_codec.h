// The telnet codec of a telnet line (RFC 854/855/856/857/858): no I/O, only
// bytes in and bytes out.  Decoding removes commands and option sequences
// (WILL/WONT/DO/DONT, SB ... SE), turns IAC IAC into one 0xFF and, for the
// door's own key input, CR NUL and CR LF into CR.  Encoding doubles 0xFF
// and, for the door's texts while binary mode is not agreed in our sending
// direction, sends a lone CR as CR NUL.  Option requests are answered by
// the RFC 1143 "Q method" without queues: a reply goes out only when an
// option's state changes, an unsupported option is refused once per side
// and ignored afterwards, and a peer that keeps flipping one option loses
// its answers after a few changes, so a flood of requests can neither loop
// the negotiation nor make the replies grow without bound.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint8_t {
    TN_SE = 240, TN_NOP = 241, TN_SB = 250, TN_WILL = 251, TN_WONT = 252, TN_DO = 253, TN_DONT = 254,
    TN_IAC = 255,
    TELOPT_BINARY = 0, TELOPT_ECHO = 1, TELOPT_SGA = 3,
};
// Q-method states of one side of one option.
enum : uint8_t { TNQ_NO, TNQ_YES, TNQ_WANTNO, TNQ_WANTYES };
enum : size_t { TN_REPLY_SIZE = 4096 };
enum : uint8_t { TN_MAX_CHANGES = 8 };     // answered changes per option and side

struct telnet_codec {
    uint8_t state;              // decoder state (telnet_codec.cpp)
    uint8_t verb;               // WILL/WONT/DO/DONT awaiting its option byte
    bool fold_cr;               // key input: CR NUL and CR LF arrive as CR
    bool after_cr;              // the last data byte was a CR (folding across reads)
    uint8_t us[256], him[256];  // our side (WILL) and the peer's side (DO) of each option
    uint8_t us_changes[256], him_changes[256];
    uint8_t reply[TN_REPLY_SIZE];   // negotiation bytes to send, raw (never encoded)
    size_t reply_len;
};

// Resets the codec and queues our opening requests: WILL and DO BINARY,
// WILL ECHO, WILL and DO SGA.
void telnet_codec_start(telnet_codec *t);
// Decodes n received bytes into out (room for n); returns the data bytes.
// Replies to requests are appended to t->reply.
size_t telnet_decode(telnet_codec *t, const uint8_t *in, size_t n, uint8_t *out);
// CR folding in place over data bytes already decoded; returns the new length.
size_t telnet_fold_cr(telnet_codec *t, uint8_t *buf, size_t n);
// Encodes n bytes into out (room for 2n); returns the bytes to send.  With
// nvt_cr, a CR not followed by LF in the same buffer goes out as CR NUL
// while we do not send binary.
size_t telnet_encode(const telnet_codec *t, const uint8_t *in, size_t n, uint8_t *out, bool nvt_cr);
// Binary mode agreed in our sending direction / in the peer's.
bool telnet_binary_out(const telnet_codec *t);
bool telnet_binary_in(const telnet_codec *t);
