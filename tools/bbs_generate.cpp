// Bulk messages for samples and benchmarks: seeded pseudo-random headers and
// texts (word lines ending in CR, now and then a soft line end after a blank
// or a control line), the same bytes for the same seed on every machine.
#include "tools/bbs_writer.h"
#include <cstdio>
#include <ctime>

namespace {

// The state must not be zero, since xorshift would then return zero forever; bbs_generate_messages
// replaces a zero seed with 1.
struct rng {
    uint32_t s;
    uint32_t next() {               // xorshift32
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        return s;
    }
    // For n of 0 or less nothing is drawn and the state stays put; n = 1 also gives 0 but uses up
    // a draw. Adding or moving a draw changes everything generated after it for the same seed.
    int below(int n) { return n <= 0 ? 0 : int(next() % uint32_t(n)); }
};

const char *const NAMES[] = {
    "Sysop", "Alice Walker", "Bob Turner", "Carol Dean", "Dave Miller", "Eve Lambert",
    "Frank Hollis", "Grace Palmer", "Henry Osgood", "Irene Castle", "Jack Norris",
};
const char *const WORDS[] = {
    "the", "modem", "board", "message", "echo", "reply", "file", "upload", "node",
    "tonight", "anyone", "know", "about", "new", "version", "disk", "drive", "sysop",
    "please", "thanks", "call", "baud", "zmodem", "archive", "door", "offline", "reader",
    "mail", "network", "weekend", "meeting", "question", "answer", "software", "fast",
};
const char *const SUBJECTS[] = {
    "Hello all", "Re: Modem settings", "New files online", "Meeting on Friday",
    "Re: Re: Door question", "Looking for a manual", "Network news", "For sale",
};
// The list length comes from the array type, so lists can be extended freely, though a new length
// changes what a given seed produces.
template <class T, size_t N> const T &pick(rng &r, const T (&list)[N]) {
    return list[r.below(int(N))];
}

std::string message_text(rng &r, int bytes, uint16_t number) {
    std::string text;
    if (r.below(4) == 0) {
        char id[40];
        std::snprintf(id, sizeof id, "\x01MSGID: 1:100/1 %08x\r", unsigned(number) * 2654435761u);
        text += id;
    }
    std::string line;
    while (int(text.size() + line.size()) < bytes) {
        line += pick(r, WORDS);
        if (line.size() < 50 + size_t(r.below(25))) {
            line += ' ';
            continue;
        }
        // A soft return stands where an editor wrapped the line: after the
        // blank, which stays, so a reader that drops it joins the words
        // right.  The last line always ends hard.
        bool soft = r.below(10) == 0;
        if (int(text.size() + line.size() + 2) >= bytes) soft = false;
        text += line + (soft ? " \x8d" : "\r");
        line.clear();
    }
    if (!line.empty())
        text += line + "\r";
    return text;
}

// MM-DD-YY of `first` plus `days`.
std::string date_after(const std::string &first, int days) {
    // These values remain for whatever sscanf cannot read, so an empty date means 01-01-90.
    int m = 1, d = 1, y = 90;
    std::sscanf(first.c_str(), "%d-%d-%d", &m, &d, &y);
    struct tm t = {};
    t.tm_year = (y >= 80 ? 1900 + y : 2000 + y) - 1900;
    t.tm_mon = m - 1;
    // The day may run past the end of the month, and mktime carries it over: 12-20-95 plus 20 days
    // is December 40, which comes out as 01-09-96.
    t.tm_mday = d + days;
    // Noon keeps a one-hour daylight saving shift from moving the result to another day.
    t.tm_hour = 12;
    mktime(&t);
    char out[32];
    std::snprintf(out, sizeof out, "%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    return out;
}

}  // namespace

void bbs_generate_messages(bbs_description &d, const bbs_generate_options &o) {
    rng r{o.seed ? o.seed : 1};
    int areas = o.last_area - o.first_area + 1;
    for (int i = 0; i < o.count; i++) {
        bbs_message m;
        m.area = o.first_area + r.below(areas);
        m.from = pick(r, NAMES);
        // Spreads the caller's messages evenly by picking each i where the scaled count steps up.
        // With count 10 and to_caller 3, (i + 1) * 3 / 10 rises at i = 3, 6 and 9.
        bool to_caller = (long(i + 1) * o.to_caller / o.count) > (long(i) * o.to_caller / o.count);
        m.to = to_caller ? o.to_name : (r.below(3) == 0 ? pick(r, NAMES) : "All");
        m.subject = pick(r, SUBJECTS);
        // The dates advance over 90 days in step with i, so they never go backwards: message 50 of
        // 100, counted from 0, falls 45 days after the first date.
        m.date = date_after(o.first_date, int(long(i) * 90 / (o.count ? o.count : 1)));
        char time[8];
        std::snprintf(time, sizeof time, "%02d:%02d", r.below(24), r.below(60));
        m.time = time;
        m.is_private = r.below(100) < o.private_percent;
        m.deleted = r.below(100) < o.deleted_percent;
        int span = o.max_text - o.min_text;
        // The + 1 makes max_text itself possible, and with equal limits the draw is 0.
        m.text = message_text(r, o.min_text + r.below(span + 1), uint16_t(d.messages.size() + 1));
        d.messages.push_back(std::move(m));
    }
}
