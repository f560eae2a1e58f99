// A telnet line's session: its codec, and the pump that gives a child
// program (the transfer program) a clean 8-bit line while it runs.  The
// child gets one end of a socketpair; a thread moves bytes between the
// other end and the caller's descriptors through the IAC handling only (no
// CR folding, no CR NUL), polling both sides and forwarding at once.  The
// door itself waits for the child meanwhile and touches neither the codec
// nor the descriptors, so the thread is the codec's only user until it is
// joined.
#pragma once
#include "platform/telnet_codec.h"
#include <pthread.h>
#include <string>

enum : size_t { TN_UNREAD_MAX = 65536 };

struct telnet_session {
    telnet_codec codec;
    int in_fd, out_fd;          // the caller's line (one socket, or stdio's two)
    bool out_is_socket;
    int pump_fd;                // our end of the child's socketpair, -1 when idle
    int child_fd;               // the child's end (the door's copy), -1 when idle
    int stop_pipe[2];           // the door tells the pump that the child ended
    pthread_t thread;
    bool peer_gone;             // the caller hung up while the pump ran
    std::string unread;         // after a stop: what the child never read, CR-folded
};

// Starts the pump; returns the child's end of the pair, or -1.
int telnet_pump_start(telnet_session *s);
// After the child ended: lets the pump send what the child left behind,
// joins it, closes the child's end and leaves in s->unread the caller's
// bytes the child never read.  Returns false when the caller hung up.
bool telnet_pump_stop(telnet_session *s);
bool telnet_pump_running(const telnet_session *s);
