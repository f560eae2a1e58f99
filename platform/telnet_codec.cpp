// The telnet codec: the decoder's state machine, the option answers and the
// encoder.  What the line does with the bytes is telnet_line.cpp's affair.
#include "platform/telnet_codec.h"
#include <cstring>
#include <initializer_list>

enum : uint8_t { TS_DATA, TS_IAC, TS_OPTION, TS_SB, TS_SB_IAC };
static const uint8_t CR = '\r', LF = '\n', NUL = 0;

static bool we_offer(uint8_t opt) { return opt == TELOPT_BINARY || opt == TELOPT_ECHO || opt == TELOPT_SGA; }
static bool we_accept(uint8_t opt) { return opt == TELOPT_BINARY || opt == TELOPT_SGA; }

static void reply(telnet_codec *t, uint8_t verb, uint8_t opt) {
    if (t->reply_len + 3 > TN_REPLY_SIZE) return;   // cannot happen: answers are bounded
    t->reply[t->reply_len++] = TN_IAC;
    t->reply[t->reply_len++] = verb;
    t->reply[t->reply_len++] = opt;
}

void telnet_codec_start(telnet_codec *t) {
    memset(t, 0, sizeof *t);
    t->fold_cr = true;
    for (uint8_t opt : {TELOPT_BINARY, TELOPT_ECHO, TELOPT_SGA}) {
        t->us[opt] = TNQ_WANTYES;
        reply(t, TN_WILL, opt);
    }
    for (uint8_t opt : {TELOPT_BINARY, TELOPT_SGA}) {
        t->him[opt] = TNQ_WANTYES;
        reply(t, TN_DO, opt);
    }
}

bool telnet_binary_out(const telnet_codec *t) { return t->us[TELOPT_BINARY] == TNQ_YES; }
bool telnet_binary_in(const telnet_codec *t) { return t->him[TELOPT_BINARY] == TNQ_YES; }

// One side of an option: the peer said "enable" (WILL, or DO for our side)
// or "disable".  ok_verb/no_verb are our answers (DO/DONT or WILL/WONT).
// Only a change of state is answered; a refusal of an option we do not
// support is sent once (its change counter marks it).
static void negotiate(telnet_codec *t, uint8_t *q, uint8_t *changes, bool supported, bool enable,
                      uint8_t ok_verb, uint8_t no_verb, uint8_t opt) {
    if (*changes >= TN_MAX_CHANGES) return;
    uint8_t was = *q;
    if (enable) {
        if (was == TNQ_NO) {
            if (supported) { *q = TNQ_YES; reply(t, ok_verb, opt); }
            else { reply(t, no_verb, opt); *changes = TN_MAX_CHANGES; return; }
        } else if (was == TNQ_WANTNO) {
            *q = TNQ_NO;                // he answered our DONT with WILL: RFC 1143 error case
        } else if (was == TNQ_WANTYES) {
            *q = TNQ_YES;
        }
    } else {
        if (was == TNQ_YES) { *q = TNQ_NO; reply(t, no_verb, opt); }
        else if (was != TNQ_NO) *q = TNQ_NO;
    }
    if (*q != was) (*changes)++;
}

static void option_request(telnet_codec *t, uint8_t verb, uint8_t opt) {
    switch (verb) {
    case TN_WILL: negotiate(t, &t->him[opt], &t->him_changes[opt], we_accept(opt), true, TN_DO, TN_DONT, opt); break;
    case TN_WONT: negotiate(t, &t->him[opt], &t->him_changes[opt], we_accept(opt), false, TN_DO, TN_DONT, opt); break;
    case TN_DO: negotiate(t, &t->us[opt], &t->us_changes[opt], we_offer(opt), true, TN_WILL, TN_WONT, opt); break;
    default: negotiate(t, &t->us[opt], &t->us_changes[opt], we_offer(opt), false, TN_WILL, TN_WONT, opt); break;
    }
}

// A command byte after IAC.  Commands other than option verbs and SB
// (NOP, DM, BRK, IP, AO, AYT, EC, EL, GA) carry nothing the door uses.
static uint8_t command(telnet_codec *t, uint8_t c) {
    if (c >= TN_WILL && c <= TN_DONT) { t->verb = c; return TS_OPTION; }
    if (c == TN_SB) return TS_SB;
    return TS_DATA;
}

// A data byte; returns whether it is kept.  CR folding drops the NUL or LF
// that follows a CR.
static bool keep_data(telnet_codec *t, uint8_t c) {
    bool drop = t->fold_cr && t->after_cr && (c == NUL || c == LF);
    t->after_cr = c == CR;
    return !drop;
}

size_t telnet_decode(telnet_codec *t, const uint8_t *in, size_t n, uint8_t *out) {
    size_t got = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        switch (t->state) {
        case TS_DATA:
            if (c == TN_IAC) t->state = TS_IAC;
            else if (keep_data(t, c)) out[got++] = c;
            break;
        case TS_IAC:
            if (c == TN_IAC) {
                t->state = TS_DATA;
                if (keep_data(t, c)) out[got++] = c;
            } else {
                t->state = command(t, c);
            }
            break;
        case TS_OPTION:
            option_request(t, t->verb, c);
            t->state = TS_DATA;
            break;
        case TS_SB:
            if (c == TN_IAC) t->state = TS_SB_IAC;
            break;
        default:    // TS_SB_IAC: SE ends it, IAC IAC is its data; any other
                    // command ends a subnegotiation that lost its SE
            t->state = c == TN_SE ? uint8_t(TS_DATA) : c == TN_IAC ? uint8_t(TS_SB) : command(t, c);
            break;
        }
    }
    return got;
}

size_t telnet_fold_cr(telnet_codec *t, uint8_t *buf, size_t n) {
    size_t kept = 0;
    for (size_t i = 0; i < n; i++)
        if (keep_data(t, buf[i])) buf[kept++] = buf[i];
    return kept;
}

size_t telnet_encode(const telnet_codec *t, const uint8_t *in, size_t n, uint8_t *out, bool nvt_cr) {
    bool cr_nul = nvt_cr && !telnet_binary_out(t);
    size_t m = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        out[m++] = c;
        if (c == TN_IAC) out[m++] = TN_IAC;
        else if (c == CR && cr_nul && (i + 1 == n || in[i + 1] != LF)) out[m++] = NUL;
    }
    return m;
}
